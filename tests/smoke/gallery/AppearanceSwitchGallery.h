#pragma once
// The application's light or dark palette, as a desktop switch would set it.
#include <QApplication>
#include <QPalette>

namespace GalleryAppearance {
inline void apply(bool dark)
{
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, dark ? QColor(30, 31, 34) : QColor(240, 240, 240));
    p.setColor(QPalette::WindowText, dark ? QColor(230, 230, 230) : QColor(20, 20, 20));
    QApplication::setPalette(p);
    QApplication::processEvents();
}
} // namespace GalleryAppearance
