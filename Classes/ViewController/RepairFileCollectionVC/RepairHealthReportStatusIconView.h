#pragma once
// The round 12-point icon in front of a detail line of the health report: a red cross for a
// damaged column, a green tick for a repaired one, or a yellow exclamation mark when the causes
// are only the defaults. Repaints when the appearance changes. Main thread.
#include <QWidget>

#include "ViewController/RepairFileCollectionVC/RepairHealthReport.h"

class RepairHealthReportStatusIconView : public QWidget
{
    Q_OBJECT

public:
    RepairHealthReportStatusIconView(RepairHealthReport::Column::Status status,
                                     RepairHealthReport::Column::DetailIconStyle iconStyle, QWidget* parent = nullptr);

    RepairHealthReport::Column::Status status() const { return m_status; }
    RepairHealthReport::Column::DetailIconStyle iconStyle() const { return m_iconStyle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RepairHealthReport::Column::Status m_status;
    RepairHealthReport::Column::DetailIconStyle m_iconStyle;
};
