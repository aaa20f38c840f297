#pragma once
// A selectable tile of the enhancement options: a rounded panel that, once chosen, shows a 2 px
// accent outline and a translucent accent overlay, and tells its delegate. Only a change to
// "selected" reaches the delegate; a click on a chosen tile does nothing, and the tile never
// deselects itself (its owner does, with setIsSelected(false)). The hover blocks of the base keep
// working; its click and double-click blocks never run on a tile.
//
// Subclasses restyle their labels in updateStyle(), which runs when the selection or the
// appearance changes (never while painting). Main thread.

#include <CustomUI/View/TrackingAreaView.h>
#include <Utilities/WeakDelegate.h>

class EnhanceSelectView;
class VyTView;

class EnhanceSelectDelegate {
public:
    virtual ~EnhanceSelectDelegate() = default;
    virtual void didSelectView(EnhanceSelectView* view) { Q_UNUSED(view); }
};

class EnhanceSelectView : public TrackingAreaView {
    Q_OBJECT
public:
    explicit EnhanceSelectView(QWidget* parent = nullptr);
    EnhanceSelectView(const QRect& frame, QWidget* parent);

    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool isSelected);

    EnhanceSelectDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(EnhanceSelectDelegate* delegate) { m_delegate.set(delegate); }

    // The highlight overlay, pinned to the tile's edges and transparent for the mouse.
    VyTView* maskView() const { return m_maskView; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    virtual void updateStyle() {}

private:
    void setUpTile();
    void click(QMouseEvent* event);

    bool m_isSelected = false;
    WeakDelegate<EnhanceSelectDelegate> m_delegate;
    VyTView* m_maskView = nullptr;
};
