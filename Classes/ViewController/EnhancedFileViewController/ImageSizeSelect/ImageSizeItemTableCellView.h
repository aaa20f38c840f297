#pragma once
// One row of the size drop-down: a title and an optional separator line at its bottom; the row
// turns light blue under the pointer and white again when it leaves or is clicked. Main thread.

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class VyTView;

class ImageSizeItemTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit ImageSizeItemTableCellView(QWidget* parent = nullptr);

    quint64 row() const { return m_row; }
    void setRow(quint64 row) { m_row = row; }
    VyTView* lineView() const { return m_lineView; }
    QLabel* titleLabel() const { return m_titleLabel; }
    std::function<void()> mouseDown() const { return m_mouseDown; }
    void setMouseDown(std::function<void()> block) { m_mouseDown = std::move(block); }
    QColor fillColor() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    quint64 m_row = 0;
    VyTView* m_lineView = nullptr;
    QLabel* m_titleLabel = nullptr;
    std::function<void()> m_mouseDown;
    QColor m_fill = Qt::white;
};
