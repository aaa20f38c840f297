#pragma once
// The system font at a size in points (one point is one device-independent pixel here), as the
// history page's texts use it.
#include <QApplication>
#include <QFont>

inline QFont repairRecordFont(int size, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}
