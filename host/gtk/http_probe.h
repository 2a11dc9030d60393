#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/lifetime.h"
#include "host/navigation.h"

namespace host::gtk {

// A Retry-After header in seconds from now, given as seconds or as an HTTP date.
std::optional<Seconds> RetryAfterOf(SoupMessageHeaders* headers);

// Background requests that tell whether a server answers: a GET on a fresh connection of their
// own (no cookies, no cache), given up after kProbeTimeout. Redirects to the same server are
// followed up to kMostProbeRedirects times; only an answer that is not such a redirect counts. The system's
// proxy settings and certificate store apply, as for the views.
class HttpProbes {
public:
    using Done = std::function<void(unsigned probe, const ProbeResult& result)>;
    explicit HttpProbes(Done done);
    ~HttpProbes();
    HttpProbes(const HttpProbes&) = delete;
    HttpProbes& operator=(const HttpProbes&) = delete;

    void start(unsigned probe, const std::string& address);
    void cancel(unsigned probe);

private:
    struct Request;
    static void onSent(GObject* session, GAsyncResult* result, gpointer request);
    void send(unsigned probe, GUri* address, int redirects, GCancellable* cancellable);
    void finish(unsigned probe, const ProbeResult& result);

    Done done_;
    GObjectPtr<SoupSession> session_;
    std::map<unsigned, GObjectPtr<GCancellable>> running_;
    Lifetime lifetime_;
};

}  // namespace host::gtk
