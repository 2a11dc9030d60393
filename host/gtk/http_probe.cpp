/*
 * Sends the probes HttpProbes declares and turns each libsoup answer into a ProbeResult. start
 * parses the address and keeps one cancellable per probe in running_, and send issues each request
 * with a Request record holding the probe, its redirect count and a watch on the probes' lifetime.
 * onSent owns that record: it follows a same-server redirect by calling send again with the same
 * cancellable, and otherwise reports through finish, which drops the probe from running_ and calls
 * done_. A cancelled or destroyed probe set reports nothing.
 */
#include "host/gtk/http_probe.h"

#include <algorithm>

#include "host/gtk/load_failure.h"
#include "host/http_numbers.h"

namespace host::gtk {

// Delta seconds are tried first; otherwise an HTTP date becomes its gap from now, zero when past
// and capped at kLongestDelay, so a date 90.4 seconds ahead gives 90 after the microsecond span is
// divided by G_USEC_PER_SEC. Null headers or an unparsable value give nothing.
std::optional<Seconds> RetryAfterOf(SoupMessageHeaders* headers) {
    const char* value = headers ? soup_message_headers_get_one(headers, "Retry-After") : nullptr;
    if (value == nullptr) return std::nullopt;
    if (const auto seconds = ParseDeltaSeconds(value)) return seconds;
    g_autoptr(GDateTime) when = soup_date_time_new_from_http_string(value);
    if (when == nullptr) return std::nullopt;
    g_autoptr(GDateTime) now = g_date_time_new_now_utc();
    const GTimeSpan span = g_date_time_difference(when, now);
    return Seconds(span <= 0 ? 0 : std::min<GTimeSpan>(span / G_USEC_PER_SEC, kLongestDelay.count()));
}

// One request in flight, freed by onSent; it holds its own reference on the cancellable, so cancel
// erasing running_'s entry leaves it valid.
struct HttpProbes::Request {
    Lifetime::Watch probesAlive;
    HttpProbes* probes;
    unsigned probe;
    GObjectPtr<SoupMessage> message;
    int redirects = 0;
    GObjectPtr<GCancellable> cancellable{};
};

namespace {

// Without an explicit port the scheme's default is used: 443 for https, 80 for anything else.
int portOf(GUri* uri) {
    const int port = g_uri_get_port(uri);
    if (port > 0) return port;
    return g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0 ? 443 : 80;
}

bool sameServer(GUri* one, GUri* other) {
    return g_ascii_strcasecmp(g_uri_get_scheme(one), g_uri_get_scheme(other)) == 0 &&
           g_ascii_strcasecmp(g_uri_get_host(one), g_uri_get_host(other)) == 0 &&
           portOf(one) == portOf(other);
}

// Only the statuses that send the client on with a Location; any other status, 300 and 304 among
// them, is the answer.
bool isRedirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

HttpProbes::HttpProbes(Done done) : done_(std::move(done)) {
    session_ = GObjectPtr<SoupSession>::adoptRef(
        soup_session_new_with_options("timeout", static_cast<guint>(kProbeTimeout.count()), "user-agent",
                                      "rozidarude/1.0.0.0 (is the server back?)", nullptr));
}

// The lifetime ends first, so an onSent arriving later sees a dead watch and leaves this object
// alone; the cancels then stop what is still in flight.
HttpProbes::~HttpProbes() {
    lifetime_.end();
    for (auto& [probe, cancellable] : running_) g_cancellable_cancel(cancellable.get());
}

// This message only parses the address; send builds a fresh one from its URI, so this one is
// released once that is done.
void HttpProbes::start(unsigned probe, const std::string& address) {
    SoupMessage* message = soup_message_new("GET", address.c_str());
    if (message == nullptr) {
        // Not an address the network library can ask for; said from the main loop, as always.
        CallLater(lifetime_.watch(),
                  [this, probe] { finish(probe, ProbeResult{.reason = FailureReason::AddressNotUsable}); });
        return;
    }
    // The map takes the owning pointer, so the raw pointer is taken beforehand for send.
    auto cancellable = GObjectPtr<GCancellable>::adoptRef(g_cancellable_new());
    GCancellable* kept = cancellable.get();
    running_.emplace(probe, std::move(cancellable));
    send(probe, soup_message_get_uri(message), 0, kept);
    g_object_unref(message);
}

void HttpProbes::send(unsigned probe, GUri* address, int redirects, GCancellable* cancellable) {
    SoupMessage* message = soup_message_new_from_uri("GET", address);
    // A connection kept from before the outage would only tell about the old server process.
    // Redirects are followed here, so that one to another site can be told from a loop.
    soup_message_add_flags(
        message, static_cast<SoupMessageFlags>(SOUP_MESSAGE_NEW_CONNECTION | SOUP_MESSAGE_NO_REDIRECT));
    auto* request = new Request{lifetime_.watch(),
                                this,
                                probe,
                                GObjectPtr<SoupMessage>::adoptRef(message),
                                redirects,
                                GObjectPtr<GCancellable>::adoptRef(G_CANCELLABLE(g_object_ref(cancellable)))};
    soup_session_send_async(session_.get(), message, G_PRIORITY_DEFAULT, cancellable, onSent, request);
}

// Ids that are unknown or already finished are ignored; the request's pending onSent then gets the
// cancelled error and reports nothing.
void HttpProbes::cancel(unsigned probe) {
    auto found = running_.find(probe);
    if (found == running_.end()) return;
    g_cancellable_cancel(found->second.get());
    running_.erase(found);
}

void HttpProbes::onSent(GObject* session, GAsyncResult* result, gpointer data) {
    // Owns the Request from here, so it is freed on every return below.
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* error = nullptr;
    GInputStream* body = soup_session_send_finish(SOUP_SESSION(session), result, &error);
    if (body != nullptr) {
        // Only the answer's head matters; the body is left unread.
        g_input_stream_close_async(body, G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
        g_object_unref(body);
    }
    // Read before the error is cleared, and checked only after the result is built.
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    ProbeResult probed;
    if (error == nullptr) {
        SoupMessage* message = request->message.get();
        const unsigned status = soup_message_get_status(message);
        const char* location =
            isRedirect(status)
                ? soup_message_headers_get_one(soup_message_get_response_headers(message), "Location")
                : nullptr;
        g_autoptr(GUri) next =
            location ? g_uri_parse_relative(soup_message_get_uri(message), location,
                                            static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr)
                     : nullptr;
        // Only a redirect to the same server is followed; one to another server, or a Location
        // that does not parse, is reported as its own status.
        if (next != nullptr && sameServer(next, soup_message_get_uri(message))) {
            // Checked before send, which works on the probes object.
            if (!request->probesAlive.alive()) return;
            // The first request carries 0 and each follow adds one, so kMostProbeRedirects
            // redirects are followed and the next one ends the probe as a loop.
            if (request->redirects < kMostProbeRedirects) {
                request->probes->send(request->probe, next, request->redirects + 1,
                                      request->cancellable.get());
                return;
            }
            request->probes->finish(request->probe, ProbeResult{.reason = FailureReason::RedirectLoop});
            return;
        }
        probed.status = static_cast<int>(status);
        probed.retryAfter = RetryAfterOf(soup_message_get_response_headers(message));
    } else {
        probed.reason = ReasonOf(error);
        probed.detail = error->message;
    }
    g_clear_error(&error);
    if (cancelled || !request->probesAlive.alive()) return;
    request->probes->finish(request->probe, probed);
}

// Erased before done_ runs, so done_ can start a probe with the same id without that entry being
// removed here.
void HttpProbes::finish(unsigned probe, const ProbeResult& result) {
    running_.erase(probe);
    done_(probe, result);
}

}  // namespace host::gtk
