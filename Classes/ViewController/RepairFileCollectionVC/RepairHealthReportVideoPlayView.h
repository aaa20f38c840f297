#pragma once
// The 28-point play glyph over a repaired video's thumbnail: a white tint and a dark translucent
// disk standing in for the blurred backdrop, with the play image centred on top. Main thread.
#include <QWidget>

class RepairHealthReportVideoPlayView : public QWidget
{
    Q_OBJECT

public:
    explicit RepairHealthReportVideoPlayView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
