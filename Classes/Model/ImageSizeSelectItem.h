#pragma once
// One output-size choice of the enhancement page: a preset (value 1 to 4, the scale factor) or
// "Custom" (value 0). Shared by identity between the chooser and the file model that keeps the
// chosen one. Main thread.

#include <QSizeF>
#include <QString>

#include <memory>

class ImageSizeSelectItem {
public:
    // Titled "200% (3840 x 2160)" for value 2 and size 3840 x 2160 (sides rounded as printf's
    // "%.0f" does), and the localised "Custom" for value 0; not selected.
    static std::shared_ptr<ImageSizeSelectItem> itemWithSize(const QSizeF& size, qint64 value);

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool selected) { m_isSelected = selected; }
    QSizeF size() const { return m_size; }
    void setSize(const QSizeF& size) { m_size = size; }
    qint64 value() const { return m_value; }
    void setValue(qint64 value) { m_value = value; }

private:
    QString m_title;
    bool m_isSelected = false;
    QSizeF m_size;
    qint64 m_value = 0;
};
