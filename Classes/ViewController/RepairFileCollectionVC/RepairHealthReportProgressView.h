#pragma once
// The coloured bar of a health report card: a rounded track, a horizontal gradient filled to
// the progress (red for the damaged column, green for the repaired one) and a white caption.
// Colours are read while painting, so an appearance change only needs a repaint. Main thread.
#include <ZuDizudor/VyTView.h>

#include "ViewController/RepairFileCollectionVC/RepairHealthReport.h"

class QLabel;

class RepairHealthReportProgressView : public VyTView
{
    Q_OBJECT

public:
    explicit RepairHealthReportProgressView(QWidget* parent = nullptr);

    double progress() const { return m_progress; }
    // Clamped to 0...1.
    void setProgress(double progress);
    RepairHealthReport::Column::Status status() const { return m_status; }
    void setStatus(RepairHealthReport::Column::Status status);
    void setText(const QString& text);
    QString text() const { return m_text; }
    QLabel* textLabel() const { return m_textLabel; }
    // Width of the gradient fill: the bar's width times the progress, rounded down.
    int fillWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutCaption();

    QLabel* m_textLabel;
    QString m_text;
    double m_progress = 0;
    RepairHealthReport::Column::Status m_status = RepairHealthReport::Column::Status::damaged;
};
