#pragma once
// The action button at the bottom of the health report: the library button, repainted on
// entering and leaving so its hover colours show at once. Main thread.
#include <ZuDizudor/VyTButton.h>

class RepairHealthReportActionButton : public VyTButton
{
    Q_OBJECT

public:
    explicit RepairHealthReportActionButton(QWidget* parent = nullptr);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
