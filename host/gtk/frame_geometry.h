#pragma once

#include <gtk/gtk.h>

#include <array>
#include <optional>

namespace host::gtk {

// The primary monitor's area (the first monitor when none is primary), or nothing without one.
std::optional<GdkRectangle> PrimaryMonitor();

// Whether the program may place its windows itself (X11); on Wayland the compositor does.
bool ProgramPlacesWindows();

// A window's outer size (frame and caption included) as the program asks for it, and its place
// centred on the screen, or over the window it is transient for, frame included. The frame's size is known
// only once the window manager has framed the window, so the client area is fitted and the window centred
// again then. Where the program places windows, a window never gets larger than the work area
// (the screen less the desktop's panels) nor lies outside it.
class FrameGeometry {
public:
    explicit FrameGeometry(GtkWindow* window) : window_(window) {}

    int outerWidth() const;
    int outerHeight() const;
    void setOuterWidth(int pixels);
    void setOuterHeight(int pixels);
    // Whether the size asked for reaches the work area's width or height.
    bool fillsWorkArea() const;
    // The window was mapped, or the window manager told its frame's size.
    void frameChanged();

private:
    void applyRequestedSize();
    // The frame is measured in the screen's pixels; sizes are in the toolkit's, which are
    // larger at a scale factor above 1.
    int clientFor(int outer, int frame) const;
    int outerFor(int client, int frame) const;
    // left, right, top and bottom, in the screen's pixels
    std::optional<std::array<int, 4>> frameExtents() const;
    std::optional<GdkRectangle> ownerFrame() const;

    GtkWindow* window_;
    std::optional<int> requestedOuterWidth_, requestedOuterHeight_;
    int frameWidth_ = 0, frameHeight_ = 0;
    int scale_ = 1;
    bool fittingFrame_ = false;
    // Each load makes a new window, so every first show after a load centres it again.
    bool centrePending_ = true;
};

}  // namespace host::gtk
