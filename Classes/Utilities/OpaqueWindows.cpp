/*
 * An event filter on the application catches the Show event of top-level widgets and hands them to
 * applyIfNeeded, which replaces translucency with a filled background when no compositor runs. A
 * child widget then draws the border and follows the window's size through a filter of its own. A
 * property on the window marks it as done, so a later Show does not add a second border.
 */
#include "Utilities/OpaqueWindows.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QWidget>

#include "Utilities/X11Desktop.h"

namespace {

const char* const kMadeOpaque = "mqMadeOpaque";

// The outline drawn over the window's edge in place of its shaped border.
class Outline : public QWidget {
public:
    explicit Outline(QWidget* window) : QWidget(window)
    {
        // The outline covers the whole window, so clicks must pass through it to the controls
        // beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(window->rect());
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Mid));
        // A one-pixel pen also draws on the far edge of the rectangle, so a 100 by 50 widget needs
        // 99 by 49 to keep its right and bottom lines inside.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

class Watch : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow())
                OpaqueWindows::applyIfNeeded(widget);
        }
        return false;
    }
};

} // namespace

namespace OpaqueWindows {

void install()
{
    static Watch* watch = nullptr;
    // Without an application object nothing is installed, and a later call can still succeed.
    if (watch || !QCoreApplication::instance())
        return;
    watch = new Watch;
    watch->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watch);
}

bool applyIfNeeded(QWidget* window)
{
    if (!window->testAttribute(Qt::WA_TranslucentBackground) || window->property(kMadeOpaque).toBool())
        return false;
    if (X11Desktop::hasCompositor())
        return false;
    window->setProperty(kMadeOpaque, true);
    // Translucency also turned the system background off: both go, and the palette fills it.
    window->setAttribute(Qt::WA_TranslucentBackground, false);
    window->setAttribute(Qt::WA_NoSystemBackground, false);
    window->setAutoFillBackground(true);
    auto* outline = new Outline(window);
    // The window is already being shown, so a child created now stays hidden until it is shown
    // itself.
    outline->show();
    outline->raise();
    window->update();
    return true;
}

} // namespace OpaqueWindows
