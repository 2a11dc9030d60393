/*
 * Runs one find bar per web view, its object living exactly as long as its GTK box. The
 * constructor files the bar in a map keyed by view, wires the entry, buttons and keys to search,
 * step and close, and listens to the view's find controller for match counts. Typing counts and
 * highlights matches; Enter, Shift+Enter and the buttons step through them, or search afresh when
 * the engine's text differs. The view is held weakly: if it goes first, viewGone drops the map
 * entry and nulls view_, and every method that reaches the controller checks view_ first.
 */
#include "host/gtk/find_bar.h"

#include <map>
#include <string>

#include "host/translation.h"

namespace host::gtk {

namespace {

// More matches than anybody counts by eye; the bar says "at least" beyond it.
constexpr guint kMostMatches = 1000;
// Counting and searching share these options, so the count always covers the matches that get
// highlighted.
constexpr WebKitFindOptions kOptions =
    static_cast<WebKitFindOptions>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

class FindBar {
public:
    explicit FindBar(WebKitWebView* view);
    ~FindBar();
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    // The bar of a view, if it has one.
    static FindBar* of(WebKitWebView* view);

    GtkWidget* widget() const { return box_; }
    // Open always reopens: it refocuses the entry and searches again. Next or Previous on a hidden
    // bar also opens it instead of stepping, so F3 on a closed bar shows it with its old text
    // highlighted.
    void find(FindStep direction);

private:
    // Fetched from view_ on each use rather than kept, so callers must check view_ for null first.
    WebKitFindController* controller() const { return webkit_web_view_get_find_controller(view_); }
    void setCount(const std::string& text) { gtk_label_set_text(GTK_LABEL(count_), text.c_str()); }
    void search();
    void step(FindStep direction);
    void close();
    void open();
    void connectWidgets(GtkWidget* previous, GtkWidget* next, GtkWidget* closeButton);
    void connectView();
    static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer self);
    static void viewGone(gpointer self, GObject*);

    GtkWidget* box_;
    GtkWidget* entry_;
    GtkWidget* count_;
    // Weak: the view may go before or after its bar when their window is destroyed.
    WebKitWebView* view_;
};

// The views' bars. Each bar leaves it when it goes, or when its view goes first.
std::map<const WebKitWebView*, FindBar*>& bars() {
    // A function-local static, so the map exists before the first bar registers, whatever the
    // order of static initialisation.
    static std::map<const WebKitWebView*, FindBar*> all;
    return all;
}

// Null both for a view that never had a bar and for one whose bar or view has gone; Find turns
// that into false.
FindBar* FindBar::of(WebKitWebView* view) {
    auto found = bars().find(view);
    return found == bars().end() ? nullptr : found->second;
}

FindBar::FindBar(WebKitWebView* view)
    : box_(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6)),
      entry_(gtk_search_entry_new()),
      count_(gtk_label_new("")),
      view_(view) {
    gtk_container_set_border_width(GTK_CONTAINER(box_), 4);
    gtk_entry_set_width_chars(GTK_ENTRY(entry_), 30);
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), _("Find in page"));
    GtkWidget* previous = gtk_button_new_from_icon_name("go-up-symbolic", GTK_ICON_SIZE_BUTTON);
    GtkWidget* next = gtk_button_new_from_icon_name("go-down-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(previous, _("Previous match (Shift+Enter)"));
    gtk_widget_set_tooltip_text(next, _("Next match (Enter)"));
    GtkWidget* closeButton = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_button_set_relief(GTK_BUTTON(closeButton), GTK_RELIEF_NONE);
    gtk_widget_set_tooltip_text(closeButton, _("Close (Escape)"));
    gtk_box_pack_start(GTK_BOX(box_), entry_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box_), previous, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box_), next, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box_), count_, FALSE, FALSE, 6);
    gtk_box_pack_end(GTK_BOX(box_), closeButton, FALSE, FALSE, 0);
    // Children are shown before no_show_all is set, since that flag would otherwise stop a later
    // show_all from reaching them and leave an empty box when the bar is shown.
    gtk_widget_show_all(box_);
    // Shown by Ctrl+F alone, never by showing the window.
    gtk_widget_hide(box_);
    gtk_widget_set_no_show_all(box_, TRUE);

    atk_object_set_name(gtk_widget_get_accessible(previous), _("Previous match"));
    atk_object_set_name(gtk_widget_get_accessible(next), _("Next match"));
    atk_object_set_name(gtk_widget_get_accessible(closeButton), _("Close the find bar"));
    atk_object_set_name(gtk_widget_get_accessible(entry_), _("Find in page"));
    atk_object_set_accessible_id(gtk_widget_get_accessible(box_), "FindBar");
    atk_object_set_accessible_id(gtk_widget_get_accessible(entry_), "FindText");
    atk_object_set_accessible_id(gtk_widget_get_accessible(count_), "FindMatches");

    // Registered under its view so that Find can reach it from the view alone.
    bars()[view_] = this;
    connectWidgets(previous, next, closeButton);
    connectView();
}

