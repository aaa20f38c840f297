#pragma once
// The desktop's accessibility settings that views follow. "Reduce motion" is GNOME's
// org.gnome.desktop.interface "enable-animations" switched off; a desktop without that setting
// (or without gsettings) animates. Tests set the answer through the hook. Main thread.

#include <optional>

namespace Accessibility {

bool shouldReduceMotion();

// A fixed answer for shouldReduceMotion(); std::nullopt asks the desktop again.
void setReduceMotionForTesting(std::optional<bool> reduceMotion);

} // namespace Accessibility
