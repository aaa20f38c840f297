#pragma once
// One output-size choice of the enhancement page; FileModel only keeps the chosen one.
#include <QSize>
#include <QString>

class ImageSizeSelectItem
{
public:
    QSize size;
    qint64 value = 0;
    QString title;
};
