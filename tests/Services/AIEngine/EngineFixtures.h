#pragma once
// What the engine's tests and benchmark share: the picture they enlarge when no photo is given,
// and the unpacking of the build's model packages into a folder of their own.
#include "RealFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

// Unpacks a model package into root (its top folder, "mds" or "mds 2", becomes root).
inline bool unpackPackage(const QString& archive, const QString& root)
{
    QMap<QString, QByteArray> entries;
    if (!RealFixtures::readZip(archive, &entries))
        return false;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QString relative = it.key().section(QLatin1Char('/'), 1);
        if (relative.isEmpty() || relative.endsWith(QLatin1Char('/')))
            continue;
        const QString path = QDir(root).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        if (!RealFixtures::writeAll(path, it.value()))
            return false;
    }
    return true;
}

// A small scene with the things photos have: soft gradients, curved edges, fine texture, text.
inline QImage scene(int size)
{
    QImage image(size, size, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size);
    sky.setColorAt(0, QColor(90, 150, 220));
    sky.setColorAt(1, QColor(240, 200, 160));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 230, 120));
    p.drawEllipse(QPointF(size * 0.7, size * 0.25), size * 0.12, size * 0.12);
    QPainterPath hill;
    hill.moveTo(0, size * 0.7);
    hill.cubicTo(size * 0.3, size * 0.45, size * 0.6, size * 0.9, size, size * 0.6);
    hill.lineTo(size, size);
    hill.lineTo(0, size);
    p.setBrush(QColor(60, 120, 60));
    p.drawPath(hill);
    p.setPen(QPen(QColor(40, 30, 20), size / 64.0));
    for (int i = 0; i < 6; ++i)
        p.drawLine(QPointF(size * (0.1 + 0.05 * i), size * 0.95), QPointF(size * (0.12 + 0.05 * i), size * 0.72));
    p.setPen(QColor(20, 20, 60));
    QFont font;
    font.setPixelSize(size / 8);
    p.setFont(font);
    p.drawText(QPointF(size * 0.08, size * 0.2), QStringLiteral("Sea"));
    p.end();
    return image;
}
