#pragma once
// A thin progress ring: a full track circle and an arc from 12 o'clock clockwise. The value is
// stored as set; the ring draws it clamped into 0...1 (NaN as 0). Main thread.

#include <QPointF>
#include <QWidget>

class CircularProgressView : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgressView(QWidget* parent = nullptr);
    CircularProgressView(const QRect& frame, QWidget* parent);

    double progress() const { return m_progress; }
    void setProgress(double progress);

    // The ring drawn for the current size and value.
    double radius() const;
    QPointF center() const;
    // Start at 90 degrees; the span is negative (clockwise), -360 at full progress.
    double arcStartDegrees() const { return 90; }
    double arcSpanDegrees() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_progress = 0;
};
