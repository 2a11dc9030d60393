#pragma once

#include <glib-object.h>

#include <functional>
#include <memory>
#include <utility>

namespace host::gtk {

namespace detail {
struct Later;
}

// How long an owner lives, for what may come back after it has gone: a call from the main loop,
// an asynchronous answer, a menu item chosen later. The owner ends it first thing in its
// destructor, before it takes anything else apart.
class Lifetime {
public:
    // What comes back later keeps one of these and asks it first.
    class Watch {
    public:
        bool alive() const {
            if (!watching_) return true;
            const std::shared_ptr<bool> alive = alive_.lock();
            return alive && *alive;
        }

    private:
        friend class Lifetime;
        friend struct detail::Later;
        // Watches nothing: for work that belongs to no owner.
        Watch() = default;
        explicit Watch(std::weak_ptr<bool> alive) : alive_(std::move(alive)), watching_(true) {}

        std::weak_ptr<bool> alive_;
        bool watching_ = false;
    };

    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
    ~Lifetime() { end(); }

    // From here on, nothing watching this lifetime runs.
    void end() { *alive_ = false; }
    Watch watch() const { return Watch(alive_); }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

namespace detail {

struct Later {
    Later(Lifetime::Watch watch, std::function<void()> call, GObject* kept = nullptr)
        : watch(std::move(watch)),
          call(std::move(call)),
          kept(kept ? G_OBJECT(g_object_ref(kept)) : nullptr) {}
    // For work that belongs to no owner.
    explicit Later(std::function<void()> call, GObject* kept = nullptr)
        : Later(Lifetime::Watch(), std::move(call), kept) {}
    Later(const Later&) = delete;
    Later& operator=(const Later&) = delete;
    ~Later() {
        if (kept != nullptr) g_object_unref(kept);
    }

    void run() const {
        if (watch.alive()) call();
    }

    Lifetime::Watch watch;
    std::function<void()> call;
    GObject* kept;
};

inline guint addLater(Later* later, int priority) {
    return g_idle_add_full(
        priority,
        [](gpointer data) -> gboolean {
            static_cast<const Later*>(data)->run();
            return G_SOURCE_REMOVE;
        },
        later, [](gpointer data) { delete static_cast<Later*>(data); });
}

}  // namespace detail

// Runs `call` once from the main loop, after the events of the moment (never from within the
// signal being handled), unless its owner has gone by then. The source id cancels it earlier.
inline guint CallLater(Lifetime::Watch watch, std::function<void()> call, int priority = G_PRIORITY_DEFAULT) {
    return detail::addLater(new detail::Later(std::move(watch), std::move(call)), priority);
}

// The same for work on an object without an owner of ours (a pop-up window, a menu): the object
// is kept until then.
inline guint CallLater(GObject* object, std::function<void()> call, int priority = G_PRIORITY_DEFAULT) {
    return detail::addLater(new detail::Later(std::move(call), object), priority);
}

// The same for work that belongs to the program as a whole rather than to an owner.
inline guint CallLater(std::function<void()> call, int priority = G_PRIORITY_DEFAULT) {
    return detail::addLater(new detail::Later(std::move(call)), priority);
}

// Connects `call` to `signal` of `instance` (whose arguments it does not need) for as long as the
// owner lives: for objects that may outlive their owner, such as a menu's items or the engine's
// requests. The closure goes with the handler.
inline gulong ConnectWhileAlive(gpointer instance, const char* signal, Lifetime::Watch watch,
                                std::function<void()> call) {
    // Swapped, so that the closure comes first and the signal's own arguments can be left unread.
    return g_signal_connect_data(
        instance, signal, G_CALLBACK(+[](gpointer data) { static_cast<const detail::Later*>(data)->run(); }),
        new detail::Later(std::move(watch), std::move(call)),
        [](gpointer data, GClosure*) { delete static_cast<detail::Later*>(data); }, G_CONNECT_SWAPPED);
}

}  // namespace host::gtk
