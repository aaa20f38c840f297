#pragma once
// The desktop's accessibility settings that views follow. "Reduce motion" is GNOME's
// org.gnome.desktop.interface "enable-animations" switched off; a desktop without that setting
// (or without gsettings) animates.
//
// Reading the setting runs gsettings, which can take long or hang, so callers are answered from
// the last value read, and each call starts a new read on a global queue unless one is under way.
// The first call therefore answers "no" until its read is back. Any thread.

#include <functional>
#include <optional>

namespace Accessibility {

bool shouldReduceMotion();

// A fixed answer for shouldReduceMotion(); std::nullopt asks the desktop again.
void setReduceMotionForTesting(std::optional<bool> reduceMotion);

// Tests: replaces the gsettings read (run on a global queue) and forgets the value read so far;
// an empty function restores the read. A read still under way when this is called is dropped.
void setReduceMotionReaderForTesting(std::function<bool()> reader);

} // namespace Accessibility
