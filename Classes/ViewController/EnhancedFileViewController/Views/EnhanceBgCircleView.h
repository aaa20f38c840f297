#pragma once
// The ring behind the enhancing display: a 138 px circle stroked 4 px wide, centred. Main thread.

#include <QWidget>

class EnhanceBgCircleView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};
