#include "ImageNamed.h"

#include <QFileInfo>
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

QImage imageNamed(const QString& name, bool dark)
{
    const QString path = imagePathNamed(name, dark);
    if (path.isEmpty())
        return {};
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
