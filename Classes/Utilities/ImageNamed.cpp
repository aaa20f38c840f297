#include "ImageNamed.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QSvgRenderer>

#include <ZuDizudor/VyTDarkMode.h>

#include "Bundle.h"

namespace {

constexpr qreal kRenderScale = 2.0;

QString existingFile(const QString& path)
{
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace

QString imagePathNamed(const QString& name, bool dark)
{
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.'))
        return {};
    const QString folder = Bundle::resourceDirectory() + QStringLiteral("/Images/");
    if (dark) {
        const QString darkPath = existingFile(folder + name + QStringLiteral(".dark.svg"));
        if (!darkPath.isEmpty())
            return darkPath;
    }
    QString path = existingFile(folder + name + QStringLiteral(".svg"));
    if (path.isEmpty())
        path = existingFile(folder + name + QStringLiteral(".png"));
    return path;
}

QImage imageNamed(const QString& name)
{
    return imageNamed(name, VyTDarkMode::isDarkMode());
}

namespace {

QImage renderImage(const QString& path);

} // namespace

// One image per file, as the platform shares its named images: callers can tell a placeholder by
// its cacheKey(), and a table of a thousand rows renders each picture once.
QImage imageNamed(const QString& name, bool dark)
{
    const QString path = imagePathNamed(name, dark);
    if (path.isEmpty())
        return {};
    // Never destroyed: a worker thread may still ask for an image while the process exits.
    static QMutex* const mutex = new QMutex;
    static QHash<QString, QImage>* const cache = new QHash<QString, QImage>;
    {
        const QMutexLocker lock(mutex);
        const auto it = cache->constFind(path);
        if (it != cache->cend())
            return *it;
    }
    QImage image = renderImage(path);
    const QMutexLocker lock(mutex);
    // A second thread may have rendered it meanwhile: keep the first, so both answers are one.
    return *cache->insert(path, cache->value(path, image));
}

namespace {

QImage renderImage(const QString& path)
{
    if (!path.endsWith(QStringLiteral(".svg"))) {
        QImage image(path);
        return image;
    }
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    const QSize size = renderer.defaultSize();
    if (size.isEmpty())
        return {};
    QImage image(size * kRenderScale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    image.setDevicePixelRatio(kRenderScale);
    return image;
}

} // namespace
