#pragma once
// A selectable view: a VyTView that reports the pointer entering it, leaving it and a click on it
// to blocks its owner sets. A click selects on the press of the left button; a double click
// selects once (its second press is part of the same click, not a second selection). A disabled
// view reports nothing, and a view disabled or hidden under the pointer reports the pointer
// leaving. Hover follows the view's current rectangle.
//
// It can also carry a drop shadow under its frame (cards use it). Main thread.

#include <QColor>
#include <QPointF>

#include <functional>

#include "VyTView.h"

class QGraphicsDropShadowEffect;

class VySelectView : public VyTView {
    Q_OBJECT
public:
    using HoverBlock = std::function<void(VySelectView*)>;
    // Given the view and true (the view has been selected by this click).
    using SelectBlock = std::function<void(VySelectView*, bool)>;

    explicit VySelectView(QWidget* parent = nullptr);
    VySelectView(const QRect& frame, QWidget* parent);

    HoverBlock mouseDidEntered() const { return m_mouseDidEntered; }
    void setMouseDidEntered(HoverBlock block) { m_mouseDidEntered = std::move(block); }
    HoverBlock mouseDidExited() const { return m_mouseDidExited; }
    void setMouseDidExited(HoverBlock block) { m_mouseDidExited = std::move(block); }
    SelectBlock viewDidSelected() const { return m_viewDidSelected; }
    void setViewDidSelected(SelectBlock block) { m_viewDidSelected = std::move(block); }

    // Whether the pointer is over the view, as last reported to the blocks.
    bool isMouseInside() const { return m_inside; }

    // Whether the view keeps a selected look of its own after a click. The library view draws
    // none, so the flag only tells what the owner asked for: cards that draw their selected state
    // themselves (a border, a check mark) clear it.
    bool keepSelected() const { return m_keepSelected; }
    void setKeepSelected(bool keep) { m_keepSelected = keep; }

    // Drop shadow: blur radius 0 (the default) means none. The offset is in the view's own
    // coordinates (y grows downwards).
    double shadowBlurRadius() const { return m_shadowBlurRadius; }
    QPointF shadowOffset() const { return m_shadowOffset; }
    QColor shadowColor() const { return m_shadowColor; }
    void setShadow(double blurRadius, const QPointF& offset, const QColor& color);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void pointerGone();

    HoverBlock m_mouseDidEntered;
    HoverBlock m_mouseDidExited;
    SelectBlock m_viewDidSelected;
    bool m_inside = false;
    bool m_keepSelected = false;
    double m_shadowBlurRadius = 0;
    QPointF m_shadowOffset;
    QColor m_shadowColor;
    QGraphicsDropShadowEffect* m_shadowEffect = nullptr;
};
