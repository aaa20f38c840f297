/*
 * Shows and hides the account card for a parent window and decides what a click means while it is
 * up. toggleRelativeToWindow() loads the card, gives it the parent's palette and attaches the
 * panel; hide() undoes this and is the common way out for rows, outside clicks and a second
 * toggle. m_parentWindow and m_sourceView hold the current session, and m_hiddenWhileInactive
 * marks a panel put away by deactivation, which keeps its session for the return.
 */
#include "WindowController/AccountMenuPanelController.h"

#include <QApplication>
#include <QMouseEvent>
#include <QRect>
#include <QWidget>
#include <QWindow>

#include <ZuDizudor/VyTDarkMode.h>

#include "CustomUI/View/ChildWindow/ChildWindow.h"
#include "Utilities/Localization.h"
#include "WindowController/AccountMenuButton.h"
#include "WindowController/AccountMenuCardView.h"
#include "WindowController/AccountMenuPanel.h"

AccountMenuPanelController::AccountMenuPanelController(QObject* parent) : QObject(parent)
{
    m_cardView = new AccountMenuCardView;
    m_panel = new AccountMenuPanel(m_cardView);
    m_childWindow = new ChildWindow(m_panel, this);
    m_panel->setWindowFlag(Qt::NoDropShadowWindowHint);

    connect(m_cardView->myAccountButton(), &QAbstractButton::clicked, this, &AccountMenuPanelController::myAccountAction);
    connect(m_cardView->memberCenterButton(), &QAbstractButton::clicked, this,
            &AccountMenuPanelController::memberCenterAction);
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this,
            &AccountMenuPanelController::followParentAppearance);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { applicationStateChanged(state); });
    qApp->installEventFilter(this);
}

AccountMenuPanelController::~AccountMenuPanelController()
{
    // The application object may already be gone at shutdown, and its filters with it.
    if (qApp)
        qApp->removeEventFilter(this);
    if (m_parentWindow)
        m_parentWindow->removeEventFilter(this);
    // m_childWindow, a child of this object, deletes the panel and the card with itself.
}

bool AccountMenuPanelController::isShown() const
{
    return m_panel->isVisible();
}

QString AccountMenuPanelController::nameToShow(const QString& displayName, const QString& email)
{
    const QString name = displayName.trimmed();
    if (!name.isEmpty())
        return name;
    // Returns in its first round: "@@ann" gives "ann", while "@" has no pieces and falls through
    // to the localised text.
    for (const QString& piece : email.split(QLatin1Char('@'), Qt::SkipEmptyParts))
        return piece;
    return localizedString("My Account");
}

QPoint AccountMenuPanelController::panelTopLeft(const QRect& parentFrame)
{
    using M = AccountMenuMetrics;
    // Uses x + width because QRect::right() is one less. A parent at (100, 50), 1000 wide, gives x
    // = 1100 - 25 - 266 - 12 = 797 and y = 50 + 40 - 8 = 82.
    const int right = parentFrame.x() + parentFrame.width();
    const int cardTopInPanel = M::panelSize.height() - M::cardBottomInset - M::cardSize.height();
    return {right - M::windowRightInset - M::cardSize.width() - M::cardLeftInset,
            parentFrame.y() + M::windowTopInset - cardTopInPanel};
}

void AccountMenuPanelController::toggleRelativeToWindow(QWidget* window, QWidget* sourceView, const QString& displayName,
                                                        const QString& email, const QString& avatarURLString)
{
    if (isShown()) {
        hide();
        return;
    }
    if (!window)
        return;
    // Ordered out by other means (the parent hid, the application went away): start clean.
    if (m_parentWindow || m_hiddenWhileInactive)
        hide();

    QWidget* parent = window->window();
    m_parentWindow = parent;
    m_sourceView = sourceView;
    m_cardView->setDisplayName(nameToShow(displayName, email));
    m_cardView->setEmail(email);
    m_cardView->updateAvatar(avatarURLString);
    // The palette must be in place before updateAppearance(), which picks light or dark from it
    // and puts the stored name and e-mail on the card.
    followParentAppearance();
    m_cardView->updateAppearance();

    parent->installEventFilter(this);
    QPointer<QWidget> parentRef = parent;
    // Once the parent is destroyed, the placement answers with the panel's own position, so it
    // stays put.
    m_childWindow->setPlacement([parentRef, this] {
        return parentRef ? panelTopLeft(parentRef->frameGeometry()) : m_panel->pos();
    });
    m_childWindow->attach(parent, panelTopLeft(parent->frameGeometry()));
}

