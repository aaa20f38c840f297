#pragma once
// One row of the save-to pop-up: its text on a fill that lightens under the pointer, with the
// two top or the two bottom corners rounded for the pop-up's first and last rows. The rounded
// outline is built from the row's rectangle when it is painted, so it follows later resizes.
// Main thread.

#include <QLabel>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>

#include <ZuDizudor/VyTColor.h>

class ExportPathItemView : public QWidget {
    Q_OBJECT
public:
    using Block = std::function<void()>;

    explicit ExportPathItemView(QWidget* parent = nullptr);
    ExportPathItemView(const QRect& frame, QWidget* parent);

    QLabel* pathInfoText() const { return m_pathInfoText; }
    VyTColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const VyTColor& color);
    // The outline filled instead of the bounds; empty when none is set.
    QPainterPath bezierPath() const;
    void setTopHalfCornerRadius(double radius);
    void setBottomHalfCornerRadius(double radius);

    void setMouseDown(Block block) { m_mouseDown = std::move(block); }
    void setMouseDoubleClicked(Block block) { m_mouseDoubleClicked = std::move(block); }
    void setMouseEntered(Block block) { m_mouseEntered = std::move(block); }
    void setMouseExited(Block block) { m_mouseExited = std::move(block); }
    void setMouseUp(Block block) { m_mouseUp = std::move(block); }

    void createTrackArea();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    enum class Rounded { None, Top, Bottom };
    void setUp();
    void entered();
    void exited();

    QPointer<QLabel> m_pathInfoText;
    VyTColor m_backgroundColor;
    Rounded m_rounded = Rounded::None;
    double m_radius = 0;
    Block m_mouseDown;
    Block m_mouseDoubleClicked;
    Block m_mouseEntered;
    Block m_mouseExited;
    Block m_mouseUp;
};
