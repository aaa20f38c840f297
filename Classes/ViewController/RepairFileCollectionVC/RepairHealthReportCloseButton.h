#pragma once
// The red round close button of the health report. The cross shows only while the pointer is
// over it or while it is pressed. Main thread.
#include <QAbstractButton>

class RepairHealthReportCloseButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit RepairHealthReportCloseButton(QWidget* parent = nullptr);

    bool isHovering() const { return m_isHovering; }
    bool isPressing() const { return m_isPressing; }
    void setHovering(bool hovering);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_isHovering = false;
    bool m_isPressing = false;
};
