#pragma once
// One row of a file table: striped by its row index (odd rows light blue, even rows white), a
// flat selection colour when selected, and a rounded 2 px outline while the pointer is over an
// unselected row. The owner sets row() on every use and selection through setSelected(). The
// cells are the row's child widgets. Main thread.

#include <QColor>
#include <QWidget>

class TableRowView : public QWidget {
    Q_OBJECT
public:
    explicit TableRowView(QWidget* parent);
    TableRowView(const QRect& frame, QWidget* parent);

    quint64 row() const { return m_row; }
    void setRow(quint64 row);
    bool mouseEnter() const { return m_mouseEnter; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // The hover outline shows now.
    bool showsHoverOutline() const { return m_mouseEnter && !m_selected; }
    // What the row fills: the stripe at rest, the selection colour when selected, nothing while
    // the outline shows.
    QColor fillColor() const;

    static QColor oddRowColor() { return {244, 249, 255}; }
    static QColor selectionColor() { return {223, 230, 253}; }
    static QColor hoverOutlineColor() { return {197, 213, 255}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    quint64 m_row = 0;
    bool m_mouseEnter = false;
    bool m_selected = false;
};
