#pragma once
// Insets in device-independent pixels, in the library's top, left, bottom, right order.

struct VyEdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    friend bool operator==(const VyEdgeInsets&, const VyEdgeInsets&) = default;
};
