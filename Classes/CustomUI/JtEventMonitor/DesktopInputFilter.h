#pragma once
// The global monitor's token on X11: the presses and releases of mouse buttons and keys anywhere
// on the desktop, read as XInput 2 raw events selected on the root windows of the application's
// own X connection (no second connection, no grab, so it keeps hearing while another client
// holds a grab). Each event reaches the handler as a Qt input event at the pointer's position;
// key events carry the X key code as their native scan code and no Qt key.
//
// Raw events also come for presses in our own windows; those are left to the local monitor, told
// apart by the time stamp the X server gives both copies of one press. Each raw event is judged
// when an event we send ourselves comes back: the server sends it after our window's copy. Without an X11 connection
// (offscreen, Wayland) the token hears nothing and says why in the log once. Main thread.

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>

#include <functional>

class QEvent;

class DesktopInputFilter : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    using Handler = std::function<void(QEvent*)>;

    // handler is asked at each event (the owner's handler, or none once the owner is gone).
    DesktopInputFilter(std::function<Handler()> handler, quint64 mask);
    ~DesktopInputFilter() override;

    // Whether this token listens: an X11 connection with XInput 2 raw events selected.
    bool isListening() const { return m_listening; }
    // Whether desktop-wide input can be heard in this session.
    static bool isAvailable();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Raw {
        int kind;  // XInput event type
        quint32 detail;
        quint32 time;
        quint32 marker;  // judged when this marker comes back
    };
    void markerArrived(quint32 marker);
    void deliverReady();
    void deliver(const Raw& raw);

    std::function<Handler()> m_handler;
    quint64 m_mask;
    bool m_listening = false;
    quint8 m_xinputOpcode = 0;
    quint32 m_markerWindow = 0;
    quint32 m_markersSent = 0;
    QList<Raw> m_pending;  // waiting for their marker
    QList<Raw> m_ready;    // judged not ours, waiting for the event loop
    // Time stamps of the latest presses and releases delivered to our own windows, oldest first.
    QList<quint64> m_ownTimes;
};