// Called while the bar's widget is destroyed, its parts still there.
FindBar::~FindBar() {
    // Every handler that carries this bar as its data is cut from each child and from the box, so
    // no signal fired during the rest of the teardown reaches the freed object.
    gtk_container_foreach(
        GTK_CONTAINER(box_),
        [](GtkWidget* part, gpointer self) { g_signal_handlers_disconnect_by_data(part, self); }, this);
    g_signal_handlers_disconnect_by_data(box_, this);
    // A null view_ means viewGone has run: the entry is already erased, and the view's handlers
    // and weak reference went with the view.
    if (view_ == nullptr) return;
    bars().erase(view_);
    g_signal_handlers_disconnect_by_data(controller(), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    // Removed so that viewGone can never run on a deleted bar.
    g_object_weak_unref(G_OBJECT(view_), viewGone, this);
}

// Runs while the view is finalised. Nulling view_ makes later search, step and close leave the
// controller alone.
void FindBar::viewGone(gpointer self, GObject*) {
    auto* bar = static_cast<FindBar*>(self);
    bars().erase(bar->view_);
    bar->view_ = nullptr;
}

void FindBar::connectWidgets(GtkWidget* previous, GtkWidget* next, GtkWidget* closeButton) {
    // The bar goes with its widget.
    g_signal_connect(box_, "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer self) { delete static_cast<FindBar*>(self); }),
                     this);
    g_signal_connect(
        entry_, "search-changed",
        G_CALLBACK(+[](GtkSearchEntry*, gpointer self) { static_cast<FindBar*>(self)->search(); }), this);
    // Connected on the entry so that Escape, Enter and Shift+Enter are handled there; returning
    // TRUE stops the event from going further.
    g_signal_connect(entry_, "key-press-event", G_CALLBACK(onKey), this);
    // Escape on the bar's buttons, which keep Enter for themselves.
    g_signal_connect(box_, "key-press-event", G_CALLBACK(onKey), this);
    g_signal_connect(
        entry_, "stop-search",
        G_CALLBACK(+[](GtkSearchEntry*, gpointer self) { static_cast<FindBar*>(self)->close(); }), this);
    g_signal_connect(previous, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                         static_cast<FindBar*>(self)->step(FindStep::Previous);
                     }),
                     this);
    g_signal_connect(next, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                         static_cast<FindBar*>(self)->step(FindStep::Next);
                     }),
                     this);
    g_signal_connect(closeButton, "clicked",
                     G_CALLBACK(+[](GtkButton*, gpointer self) { static_cast<FindBar*>(self)->close(); }),
                     this);
}

void FindBar::connectView() {
    // Tells the bar when the view is finalised, whichever of the two goes first.
    g_object_weak_ref(G_OBJECT(view_), viewGone, this);
    g_signal_connect(controller(), "counted-matches",
                     G_CALLBACK(+[](WebKitFindController*, guint matches, gpointer data) {
                         auto* self = static_cast<FindBar*>(data);
                         // Counts arrive asynchronously; one that lands after the bar was closed
                         // is dropped, so a reopened bar does not show a stale number.
                         if (gtk_widget_get_visible(self->box_))
                             self->setCount(DescribeMatchCount(matches, kMostMatches));
                     }),
                     this);
    // The count was of the page that went: a new page, or none after its process ended.
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_COMMITTED) static_cast<FindBar*>(self)->setCount("");
                     }),
                     this);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                         static_cast<FindBar*>(self)->setCount("");
                     }),
                     this);
}

void FindBar::search() {
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
    if (view_ == nullptr) return;  // its window is going
    // Empty text clears the highlights and the count instead of searching for nothing.
    if (text == nullptr || *text == '\0') {
        webkit_find_controller_search_finish(controller());
        setCount("");
        return;
    }
    // Counted first: counting after the search takes its highlights off every other match.
    webkit_find_controller_count_matches(controller(), text, kOptions, kMostMatches);
    // kMostMatches also caps how many matches the engine highlights, the same cap the count uses.
    webkit_find_controller_search(controller(), text, kOptions, kMostMatches);
}

void FindBar::step(FindStep direction) {
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
    // Stepping with no text, or once the view has gone, does nothing.
    if (view_ == nullptr || text == nullptr || *text == '\0') return;
    // The engine goes on from its last search only while that search is for the bar's text.
    if (g_strcmp0(webkit_find_controller_get_search_text(controller()), text) != 0) {
        // A fresh search, with its count, takes the place of the step.
        search();
        return;
    }
    if (direction == FindStep::Previous)
        webkit_find_controller_search_previous(controller());
    else
        webkit_find_controller_search_next(controller());
}

void FindBar::close() {
    // Finishing the search removes the highlights. The keyboard goes back to the view so that
    // typing reaches the page again.
    if (view_ != nullptr) webkit_find_controller_search_finish(controller());
    gtk_widget_hide(box_);
    if (view_ != nullptr) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::open() {
    gtk_widget_show(box_);
    gtk_widget_grab_focus(entry_);
    // Selecting all of the old text lets new typing replace it at once.
    gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
    // Searching again restores the highlights and the count that close cleared.
    search();
}

void FindBar::find(FindStep direction) {
    // For example, F3 (Next) on a hidden bar opens it; F3 on a shown bar steps to the next match.
    if (direction == FindStep::Open || !gtk_widget_get_visible(box_)) {
        open();
        return;
    }
    step(direction);
}

gboolean FindBar::onKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    // The default modifier mask drops lock keys such as Caps Lock and Num Lock, so Enter with Num
    // Lock on still counts as a plain Enter.
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
    if (event->keyval == GDK_KEY_Escape && modifiers == 0) {
        self->close();
        return TRUE;
    }
    // Enter with Ctrl or Alt falls through unhandled.
    if (enter && (modifiers == 0 || modifiers == GDK_SHIFT_MASK)) {
        self->step(modifiers == GDK_SHIFT_MASK ? FindStep::Previous : FindStep::Next);
        return TRUE;
    }
    // Any other key goes on to the entry or button as usual.
    return FALSE;
}

}  // namespace

// The widget's destroy handler owns and deletes the new bar; the caller only packs the widget.
GtkWidget* CreateFindBar(WebKitWebView* view) { return (new FindBar(view))->widget(); }

bool Find(WebKitWebView* view, FindStep direction) {
    FindBar* bar = FindBar::of(view);
    if (bar == nullptr) return false;
    bar->find(direction);
    return true;
}

}  // namespace host::gtk
