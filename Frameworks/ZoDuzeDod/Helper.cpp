/*
 * Handles process-wide matters for the application: a first-launch marker in the user defaults, a
 * JSON configuration file read afresh on each query, and a logind sleep inhibitor. The inhibitor
 * is asynchronous: preventSleep sends the request, and its watcher later sets the flag that
 * isPreventingSleep reads.
 */
#include "Helper.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

#include "UserDefaults.h"

#include <atomic>

namespace {

// s_asked blocks a second request, while s_holding turns true only once a valid descriptor has
// arrived. While waiting, or after a refusal, the first is true and the second false.
std::atomic<bool> s_asked{false};
std::atomic<bool> s_holding{false};

} // namespace

QString Helper::configPlistPath()
{
    return UserDefaults::storageDirectory() + QStringLiteral("/ZoDuzeDodConfig.json");
}

bool Helper::account3TestEnvironment()
{
    QFile file(configPlistPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Broken JSON or a top level that is not an object yields an empty object, so the value is
    // undefined and the answer false.
    const QJsonValue value = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("Account3_0TestEnvironment"));
    return value.isBool() && value.toBool();
}

QString Helper::firstLaunchMarkerKey()
{
    return QStringLiteral("ZoDuzeDodFirstLaunchDate");
}

void Helper::firstLaunchApp(bool storeBuild, const std::function<void(bool)>& launchBlock)
{
    Q_UNUSED(storeBuild);
    UserDefaults& defaults = UserDefaults::standard();
    const bool first = !defaults.contains(firstLaunchMarkerKey());
    if (first) {
        // Written before launchBlock runs, so the block finds the marker already set. Only the
        // key's presence is tested, not the time stored.
        defaults.setValue(firstLaunchMarkerKey(), QDateTime::currentSecsSinceEpoch());
        defaults.synchronize();
    }
    if (launchBlock)
        launchBlock(first);
}

void Helper::preventSleep()
{
    // The flag stays set when the bus is missing or logind refuses, so there is no second attempt
    // in the same run.
    if (s_asked.exchange(true))
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qInfo() << "No system bus: the machine may sleep while the application runs";
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                       QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("Inhibit"));
    // Inhibit takes what, who, why and mode in this order; "delay" as the mode would only postpone
    // sleep for a short time.
    call << QStringLiteral("sleep") << QStringLiteral("Mendquill")
         << QStringLiteral("Files are being repaired or enhanced") << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError()) {
            qInfo() << "Cannot keep the machine awake:" << reply.error().message();
        } else {
            // The inhibitor lasts while its descriptor is open: keep it for the whole run.
            static QDBusUnixFileDescriptor held;
            held = reply.value();
            s_holding = held.isValid();
        }
        w->deleteLater();
    });
}

bool Helper::isPreventingSleep()
{
    return s_holding;
}
