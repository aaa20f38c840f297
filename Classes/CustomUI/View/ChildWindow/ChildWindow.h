#pragma once
// Turns a widget into a pop-up window that rides on a parent window: frameless, a tool window
// that shows without taking activation or focus from the parent, transient for it, and moved
// along whenever the parent moves or is resized (by default keeping its offset; a placement
// block can recompute the position instead). Detaching hides it and stops following.
//
// The pop-up widget is never a QObject child of a window (closing a window must not delete a
// shared pop-up): this object owns it and deletes it with itself. Positions are global, top-left
// (y down). No shadow is drawn. Main thread.

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>

class QWidget;

class ChildWindow : public QObject {
    Q_OBJECT
public:
    using Placement = std::function<QPoint()>;

    // Takes ownership of popup, which must have no parent.
    explicit ChildWindow(QWidget* popup, QObject* parent = nullptr);
    ~ChildWindow() override;

    QWidget* window() const { return m_popup; }
    QWidget* parentWindow() const { return m_parentWindow; }
    bool isAttached() const { return m_parentWindow != nullptr; }

    // Shows the pop-up at globalTopLeft above parentWindow (the top-level window of the widget
    // given), without activating it.
    void attach(QWidget* parentWindow, const QPoint& globalTopLeft);
    void detach();
    // Called to find the new position when the parent window moves or is resized.
    void setPlacement(Placement placement) { m_placement = std::move(placement); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QWidget* m_popup = nullptr;
    QPointer<QWidget> m_parentWindow;
    QPoint m_offset;
    Placement m_placement;
};
