#include "CustomUI/JtEventMonitor/DesktopInputFilter.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cstdlib>
#include <memory>
#include <utility>

#include "CustomUI/JtEventMonitor/JtEventMonitor.h"
#include "Utilities/X11Desktop.h"

namespace {

// What our windows are sent: the core events, or their XInput 2 forms when Qt reads the mouse
// through XInput 2.
enum Category : quint64 { ButtonPress = 1, ButtonRelease, KeyPress, KeyRelease };

quint64 stamp(Category category, quint32 time)
{
    return (quint64(category) << 32) | time;
}

// Enough for the presses that can still be in Qt's queue when their raw copy is looked at.
constexpr qsizetype kOwnTimesKept = 32;

// Why there is no desktop-wide input, or empty when there is; logged once per process.
QString unavailableReason(xcb_connection_t* connection)
{
    if (!connection) {
        return QStringLiteral("no X11 connection (platform \"%1\"); only events in our own windows are seen")
            .arg(QGuiApplication::platformName());
    }
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(connection, &xcb_input_id);
    if (!xinput || !xinput->present)
        return QStringLiteral("the X server has no XInput extension");
    return {};
}

void logOnce(const QString& reason)
{
    static bool logged = false;
    if (logged || reason.isEmpty())
        return;
    logged = true;
    qInfo().noquote() << "desktop-wide input monitor is inert:" << reason;
}

// The root selection is one per connection and device set, shared by every listening token:
// selected with the first, cleared with the last.
int g_listeners = 0;

bool selectRawInput(xcb_connection_t* connection, bool on)
{
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;  // masters only: a slave's copy would double each event
    mask.head.mask_len = 1;
    mask.bits = on ? XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE
                         | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE
                   : 0;
    bool ok = true;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it)) {
        // Checked, so that input after start() is heard: the server has the selection on return.
        const xcb_void_cookie_t cookie = xcb_input_xi_select_events_checked(connection, it.data->root, 1, &mask.head);
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            qWarning() << "desktop-wide input monitor: selecting raw input failed, X error" << error->error_code;
            std::free(error);
            ok = false;
        }
    }
    return ok;
}

} // namespace

DesktopInputFilter::DesktopInputFilter(std::function<Handler()> handler, quint64 mask)
    : m_handler(std::move(handler)), m_mask(mask)
{
    xcb_connection_t* connection = X11Desktop::connection();
    const QString reason = unavailableReason(connection);
    if (!reason.isEmpty()) {
        logOnce(reason);
        return;
    }
    m_xinputOpcode = xcb_get_extension_data(connection, &xcb_input_id)->major_opcode;
    if (g_listeners == 0 && !selectRawInput(connection, true))
        return;
    ++g_listeners;
    m_listening = true;
    // A window of our own, never shown, that the marker events are sent to.
    m_markerWindow = xcb_generate_id(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_create_window(connection, 0, m_markerWindow, screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

DesktopInputFilter::~DesktopInputFilter()
{
    if (!m_listening)
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    xcb_connection_t* connection = X11Desktop::connection();
    if (connection) {
        xcb_destroy_window(connection, m_markerWindow);
        xcb_flush(connection);
    }
    if (--g_listeners == 0 && connection)
        selectRawInput(connection, false);
}

bool DesktopInputFilter::isAvailable()
{
    return unavailableReason(X11Desktop::connection()).isEmpty();
}

bool DesktopInputFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto remember = [this](Category category, quint32 time) {
        m_ownTimes.append(stamp(category, time));
        if (m_ownTimes.size() > kOwnTimesKept)
            m_ownTimes.removeFirst();
    };
    switch (event->response_type & 0x7f) {
    case XCB_BUTTON_PRESS:
        remember(ButtonPress, reinterpret_cast<const xcb_button_press_event_t*>(event)->time);
        return false;
    case XCB_BUTTON_RELEASE:
        remember(ButtonRelease, reinterpret_cast<const xcb_button_release_event_t*>(event)->time);
        return false;
    case XCB_KEY_PRESS:
        remember(KeyPress, reinterpret_cast<const xcb_key_press_event_t*>(event)->time);
        return false;
    case XCB_KEY_RELEASE:
        remember(KeyRelease, reinterpret_cast<const xcb_key_release_event_t*>(event)->time);
        return false;
    case XCB_CLIENT_MESSAGE: {
        const auto* marker = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (marker->window != m_markerWindow)
            return false;
        markerArrived(marker->data.data32[0]);
        return true;  // ours alone
    }
    case XCB_GE_GENERIC:
        break;
    default:
        return false;
    }
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != m_xinputOpcode)
        return false;
    // The fields read here lie in the first 32 bytes, the same in every XInput 2 event.
    const auto* device = reinterpret_cast<const xcb_input_button_press_event_t*>(event);
    switch (generic->event_type) {
    case XCB_INPUT_BUTTON_PRESS: remember(ButtonPress, device->time); return false;
    case XCB_INPUT_BUTTON_RELEASE: remember(ButtonRelease, device->time); return false;
    case XCB_INPUT_KEY_PRESS: remember(KeyPress, device->time); return false;
    case XCB_INPUT_KEY_RELEASE: remember(KeyRelease, device->time); return false;
    case XCB_INPUT_RAW_BUTTON_PRESS:
    case XCB_INPUT_RAW_BUTTON_RELEASE:
    case XCB_INPUT_RAW_KEY_PRESS:
    case XCB_INPUT_RAW_KEY_RELEASE:
        break;
    default:
        return false;
    }
    const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
    // The server sends the raw event before the copy it sends our window, if any. A marker event
    // sent to ourselves now comes back after that copy, so the raw event is judged then.
    const quint32 marker = ++m_markersSent;
    xcb_client_message_event_t back{};
    back.response_type = XCB_CLIENT_MESSAGE;
    back.format = 32;
    back.window = m_markerWindow;
    back.type = XCB_ATOM_NONE;
    back.data.data32[0] = marker;
    if (xcb_connection_t* connection = X11Desktop::connection()) {
        xcb_send_event(connection, 0, m_markerWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&back));
        xcb_flush(connection);
    }
    m_pending.append(Raw{raw->event_type, raw->detail, raw->time, marker});
    return false;
}

