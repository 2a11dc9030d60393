/*
 * Builds a window's controls from a form design and returns them by name, with message bars handed
 * to the caller's map. When any control fills the client area, the controls are packed into a
 * vertical column by placement, and a filling browser view gets a blank cover, a find bar and
 * download rows below it. Otherwise every control goes at its designed position and size in a
 * fixed container, with compact theme sizes and a focus chain in tab order. Design units are
 * twips, turned into pixels by the caller's toPixels.
 */
#include "host/gtk/window_layout.h"

#include <algorithm>
#include <vector>

#include "host/gtk/downloads.h"
#include "host/gtk/find_bar.h"
#include "host/gtk/utf8.h"
#include "host/gtk/web_view.h"

namespace host::gtk {

namespace {

// The theme's minimum heights and padding would make text boxes and buttons taller than
// designed, so controls laid out at designed positions would overlap.
void useDesignedSizes(GtkWidget* container) {
    // Made and added to the default screen on the first call only, so GTK must already have a
    // screen; later calls just tag the container with the class the rules match.
    static GtkCssProvider* provider = [] {
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css,
                                        ".designed-layout entry, .designed-layout button {"
                                        " min-height: 0; padding-top: 0; padding-bottom: 0; }",
                                        -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        return css;
    }();
    (void)provider;
    gtk_style_context_add_class(gtk_widget_get_style_context(container), "designed-layout");
}

// The message bar is owned by `bars` under the control's name: a second bar with the same name
// takes that entry's place.
GtkWidget* createControl(const ControlDesign& c, WebKitWebContext* context, MessageBars& bars) {
    GtkWidget* control = nullptr;
    switch (c.kind) {
        case ControlKind::TextBox:
            control = gtk_entry_new();
            gtk_entry_set_text(GTK_ENTRY(control), ValidUtf8(c.caption).c_str());
            break;
        case ControlKind::CommandButton:
            control = gtk_button_new_with_label(c.caption.c_str());
            break;
        case ControlKind::BrowserView:
            control = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
            ConfigureWebView(WEBKIT_WEB_VIEW(control));
            break;
        case ControlKind::MessageBar: {
            auto bar = std::make_unique<MessageBar>();
            control = bar->widget();
            bars.insert_or_assign(c.name, std::move(bar));
            break;
        }
    }
    // The accessible id is the design's name for every kind; the accessible name is changed only
    // when the design gives one.
    atk_object_set_accessible_id(gtk_widget_get_accessible(control), c.name.c_str());
    if (!c.accessibleName.empty())
        atk_object_set_name(gtk_widget_get_accessible(control), c.accessibleName.c_str());
    return control;
}

// The view in a stack with a blank cover above it: covered, the view shows blank while its page
// stays loaded, with what was typed into it.
GtkWidget* coverable(GtkWidget* view) {
    static GtkCssProvider* provider = [] {
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, ".page-cover { background-color: #ffffff; }", -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        return css;
    }();
    (void)provider;
    // The cover is an event box so that the white background rule has a widget to paint.
    GtkWidget* cover = gtk_event_box_new();
    gtk_style_context_add_class(gtk_widget_get_style_context(cover), "page-cover");
    atk_object_set_accessible_id(gtk_widget_get_accessible(cover), kCoverChild);
    GtkWidget* stack = gtk_stack_new();
    // No transition: covering and uncovering happen at once.
    gtk_stack_set_transition_type(GTK_STACK(stack), GTK_STACK_TRANSITION_TYPE_NONE);
    gtk_stack_add_named(GTK_STACK(stack), view, kPageChild);
    gtk_stack_add_named(GTK_STACK(stack), cover, kCoverChild);
    gtk_stack_set_visible_child_name(GTK_STACK(stack), kPageChild);
    return stack;
}

}  // namespace

Controls BuildLayout(GtkWindow* window, const FormDesign& design, const std::function<int(Twips)>& toPixels,
                     WebKitWebContext* context, MessageBars& bars) {
    Controls controls;
    const int clientWidth = toPixels(design.clientWidth);
    const int clientHeight = toPixels(design.clientHeight);
    // Choosing the column ignores every control's left, top, width and height.
    const bool fills =
        std::any_of(design.controls.begin(), design.controls.end(),
                    [](const ControlDesign& c) { return c.placement == Placement::FillClientArea; });
    if (fills) {
        // Bars along the top, then the one control that takes the rest and follows every resize,
        // then a view's find bar, then bars along the bottom.
        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        // Three passes keep the design's order within each placement; a control with any other
        // placement is not created in this layout.
        for (Placement placement : {Placement::AlongTop, Placement::FillClientArea, Placement::AlongBottom})
            for (const ControlDesign& c : design.controls) {
                if (c.placement != placement) continue;
                GtkWidget* control = createControl(c, context, bars);
                // Only the filling control expands and fills; bars keep their natural height.
                const bool rest = placement == Placement::FillClientArea;
                gtk_box_pack_start(GTK_BOX(column),
                                   c.kind == ControlKind::BrowserView ? coverable(control) : control, rest,
                                   rest, 0);
                // The name maps to the view itself, not to the stack that wraps it.
                controls.emplace(c.name, control);
                // Below the page, apart from the bars above it; downloads' rows below that.
                if (rest && c.kind == ControlKind::BrowserView) {
                    gtk_box_pack_start(GTK_BOX(column), CreateFindBar(WEBKIT_WEB_VIEW(control)), FALSE, FALSE,
                                       0);
                    HoldDownloadRows(window, column, BrowserWindow::Main);
                }
            }
        gtk_container_add(GTK_CONTAINER(window), column);
        // A default size, not a minimum: the user may make the window smaller.
        gtk_window_set_default_size(window, clientWidth, clientHeight);
        return controls;
    }

    GtkWidget* fixed = gtk_fixed_new();
    // The window can be no smaller than the designed client area.
    gtk_widget_set_size_request(fixed, clientWidth, clientHeight);
    useDesignedSizes(fixed);
    std::vector<const ControlDesign*> byTabIndex;
    for (const ControlDesign& c : design.controls) {
        GtkWidget* control = createControl(c, context, bars);
        gtk_widget_set_size_request(control, toPixels(c.width), toPixels(c.height));
        gtk_fixed_put(GTK_FIXED(fixed), control, toPixels(c.left), toPixels(c.top));
        controls.emplace(c.name, control);
        byTabIndex.push_back(&c);
    }
    // Tab follows the designed order rather than the controls' positions.
    std::stable_sort(
        byTabIndex.begin(), byTabIndex.end(),
        [](const ControlDesign* a, const ControlDesign* b) { return a->tabIndex < b->tabIndex; });
    // The stable sort keeps design order among equal tab indexes, e.g. two controls with index 0
    // stay as designed.
    GList* chain = nullptr;
    // The lookup always succeeds, but with duplicate names emplace kept only the first widget, so
    // both entries point at it.
    for (const ControlDesign* c : byTabIndex) chain = g_list_append(chain, controls.find(c->name)->second);
    // gtk_container_set_focus_chain is deprecated in GTK 3; its warning is silenced around the
    // call.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(fixed), chain);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(chain);
    gtk_container_add(GTK_CONTAINER(window), fixed);
    return controls;
}

}  // namespace host::gtk
