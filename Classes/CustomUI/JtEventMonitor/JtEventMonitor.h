#pragma once
// Calls one handler for the application's events of the kinds in a mask, so that a pop-up can
// close itself when the user clicks elsewhere. The local monitor is an application-wide event
// filter that sees every event once (not again for each widget it is offered to) and always lets
// it through. The global monitor hears presses and releases of buttons and keys outside our own
// windows (DesktopInputFilter): on X11; elsewhere (Wayland, offscreen) it receives nothing.
//
// start() on a started monitor replaces its monitors; destroying a monitor stops it. Main thread.

#include <QObject>
#include <QPointer>

#include <functional>

class QEvent;

class JtEventMonitor : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(QEvent*)>;

    // The mask bits, as the desktop toolkit numbers event kinds (bit = 1 << kind).
    enum EventMask : quint64 {
        LeftMouseDownMask = 1ull << 1,
        LeftMouseUpMask = 1ull << 2,
        RightMouseDownMask = 1ull << 3,
        RightMouseUpMask = 1ull << 4,
        MouseMovedMask = 1ull << 5,
        LeftMouseDraggedMask = 1ull << 6,
        RightMouseDraggedMask = 1ull << 7,
        KeyDownMask = 1ull << 10,
        KeyUpMask = 1ull << 11,
        ScrollWheelMask = 1ull << 22,
        OtherMouseDownMask = 1ull << 25,
        OtherMouseUpMask = 1ull << 26,
        OtherMouseDraggedMask = 1ull << 27,
    };

    // type: 0 local, 1 global, 2 (or anything else) both. Installs nothing.
    JtEventMonitor(qint64 type, quint64 mask, Handler handler, QObject* parent = nullptr);
    static JtEventMonitor* initLocalMonitorWithMask(quint64 mask, Handler handler, QObject* parent = nullptr);
    static JtEventMonitor* initGlobalMonitorWithMask(quint64 mask, Handler handler, QObject* parent = nullptr);
    static JtEventMonitor* initBothMonitorWithMask(quint64 mask, Handler handler, QObject* parent = nullptr);
    ~JtEventMonitor() override;

    qint64 type() const { return m_type; }
    quint64 mask() const { return m_mask; }
    Handler handler() const { return m_handler; }
    // The installed monitors' tokens; null when not installed.
    QObject* localMonitor() const { return m_localMonitor; }
    QObject* globalMonitor() const { return m_globalMonitor; }

    void start();
    void stop();

    // The mask bit of a Qt event, 0 for kinds the mask cannot name.
    static quint64 maskBitForEvent(const QEvent* event);

private:
    qint64 m_type = 0;
    quint64 m_mask = 0;
    Handler m_handler;
    QPointer<QObject> m_localMonitor;
    QPointer<QObject> m_globalMonitor;
};
