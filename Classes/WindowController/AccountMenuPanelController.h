#pragma once
// The account drop-down under the title bar's account button while a user is signed in: a card
// with avatar, name, e-mail and the rows "My Account" and "Membership Center", carried by a
// frameless panel that rides on the parent window (its card's top-right corner 25 left of the
// parent's right edge and 40 below its top, kept there as the parent moves or is resized).
//
// It closes when a row is chosen (before the row's block runs, so the block may open windows or
// toggle again), when the account button is clicked again, and on any other left or right click
// in the application, which still reaches its target (the see-through margin around the card
// counts as elsewhere). An application event filter, installed at construction and removed with
// the controller, watches those clicks. While the application is inactive the panel is out of
// sight; it returns with the application. Main thread only.

#include <QObject>
#include <QPointer>

#include <functional>

#include "WindowController/AccountMenuPanel.h" // callers reach the card's widgets through panel()

class AccountMenuCardView;
class ChildWindow;
class QMouseEvent;
class QPoint;
class QRect;
class QWidget;
class QWindow;

class AccountMenuPanelController : public QObject
{
    Q_OBJECT

public:
    explicit AccountMenuPanelController(QObject* parent = nullptr);
    ~AccountMenuPanelController() override;

    // Run after the panel has hidden itself; set once by the owner.
    std::function<void()> onMyAccount;
    std::function<void()> onMemberCenter;

    // Hides the panel when it is showing; otherwise shows it on window (nothing without one) for
    // the user given. sourceView is the account button whose own click toggles the panel.
    void toggleRelativeToWindow(QWidget* window, QWidget* sourceView, const QString& displayName,
                                const QString& email, const QString& avatarURLString);
    // Closes the panel and forgets its window; harmless when hidden.
    void hide();
    bool isShown() const;

    AccountMenuPanel* panel() const { return m_panel; }
    AccountMenuCardView* cardView() const { return m_cardView; }
    QWidget* parentWindow() const { return m_parentWindow; }
    QWidget* sourceView() const { return m_sourceView; }

    // The row actions: hide, then run the row's block if any.
    void myAccountAction();
    void memberCenterAction();

    // The name on the card: the trimmed display name, else the e-mail's first non-empty piece
    // between "@"s, else the localised "My Account".
    static QString nameToShow(const QString& displayName, const QString& email);
    // Where the panel's top-left goes for a parent window with this frame (global, y down).
    static QPoint panelTopLeft(const QRect& parentFrame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the click is swallowed.
    bool mouseDown(QWindow* window, QMouseEvent* event);
    void followParentAppearance();
    void applicationStateChanged(int state);

    ChildWindow* m_childWindow = nullptr;
    AccountMenuPanel* m_panel = nullptr;
    AccountMenuCardView* m_cardView = nullptr;
    QPointer<QWidget> m_parentWindow;
    QPointer<QWidget> m_sourceView;
    bool m_hiddenWhileInactive = false;
};
