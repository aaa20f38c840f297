#pragma once
// The background of one history row: clear on even rows, "repairRecordCellColor" on odd ones and
// "repairRecordCellHoverColor" under the pointer, selected or not. Hover is never stored: it is
// read from the pointer's position each time the row is painted, moved, resized, shown, entered
// or left, and pushed into the row's cells, so a reused row or a list scrolled under a still
// pointer shows the right look. Main thread.
#include <QWidget>

class VyTColor;

class RepairRecordTableRowView : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char* identifier = "RepairRecordTableRowView";

    explicit RepairRecordTableRowView(QWidget* parent = nullptr);

    int rowIndex() const { return m_rowIndex; }
    void configure(int row);
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool selected);

    // The pointer is over this row now (it is on screen and the pointer lies in its bounds).
    bool isPointerInside() const;
    VyTColor currentBackgroundColor() const;
    void updateContentAppearance();

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refresh();

    int m_rowIndex = 0;
    bool m_isSelected = false;
};
