#include "host/gtk/frame_geometry.h"

#include <algorithm>

namespace host::gtk {

std::optional<GdkRectangle> PrimaryMonitor() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle geometry{0, 0, 0, 0};
    gdk_monitor_get_geometry(monitor, &geometry);
    return geometry;
}

int FrameGeometry::outerWidth() const {
    if (requestedOuterWidth_ && fittingFrame_) return *requestedOuterWidth_;
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    return width + frameWidth_;
}

int FrameGeometry::outerHeight() const {
    if (requestedOuterHeight_ && fittingFrame_) return *requestedOuterHeight_;
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    return height + frameHeight_;
}

void FrameGeometry::setOuterWidth(int pixels) {
    requestedOuterWidth_ = std::max(1, pixels);
    applyRequestedSize();
}

void FrameGeometry::setOuterHeight(int pixels) {
    requestedOuterHeight_ = std::max(1, pixels);
    applyRequestedSize();
}

void FrameGeometry::applyRequestedSize() {
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    if (requestedOuterWidth_) width = std::max(1, *requestedOuterWidth_ - frameWidth_);
    if (requestedOuterHeight_) height = std::max(1, *requestedOuterHeight_ - frameHeight_);
    if (gtk_window_get_resizable(window_)) {
        gtk_window_resize(window_, width, height);
        // Until the window manager has framed the window, the frame's size is a guess.
        fittingFrame_ = !gtk_widget_get_mapped(GTK_WIDGET(window_));
    }
}

std::optional<std::array<int, 4>> FrameGeometry::frameExtents() const {
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdkWindow == nullptr) return std::nullopt;
    GdkAtom type = GDK_NONE;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    if (!gdk_property_get(gdkWindow, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                          gdk_atom_intern_static_string("CARDINAL"), 0, 4 * 4, FALSE, &type, &format, &length,
                          &data))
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

void FrameGeometry::frameChanged() {
    auto extents = frameExtents();
    if (!extents) return;
    frameWidth_ = (*extents)[0] + (*extents)[1];
    frameHeight_ = (*extents)[2] + (*extents)[3];
    if (fittingFrame_) {
        applyRequestedSize();
        fittingFrame_ = false;
    }
    if (!centrePending_) return;
    const auto screen = PrimaryMonitor();
    if (!screen) return;
    // Centred as a whole, frame included, which GTK cannot do before the frame is known.
    centrePending_ = false;
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    const int outerWidth = requestedOuterWidth_.value_or(width + frameWidth_);
    const int outerHeight = requestedOuterHeight_.value_or(height + frameHeight_);
    gtk_window_move(window_, screen->x + (screen->width - outerWidth) / 2,
                    screen->y + (screen->height - outerHeight) / 2);
}

}  // namespace host::gtk
