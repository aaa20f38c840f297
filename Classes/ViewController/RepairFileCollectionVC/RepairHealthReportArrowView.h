#pragma once
// The arrow along the top of the health report panel: a 20-point base on the panel body and a
// rounded tip at tipX, filled with the panel's background. Main thread.
#include <QWidget>

class RepairHealthReportArrowView : public QWidget
{
    Q_OBJECT

public:
    explicit RepairHealthReportArrowView(QWidget* parent = nullptr);

    double tipX() const { return m_tipX; }
    void setTipX(double tipX);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_tipX = 40;
};
