/*
 * Converts between outer window sizes, frame included, and GTK client sizes, using the frame
 * extents the window manager publishes and the window's scale factor. Requested outer sizes are
 * stored and applied through applyRequestedSize. When the program places windows itself, they are
 * clamped to the primary monitor's work area first. Until the window is mapped the frame is a
 * guess, which fittingFrame_ marks. frameChanged reads the real extents, reapplies the request
 * once, then centres a pending window over its owner or the primary monitor, kept inside the work
 * area.
 */
#include "host/gtk/frame_geometry.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace host::gtk {

namespace {

GdkMonitor* primaryGdkMonitor() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // Falls back to the first monitor when none is marked primary; the result is still null when
    // there is no monitor at all.
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    return monitor;
}

// Where windows may go on the monitor: the screen less the desktop's panels.
std::optional<GdkRectangle> workArea(GdkMonitor* monitor) {
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle area{0, 0, 0, 0};
    gdk_monitor_get_workarea(monitor, &area);
    // An empty work area is replaced by the monitor's full geometry.
    if (area.width <= 0 || area.height <= 0) gdk_monitor_get_geometry(monitor, &area);
    return area;
}

// The start of a span of this length inside [start, start + length), as near as it fits.
int keepInside(int position, int span, int start, int length) {
    // For example, position 1800, span 400 and area [0, 1920) give min(1800, 1520) = 1520. A span
    // wider than the area pins it to start.
    return std::max(start, std::min(position, start + length - span));
}

}  // namespace

std::optional<GdkRectangle> PrimaryMonitor() {
    GdkMonitor* monitor = primaryGdkMonitor();
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle geometry{0, 0, 0, 0};
    gdk_monitor_get_geometry(monitor, &geometry);
    return geometry;
}

bool ProgramPlacesWindows() { return GDK_IS_X11_DISPLAY(gdk_display_get_default()); }

int FrameGeometry::outerWidth() const {
    // While the frame is only guessed, the requested size is reported rather than one derived from
    // the guess.
    if (requestedOuterWidth_ && fittingFrame_) return *requestedOuterWidth_;
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    return outerFor(width, frameWidth_);
}

int FrameGeometry::outerHeight() const {
    if (requestedOuterHeight_ && fittingFrame_) return *requestedOuterHeight_;
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    return outerFor(height, frameHeight_);
}

void FrameGeometry::setOuterWidth(int pixels) {
    requestedOuterWidth_ = std::max(1, pixels);
    applyRequestedSize();
}

void FrameGeometry::setOuterHeight(int pixels) {
    requestedOuterHeight_ = std::max(1, pixels);
    applyRequestedSize();
}

bool FrameGeometry::fillsWorkArea() const {
    const auto area = workArea(primaryGdkMonitor());
    if (!area) return false;
    // True when either requested dimension reaches or exceeds the matching dimension of the work
    // area.
    return (requestedOuterWidth_ && *requestedOuterWidth_ >= area->width) ||
           (requestedOuterHeight_ && *requestedOuterHeight_ >= area->height);
}

void FrameGeometry::applyRequestedSize() {
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    // Where the compositor places windows, the designed size stays the normal size; the window
    // opens maximized instead when it would not fit.
    const auto area = ProgramPlacesWindows() ? workArea(primaryGdkMonitor()) : std::nullopt;
    if (requestedOuterWidth_)
        width = clientFor(std::min(*requestedOuterWidth_, area ? area->width : INT_MAX), frameWidth_);
    if (requestedOuterHeight_)
        height = clientFor(std::min(*requestedOuterHeight_, area ? area->height : INT_MAX), frameHeight_);
    // A window that is not resizable keeps its size, and fittingFrame_ stays as it was.
    if (gtk_window_get_resizable(window_)) {
        gtk_window_resize(window_, width, height);
        // Until the window manager has framed the window, the frame's size is a guess.
        fittingFrame_ = !gtk_widget_get_mapped(GTK_WIDGET(window_));
    }
}

int FrameGeometry::clientFor(int outer, int frame) const {
    // Frame extents are in device pixels while sizes are logical. For example, outer 800, frame 20
    // and scale 2 give (1600 - 20) / 2 = 790, never less than 1.
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(outer * scale_ - frame) / scale_)));
}

int FrameGeometry::outerFor(int client, int frame) const {
    // The inverse of clientFor: client 790, frame 20 and scale 2 give (1580 + 20) / 2 = 800.
    return static_cast<int>(std::lround(static_cast<double>(client * scale_ + frame) / scale_));
}

std::optional<std::array<int, 4>> FrameGeometry::frameExtents() const {
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdkWindow == nullptr || !ProgramPlacesWindows()) return std::nullopt;
    GdkAtom type = GDK_NONE;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    // Asks for four 32-bit items; this fails while the window manager has not yet set the
    // property.
    if (!gdk_property_get(gdkWindow, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                          gdk_atom_intern_static_string("CARDINAL"), 0, gulong{4} * 4, FALSE, &type, &format,
                          &length, &data))
        return std::nullopt;
    std::optional<std::array<int, 4>> extents;
    // Format 32 properties arrive as C longs.
    if (format == 32 && length >= static_cast<gint>(4 * sizeof(long))) {
        const long* values = reinterpret_cast<const long*>(data);
        extents = std::array<int, 4>{static_cast<int>(values[0]), static_cast<int>(values[1]),
                                     static_cast<int>(values[2]), static_cast<int>(values[3])};
    }
    g_free(data);
    return extents;
}

std::optional<GdkRectangle> FrameGeometry::ownerFrame() const {
    GtkWindow* owner = gtk_window_get_transient_for(window_);
    if (owner == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(owner))) return std::nullopt;
    GdkRectangle frame{0, 0, 0, 0};
    gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(owner)), &frame);
    return frame;
}

void FrameGeometry::frameChanged() {
    auto extents = frameExtents();
    if (!extents) return;
    frameWidth_ = (*extents)[0] + (*extents)[1];
    frameHeight_ = (*extents)[2] + (*extents)[3];
    scale_ = std::max(1, gdk_window_get_scale_factor(gtk_widget_get_window(GTK_WIDGET(window_))));
    // The first real extents replace the guess: the request is applied once more with the true
    // frame.
    if (fittingFrame_) {
        applyRequestedSize();
        fittingFrame_ = false;
    }
    if (!centrePending_) return;
    // Prefers the owner's frame, and the primary monitor otherwise.
    const auto target = ownerFrame() ? ownerFrame() : PrimaryMonitor();
    const auto area = workArea(primaryGdkMonitor());
    if (!target || !area) return;
    // Centred as a whole, frame included, which GTK cannot do before the frame is known.
    centrePending_ = false;
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    // The requested size, or else the current one, but never wider or taller than the work area.
    const int outerWidth = std::min(requestedOuterWidth_.value_or(outerFor(width, frameWidth_)), area->width);
    const int outerHeight =
        std::min(requestedOuterHeight_.value_or(outerFor(height, frameHeight_)), area->height);
    // For example, a target at x 0 that is 1920 wide and an outer width of 800 give 560, which
    // keepInside then holds inside the work area.
    gtk_window_move(
        window_, keepInside(target->x + (target->width - outerWidth) / 2, outerWidth, area->x, area->width),
        keepInside(target->y + (target->height - outerHeight) / 2, outerHeight, area->y, area->height));
}

}  // namespace host::gtk
