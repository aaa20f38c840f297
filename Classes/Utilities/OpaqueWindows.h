#pragma once
// Windows, sheets and pop-ups drawn with see-through parts (round corners, shadows) need a
// compositing manager; without one (a plain X session, many remote desktops) those parts show
// black. Installed on the application, this turns each such window opaque as it is shown when no
// compositor runs: its background filled with the palette's window colour, square corners and a
// thin outline. Main thread.

class QWidget;

namespace OpaqueWindows {

// Installs the application-wide watch; once.
void install();

// What install() does to a window as it is shown; true when the window was made opaque.
bool applyIfNeeded(QWidget* window);

} // namespace OpaqueWindows
