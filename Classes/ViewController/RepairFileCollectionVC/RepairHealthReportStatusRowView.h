#pragma once
// One detail line of a health report card: the status icon and the wrapping text beside it.
// Main thread.
#include <QWidget>

#include "ViewController/RepairFileCollectionVC/RepairHealthReport.h"

class QLabel;
class RepairHealthReportStatusIconView;

class RepairHealthReportStatusRowView : public QWidget
{
    Q_OBJECT

public:
    RepairHealthReportStatusRowView(RepairHealthReport::Column::Status status,
                                    RepairHealthReport::Column::DetailIconStyle iconStyle, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    RepairHealthReportStatusIconView* statusIconView() const { return m_statusIconView; }
    QLabel* textLabel() const { return m_textLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    RepairHealthReportStatusIconView* m_statusIconView;
    QLabel* m_textLabel;
};