void AccountMenuPanelController::hide()
{
    m_hiddenWhileInactive = false;
    m_cardView->myAccountButton()->setHovered(false);
    m_cardView->memberCenterButton()->setHovered(false);
    if (m_parentWindow)
        m_parentWindow->removeEventFilter(this);
    m_childWindow->detach();
    // The placement goes too, as it is bound to the parent being dropped.
    m_childWindow->setPlacement({});
    m_parentWindow = nullptr;
    m_sourceView = nullptr;
}

void AccountMenuPanelController::myAccountAction()
{
    hide();
    if (onMyAccount)
        onMyAccount();
}

void AccountMenuPanelController::memberCenterAction()
{
    hide();
    if (onMemberCenter)
        onMemberCenter();
}

void AccountMenuPanelController::followParentAppearance()
{
    // The card reads light or dark from the palette it inherits, which is the parent's.
    if (m_parentWindow)
        m_panel->setPalette(m_parentWindow->palette());
}

void AccountMenuPanelController::applicationStateChanged(int state)
{
    if (state != Qt::ApplicationActive) {
        if (isShown()) {
            // Hides only the panel, not the session: parent, source and card contents stay for the
            // return.
            m_panel->hide();
            m_hiddenWhileInactive = true;
        }
        return;
    }
    if (!m_hiddenWhileInactive)
        return;
    m_hiddenWhileInactive = false;
    // A parent destroyed or hidden meanwhile leaves the panel down; the next toggle clears a
    // leftover session.
    if (m_parentWindow && m_parentWindow->isVisible())
        m_childWindow->attach(m_parentWindow, panelTopLeft(m_parentWindow->frameGeometry()));
}

bool AccountMenuPanelController::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Each click reaches the filter once for its window and again for every widget it is
        // offered to; the window's delivery comes first and alone can be swallowed whole.
        if (watched->isWindowType())
            return mouseDown(static_cast<QWindow*>(watched), static_cast<QMouseEvent*>(event));
        break;
    case QEvent::PaletteChange:
        // The application-wide filter meets palette changes of other widgets too; only the
        // parent's counts.
        if (watched == m_parentWindow)
            followParentAppearance();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool AccountMenuPanelController::mouseDown(QWindow* window, QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    // Other buttons, and any press while the panel is down, pass through.
    if ((button != Qt::LeftButton && button != Qt::RightButton) || !isShown())
        return false;
    const QPoint inWindow = event->position().toPoint();

    if (window == m_panel->windowHandle()) {
        // The card sits at (12, 8) in the panel, so a press at (5, 100) becomes (-7, 92), outside
        // the card.
        const QPoint inCard = m_cardView->mapFrom(m_panel, inWindow);
        // The see-through margin that carries the shadow still takes clicks here (X11 windows
        // have no click-through for transparent pixels), though to the user it is whatever lies
        // beneath: a click there is a click elsewhere.
        if (!m_cardView->rect().contains(inCard)) {
            hide();
            return false;
        }
        if (button == Qt::RightButton)
            return false;
        // A row acts on the press itself; swallowing it keeps the button from turning the same
        // press into a second action through clicked().
        if (m_cardView->myAccountButton()->geometry().contains(inCard)) {
            myAccountAction();
            return true;
        }
        if (m_cardView->memberCenterButton()->geometry().contains(inCard)) {
            memberCenterAction();
            return true;
        }
        return false;
    }

    QWidget* source = m_sourceView;
    QWidget* sourceWindow = source ? source->window() : nullptr;
    // No source button, or a press in another window, is an outside click.
    if (!source || !sourceWindow || sourceWindow->windowHandle() != window) {
        hide();
        return false;
    }
    // The account button's own click toggles the panel closed; closing here too would reopen it.
    if (!source->rect().contains(source->mapFrom(sourceWindow, inWindow)))
        hide();
    return false;
}
