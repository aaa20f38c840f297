#pragma once
// A gradient panel with corner radius 4 acting as a button of the repaired-files table: a tracking
// view over the whole panel, kept above the title and icon the page adds, runs the mouse-down block
// for a press anywhere on it. Without a block a press does nothing. Main thread.

#include <QColor>
#include <QPointF>
#include <QPointer>

#include <functional>

#include <ZuDizudor/VyTView.h>

class QLabel;
class TrackingAreaView;

class GradientPanelButton : public VyTView {
    Q_OBJECT
public:
    using Block = std::function<void()>;

    Block mouseDown() const { return m_mouseDown; }
    // Also handed to the tracking view, so every press inside runs it.
    void setMouseDown(Block block);

    QLabel* titleText() const;
    void setTitleText(QLabel* label);
    QLabel* iconView() const;
    void setIconView(QLabel* view);

    // The gradient's ends in unit coordinates, (0, 0) at the bottom left.
    QPointF startPoint() const { return m_startPoint; }
    QPointF endPoint() const { return m_endPoint; }
    TrackingAreaView* trackingView() const { return m_trackingView; }

protected:
    // The gradient runs from start to end, from the first colour to the second.
    GradientPanelButton(QWidget* parent, QPointF start, QPointF end, QColor first, QColor second);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    Block m_mouseDown;
    QPointer<QLabel> m_titleText;
    QPointer<QLabel> m_iconView;
    QPointF m_startPoint;
    QPointF m_endPoint;
    QColor m_firstColor;
    QColor m_secondColor;
    TrackingAreaView* m_trackingView = nullptr;
};
