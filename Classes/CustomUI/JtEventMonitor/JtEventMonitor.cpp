#include "JtEventMonitor.h"

#include "DesktopInputFilter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QInputEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {

class LocalEventFilter : public QObject {
public:
    LocalEventFilter(JtEventMonitor* monitor, quint64 mask) : m_monitor(monitor), m_mask(mask) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (!isInput(event->type()))
            return false;
        // One input reaches the filter once for the window and once per widget it is offered
        // to: as the same object, or as a translated copy with the same time stamp and position.
        const auto* input = static_cast<const QInputEvent*>(event);
        QPointF where;
        if (event->isSinglePointEvent())
            where = static_cast<const QSinglePointEvent*>(event)->globalPosition();
        const Seen seen{event, event->type(), input->timestamp(), where};
        const bool repeat = m_hasLast && seen.type == m_last.type
                            && (seen.event == m_last.event
                                || (seen.timestamp != 0 && seen.timestamp == m_last.timestamp
                                    && seen.position == m_last.position));
        m_hasLast = true;
        m_last = seen;
        if (repeat || !(JtEventMonitor::maskBitForEvent(event) & m_mask))
            return false;
        if (m_monitor) {
            if (const JtEventMonitor::Handler handler = m_monitor->handler())
                handler(event);
        }
        return false;  // never swallowed or replaced
    }

private:
    static bool isInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
            return true;
        default:
            return false;
        }
    }

    struct Seen {
        const QEvent* event;
        QEvent::Type type;
        quint64 timestamp;
        QPointF position;
    };
    QPointer<JtEventMonitor> m_monitor;  // held weakly, as a released monitor must not be called
    quint64 m_mask;
    bool m_hasLast = false;
    Seen m_last{nullptr, QEvent::None, 0, {}};
};

} // namespace

JtEventMonitor::JtEventMonitor(qint64 type, quint64 mask, Handler handler, QObject* parent)
    : QObject(parent), m_type(type), m_mask(mask), m_handler(std::move(handler))
{
}

JtEventMonitor* JtEventMonitor::initLocalMonitorWithMask(quint64 mask, Handler handler, QObject* parent)
{
    return new JtEventMonitor(0, mask, std::move(handler), parent);
}

JtEventMonitor* JtEventMonitor::initGlobalMonitorWithMask(quint64 mask, Handler handler, QObject* parent)
{
    return new JtEventMonitor(1, mask, std::move(handler), parent);
}

JtEventMonitor* JtEventMonitor::initBothMonitorWithMask(quint64 mask, Handler handler, QObject* parent)
{
    return new JtEventMonitor(2, mask, std::move(handler), parent);
}

JtEventMonitor::~JtEventMonitor()
{
    stop();
}

void JtEventMonitor::start()
{
    stop();
    const bool local = m_type != 1;
    const bool global = m_type != 0;
    if (local) {
        auto* filter = new LocalEventFilter(this, m_mask);
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installEventFilter(filter);
        m_localMonitor = filter;
    }
    if (global) {
        QPointer<JtEventMonitor> self(this);
        m_globalMonitor = new DesktopInputFilter([self] { return self ? self->handler() : Handler(); }, m_mask);
    }
}

void JtEventMonitor::stop()
{
    if (m_localMonitor) {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(m_localMonitor);
        delete m_localMonitor.data();
    }
    m_localMonitor = nullptr;
    delete m_globalMonitor.data();
    m_globalMonitor = nullptr;
}

quint64 JtEventMonitor::maskBitForEvent(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto button = static_cast<const QMouseEvent*>(event)->button();
        if (button == Qt::LeftButton)
            return LeftMouseDownMask;
        return button == Qt::RightButton ? RightMouseDownMask : OtherMouseDownMask;
    }
    case QEvent::MouseButtonRelease: {
        const auto button = static_cast<const QMouseEvent*>(event)->button();
        if (button == Qt::LeftButton)
            return LeftMouseUpMask;
        return button == Qt::RightButton ? RightMouseUpMask : OtherMouseUpMask;
    }
    case QEvent::MouseMove: {
        const auto buttons = static_cast<const QMouseEvent*>(event)->buttons();
        if (buttons & Qt::LeftButton)
            return LeftMouseDraggedMask;
        if (buttons & Qt::RightButton)
            return RightMouseDraggedMask;
        return buttons ? OtherMouseDraggedMask : MouseMovedMask;
    }
    case QEvent::KeyPress:
        return KeyDownMask;
    case QEvent::KeyRelease:
        return KeyUpMask;
    case QEvent::Wheel:
        return ScrollWheelMask;
    default:
        return 0;
    }
}
