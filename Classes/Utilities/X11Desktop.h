#pragma once
// What the X11 desktop we run on offers, read through Qt's own X connection. Elsewhere (Wayland,
// offscreen) there is no connection. Main thread.

struct xcb_connection_t;

namespace X11Desktop {

// The application's X connection; null when Qt runs on another platform.
xcb_connection_t* connection();

// Whether a compositing manager draws the windows of the first screen (it owns the
// _NET_WM_CM_S0 selection): without one, the see-through parts of a window show black. True off
// X11, where the platform composites (Wayland) or there is no screen to show (offscreen).
bool hasCompositor();

} // namespace X11Desktop
