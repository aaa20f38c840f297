/*
 * Replaces the desktop's window frame with a self-painted rounded panel and two round buttons
 * placed in the menu bar's corner. The buttons hold no logic: they trigger QWidget's own close and
 * minimise, so a click on close ends in closeEvent just as a window manager's request does. The
 * constructor and setTopOffset both finish in layoutControls, which alone applies the stored
 * offset.
 */
#include "WindowController/TitleBarlessWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QWindow>

#include "Utilities/ColorRepair.h"
#include "Utilities/Localization.h"

namespace {

// The round window controls, drawn rather than taken from a theme so they look alike everywhere.
class WindowControl : public QToolButton
{
public:
    WindowControl(const QColor& color, QWidget* parent)
        : QToolButton(parent)
        , m_color(color)
    {
        setFixedSize(14, 14);
        // Without focus a click here leaves the keyboard with the widget that had it.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // darker(130) divides the colour's HSV value by 1.3, so a brightest channel of 254 drops
        // to about 195 while pressed.
        painter.setBrush(isDown() ? m_color.darker(130) : m_color);
        // One pixel is left free on each side, giving a 12 px circle in the 14 px widget, so the
        // smoothed edge is not cut off.
        painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }

private:
    QColor m_color;
};

constexpr int kControlsLeft = 12;
constexpr int kControlsSpacing = 8;

} // namespace

TitleBarlessWindow::TitleBarlessWindow(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::FramelessWindowHint)
{
    // The corners outside the rounded path stay unpainted, and without this attribute they would
    // not show what lies behind the window.
    setAttribute(Qt::WA_TranslucentBackground);
    // Both history pages need 900 points for the header and the card row, beside the sidebar.
    setMinimumSize(1140, 640);

    m_controls = new QWidget(this);
    auto* layout = new QHBoxLayout(m_controls);
    layout->setContentsMargins(kControlsLeft, 0, kControlsLeft, 0);
    layout->setSpacing(kControlsSpacing);
    auto* minimize = new WindowControl(QColor(0xFE, 0xBC, 0x2E), m_controls);
    minimize->setObjectName(QStringLiteral("minimizeControl"));
    minimize->setToolTip(localizedString("Minimize"));
    minimize->setAccessibleName(localizedString("Minimize"));
    auto* close = new WindowControl(QColor(0xFF, 0x5F, 0x57), m_controls);
    close->setObjectName(QStringLiteral("closeControl"));
    close->setToolTip(localizedString("Close"));
    close->setAccessibleName(localizedString("Close"));
    layout->addWidget(minimize);
    layout->addWidget(close);
    m_minimizeButton = minimize;
    m_closeButton = close;
    connect(close, &QAbstractButton::clicked, this, &QWidget::close);
    connect(minimize, &QAbstractButton::clicked, this, &QWidget::showMinimized);

    // The menu bar takes over as parent and places the widget, so only its size is managed here.
    menuBar()->setCornerWidget(m_controls, Qt::TopRightCorner);
    layoutControls();
}

TitleBarlessWindow::~TitleBarlessWindow() = default;

void TitleBarlessWindow::setTopOffset(int offset)
{
    m_topOffset = offset;
    layoutControls();
}

void TitleBarlessWindow::layoutControls()
{
    // The offset is a top margin inside the widget, so it adds to the height: with an offset of 8
    // the widget becomes 60 by 22, from 12 + 14 + 8 + 14 + 12 across and 8 + 14 down.
    if (auto* layout = m_controls->layout())
        layout->setContentsMargins(kControlsLeft, m_topOffset, kControlsLeft, 0);
    m_controls->adjustSize();
}

void TitleBarlessWindow::closeEvent(QCloseEvent* event)
{
    // The window never closes by itself: the handler answers with a sheet, and the application
    // ends from that sheet's exit choice.
    event->ignore();
    if (m_shouldClose && m_shouldClose())
        event->accept();
}

void TitleBarlessWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the 1 px outline on whole pixels, which keeps its straight
    // sides sharp and inside the window.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, QColor(ColorRepair::backgroundColor1()));
    painter.setPen(QColor(ColorRepair::dividerLineColor1()));
    painter.drawPath(path);
}

void TitleBarlessWindow::mousePressEvent(QMouseEvent* event)
{
    // Presses that no control took reach the window: the background moves it.
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QMainWindow::mousePressEvent(event);
}
