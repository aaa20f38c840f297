#pragma once
// A horizontal progress bar: the filled part is a left-to-right gradient from startColor to
// endColor, optionally with a 6 px white dot riding at its tip. The track is the base view's
// background colour and corner radius. Main thread.

#include <QColor>

#include <ZuDizudor/VyTView.h>

class GradientProgressView : public VyTView {
    Q_OBJECT
public:
    explicit GradientProgressView(QWidget* parent = nullptr);
    GradientProgressView(const QRect& frame, QWidget* parent);

    double progress() const { return m_progress; }
    // Clamped into 0...1 (NaN counts as 0); redraws.
    void setProgress(double progress);

    // These store only: set the progress (or update()) afterwards to redraw.
    QColor startColor() const { return m_startColor; }
    void setStartColor(const QColor& color) { m_startColor = color; }
    QColor endColor() const { return m_endColor; }
    void setEndColor(const QColor& color) { m_endColor = color; }
    bool isDrawWhitePoint() const { return m_isDrawWhitePoint; }
    void setIsDrawWhitePoint(bool draw) { m_isDrawWhitePoint = draw; }

    // The geometry drawn for the current progress, in the view's coordinates.
    QRectF dotRect() const;
    double filledWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_progress = 0;
    QColor m_startColor;
    QColor m_endColor;
    bool m_isDrawWhitePoint = true;
};