void DesktopInputFilter::markerArrived(quint32 marker)
{
    while (!m_pending.isEmpty() && m_pending.first().marker <= marker) {
        const Raw raw = m_pending.takeFirst();
        Category category = ButtonPress;
        switch (raw.kind) {
        case XCB_INPUT_RAW_BUTTON_RELEASE: category = ButtonRelease; break;
        case XCB_INPUT_RAW_KEY_PRESS: category = KeyPress; break;
        case XCB_INPUT_RAW_KEY_RELEASE: category = KeyRelease; break;
        default: break;
        }
        if (!m_ownTimes.contains(stamp(category, raw.time)))
            m_ready.append(raw);
    }
    // The handler may open or close windows: it runs from the event loop, not inside the
    // reading of X events.
    if (!m_ready.isEmpty())
        QMetaObject::invokeMethod(this, &DesktopInputFilter::deliverReady, Qt::QueuedConnection);
}

void DesktopInputFilter::deliverReady()
{
    for (const Raw& raw : std::exchange(m_ready, {}))
        deliver(raw);
}

void DesktopInputFilter::deliver(const Raw& raw)
{
    const QPointF at = QCursor::pos();
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    std::unique_ptr<QInputEvent> event;
    switch (raw.kind) {
    case XCB_INPUT_RAW_KEY_PRESS:
    case XCB_INPUT_RAW_KEY_RELEASE:
        event = std::make_unique<QKeyEvent>(raw.kind == XCB_INPUT_RAW_KEY_PRESS ? QEvent::KeyPress : QEvent::KeyRelease,
                                            0, modifiers, raw.detail, 0, 0);
        break;
    default: {
        const bool press = raw.kind == XCB_INPUT_RAW_BUTTON_PRESS;
        // X buttons 4 to 7 are the wheel's steps (up, down, left, right): one step per press.
        if (raw.detail >= 4 && raw.detail <= 7) {
            if (!press)
                return;
            const int step = raw.detail == 4 || raw.detail == 6 ? 120 : -120;
            const QPoint delta = raw.detail <= 5 ? QPoint(0, step) : QPoint(step, 0);
            event = std::make_unique<QWheelEvent>(at, at, QPoint(), delta, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                                                  false);
            break;
        }
        Qt::MouseButton button = Qt::NoButton;
        switch (raw.detail) {
        case 1: button = Qt::LeftButton; break;
        case 2: button = Qt::MiddleButton; break;
        case 3: button = Qt::RightButton; break;
        case 8: button = Qt::BackButton; break;
        case 9: button = Qt::ForwardButton; break;
        default: button = Qt::ExtraButton3; break;
        }
        event = std::make_unique<QMouseEvent>(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, at, at, at,
                                              button, press ? button : Qt::NoButton, modifiers);
        break;
    }
    }
    event->setTimestamp(raw.time);
    if (!(JtEventMonitor::maskBitForEvent(event.get()) & m_mask))
        return;
    if (const Handler handler = m_handler())
        handler(event.get());
}
