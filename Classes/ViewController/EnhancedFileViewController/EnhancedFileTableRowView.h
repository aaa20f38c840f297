#pragma once
// One row of the workspace's file table: a rounded white card, a light blue while selected, a
// pale blue while the pointer is over it unselected and clear once the pointer left it. Leaving
// the row posts "hideDeleteBtnNotification", so every cell hides its delete button. The table
// sets the selection on every use. Main thread.
#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

// Nil sender, no user info: every file cell hides its delete button.
inline const QString hideDeleteBtnNotification = QStringLiteral("hideDeleteBtnNotification");

class EnhancedFileTableRowView : public QWidget
{
    Q_OBJECT

public:
    explicit EnhancedFileTableRowView(const QRect& frame = QRect(0, 0, 152, 85), QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // What the row fills its rounded card with; invalid while clear.
    QColor backgroundColor() const { return m_background; }

    static constexpr double cornerRadius = 8;
    static QColor selectedColor() { return {197, 213, 255}; }
    static QColor hoverColor() { return {245, 249, 254}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_selected = false;
    QColor m_background = Qt::white;
};
