/*
 * Lays two flat buttons over a painted blue background: the left one runs onMainClick, the arrow
 * runs showMenu(). Each opening builds a new popup window with a controller that receives copies
 * of items and selectedItem. A pick comes back through the controller's onItemClick, which stores
 * the choice, tells the owner and closes the popup. Popup and controller are held in QPointers,
 * which become null once the deferred deletion has taken place.
 */
#include "DropDownSaveButton.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "DropDownMenuViewController.h"
#include "Utilities/ImageNamed.h"

namespace {

constexpr int kArrowWidth = 24;
const QColor kSystemBlue(0, 122, 255);

} // namespace

DropDownSaveButton::DropDownSaveButton(QWidget* parent) : QWidget(parent)
{
    setupUI();
}

DropDownSaveButton::DropDownSaveButton(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    // Comes before the geometry because resizeEvent() dereferences both buttons.
    setupUI();
    setGeometry(frame);
}

DropDownSaveButton::~DropDownSaveButton()
{
    // The list is a top-level window of its own. Deferred: this may run from a row's press.
    closePopover();
}

void DropDownSaveButton::setupUI()
{
    m_mainButton = new QPushButton(QStringLiteral("\u2193 Save"), this);
    m_mainButton->setFlat(true);
    QFont font = QApplication::font();
    font.setPixelSize(12);
    m_mainButton->setFont(font);
    QPalette p = m_mainButton->palette();
    p.setColor(QPalette::ButtonText, Qt::white);
    m_mainButton->setPalette(p);
    m_mainButton->setFocusPolicy(Qt::NoFocus);
    connect(m_mainButton, &QPushButton::clicked, this, &DropDownSaveButton::mainButtonAction);

    m_arrowButton = new QPushButton(this);
    m_arrowButton->setFlat(true);
    m_arrowButton->setIcon(QIcon(QPixmap::fromImage(imageNamed(QStringLiteral("arrow_down")))));
    m_arrowButton->setFocusPolicy(Qt::NoFocus);
    connect(m_arrowButton, &QPushButton::clicked, this, &DropDownSaveButton::showMenu);
}

void DropDownSaveButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(path, kSystemBlue);
}

void DropDownSaveButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A control 100 px wide gives the main button 76 px and places the arrow at x = 76.
    m_mainButton->setGeometry(0, 0, width() - kArrowWidth, height());
    m_arrowButton->setGeometry(width() - kArrowWidth, 0, kArrowWidth, height());
}

void DropDownSaveButton::mainButtonAction()
{
    if (onMainClick) {
        // The copy stays valid if the owner replaces onMainClick while it runs.
        const auto block = onMainClick;
        block();
    }
}

DropDownMenuViewController* DropDownSaveButton::menuController() const
{
    return m_controller;
}

bool DropDownSaveButton::isMenuShown() const
{
    // A press outside hides the popup without deleting it, so a non-null pointer alone does not
    // mean the list is shown.
    return m_popover && m_popover->isVisible();
}

void DropDownSaveButton::closePopover()
{
    if (!m_popover)
        return;
    m_popover->hide();
    // The deletion waits for the event loop, so a row's press handler still on the stack can
    // finish. Until then m_popover stays non-null but hidden.
    m_popover->deleteLater();
}

void DropDownSaveButton::showMenu()
{
    if (isMenuShown()) {
        // Hidden only; the next opening or the destructor disposes of the window.
        m_popover->hide();
        return;
    }
    // Deferred for the same reason: an owner may reopen the list from onSelectedChanged.
    closePopover();

    // Without a parent nothing else deletes this window, which is why closePopover() has to.
    auto* popup = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    // The press that closes the list outside it does not go on to open anything else.
    popup->setAttribute(Qt::WA_NoMouseReplay);
    // A child of the popup, so it is deleted along with it.
    auto* controller = new DropDownMenuViewController(popup);
    controller->items = items;
    controller->selectedItem = selectedItem;
    controller->menuWidth = width();
    QPointer<DropDownSaveButton> self(this);
    controller->onItemClick = [self](const QString& item) {
        if (!self)
            return;
        // Stored before the owner is told, so the callback can already read the new choice.
        self->selectedItem = item;
        if (self->onSelectedChanged) {
            const auto block = self->onSelectedChanged;
            block(item);
        }
        // Checked again because the callback may have deleted the control.
        if (self)
            self->closePopover();
    };
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The first view() call builds the rows, so the controller's fields must be set by now. The
    // layout reparents the view to the popup, which then owns it instead of the controller.
    layout->addWidget(controller->view());
    popup->setFixedSize(controller->view()->size());
    popup->move(mapToGlobal(QPoint(0, height())));
    m_popover = popup;
    m_controller = controller;
    popup->show();
}
