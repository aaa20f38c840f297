/*
 * Loads the named colour pairs on the first lookup into a table that the static lookups share
 * under a mutex. Separately, a single QObject filters the application's events and compares the
 * palette's darkness with the last value it saw, so a palette change that stays on the same side
 * is not announced. isDarkMode() reads the palette afresh and works without that object, while the
 * signal needs shared() to have been called.
 */
#include "VyTDarkMode.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPalette>
#include <QtDebug>

#include <optional>

#include "Bundle.h"

namespace {

struct ColorTable {
    QHash<QString, VyTColor> colors;
    QStringList names;
};

// Taken by each lookup and by reloadColorTable() before they touch s_table.
QMutex s_tableMutex;
// Empty until the first lookup and again after reloadColorTable(). A failed load still fills it,
// with an empty table, so the file is not tried again and the warning is not repeated at each
// lookup.
std::optional<ColorTable> s_table;

ColorTable loadTable()
{
    ColorTable table;
    const QString path = Bundle::pathForResource(QStringLiteral("Colors"), QStringLiteral("json"));
    if (path.isEmpty()) {
        qWarning("Colors.json is missing from the bundle: named colours are unavailable");
        return table;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "cannot read" << path;
        return table;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning() << "malformed colour table" << path << error.errorString();
        return table;
    }
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        // A wrong type is an error for that entry, never a silent default colour.
        if (!it.value().isObject()) {
            qWarning() << "colour" << it.key() << "is not an object";
            continue;
        }
        const QJsonObject entry = it.value().toObject();
        const QJsonValue light = entry.value(QStringLiteral("light"));
        const QJsonValue dark = entry.value(QStringLiteral("dark"));
        const QColor lightColor = light.isString() ? VyTDarkMode::colorFromHexString(light.toString()) : QColor();
        const QColor darkColor = dark.isString() ? VyTDarkMode::colorFromHexString(dark.toString()) : QColor();
        // Both halves are required: an entry with one good value is dropped whole, and its name
        // then looks up as an invalid colour.
        if (!lightColor.isValid() || !darkColor.isValid()) {
            qWarning() << "colour" << it.key() << "needs valid \"light\" and \"dark\" values";
            continue;
        }
        table.colors.insert(it.key(), VyTColor(lightColor, darkColor, it.key()));
        table.names.append(it.key());
    }
    return table;
}

const ColorTable& table()
{
    // Callers hold s_tableMutex.
    if (!s_table)
        s_table = loadTable();
    // The reference does not outlive reloadColorTable(), so callers copy what they need before
    // they release the lock.
    return *s_table;
}

bool paletteIsDark()
{
    // With no application object, or a plain QCoreApplication, there is no palette to ask and the
    // answer is light.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    // Lightness runs from 0 to 255: a #202020 window has 32 and is dark, #f0f0f0 has 240 and is
    // light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

VyTDarkMode::VyTDarkMode() : m_isDark(paletteIsDark())
{
    // This is the only place that installs the filter, so the application object must exist before
    // the first call of shared().
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

VyTDarkMode& VyTDarkMode::shared()
{
    static VyTDarkMode* instance = new VyTDarkMode;  // lives as long as the process
    return *instance;
}

VyTColor VyTDarkMode::colorNamed(const QString& name)
{
    QMutexLocker lock(&s_tableMutex);
    return table().colors.value(name);
}

bool VyTDarkMode::hasColorNamed(const QString& name)
{
    QMutexLocker lock(&s_tableMutex);
    return table().colors.contains(name);
}

QStringList VyTDarkMode::colorNames()
{
    QMutexLocker lock(&s_tableMutex);
    return table().names;
}

bool VyTDarkMode::isDarkMode()
{
    return paletteIsDark();
}

void VyTDarkMode::reloadColorTable()
{
    QMutexLocker lock(&s_tableMutex);
    s_table.reset();
}

QColor VyTDarkMode::colorFromHexString(const QString& text)
{
    if (!text.startsWith(u'#') || (text.size() != 9 && text.size() != 7))
        return {};
    bool ok = false;
    const uint value = text.mid(1).toUInt(&ok, 16);
    if (!ok)
        return {};
    if (text.size() == 7)
        return QColor::fromRgb((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
    // Alpha is the last byte, unlike Qt's own #AARRGGBB: "#11223380" gives red 0x11, green 0x22,
    // blue 0x33 and alpha 0x80.
    return QColor::fromRgb((value >> 24) & 0xff, (value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
}

bool VyTDarkMode::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sits on the application object and so sees every event: keep this cheap.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance()) {
        const bool dark = paletteIsDark();
        if (dark != m_isDark) {
            m_isDark = dark;
            emit appearanceChanged(dark);
        }
    }
    // False lets the event go on to its receiver.
    return false;
}
