/*
 * Asks a server for an address's response head on its own connection and takes the file name from
 * the raw bytes. One heap Asking carries the state through a chain of asynchronous steps: the
 * view's cookies are fetched, then a HEAD request is built, the connection made, the request
 * written, and the head read in chunks. finish ends the chain and frees the Asking, and each step
 * that fails after the cookies goes straight to it. found is called at most once, and only when a
 * complete head names a file.
 */
#include "host/gtk/server_file_name.h"

#include <array>
#include <memory>

#include "host/download_names.h"
#include "host/gtk/gobject_ptr.h"

namespace host::gtk {

namespace {

// More head than any server sends for a file; the rest is not read.
constexpr std::size_t kMostHeadBytes = std::size_t{64} * 1024;
// A server that does not answer within this long is not asked further.
constexpr guint kAnswerTimeoutSeconds = 10;

struct Asking {
    std::string uri;
    std::string target;  // path and query
    std::string hostHeader;
    bool tls = false;
    std::function<void(std::string)> found;
    GObjectPtr<GSocketClient> client;
    GObjectPtr<GSocketConnection> connection;
    // Kept in the Asking because the asynchronous write reads these bytes until it completes.
    std::string request;
    std::string head;
    // Each asynchronous read lands here before being appended to head, so it must stay in place
    // while a read is pending.
    std::array<char, 4096> buffer{};
};

// Takes ownership and frees the Asking on every path. A head without its closing blank line, as
// when it was cut off at the size cap, calls nothing.
void finish(Asking* asking) {
    std::unique_ptr<Asking> done(asking);
    const std::size_t end = done->head.find("\r\n\r\n");
    if (end == std::string::npos) return;
    if (auto name = FileNameInResponseHead(std::string_view(done->head).substr(0, end + 4)))
        done->found(DecodeServerFileName(*name));
}

void readMore(Asking* asking);

void onRead(GObject* stream, GAsyncResult* result, gpointer data) {
    auto* asking = static_cast<Asking*>(data);
    const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
    // Zero is the end of the stream and a negative count is an error; either way the chain ends
    // with what was read so far.
    if (count <= 0) return finish(asking);
    asking->head.append(asking->buffer.data(), static_cast<std::size_t>(count));
    // Reading stops at the blank line that ends the head, or once more than 65536 bytes came
    // without one.
    if (asking->head.find("\r\n\r\n") != std::string::npos || asking->head.size() > kMostHeadBytes)
        return finish(asking);
    readMore(asking);
}

void readMore(Asking* asking) {
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(asking->connection.get()));
    g_input_stream_read_async(in, asking->buffer.data(), asking->buffer.size(), G_PRIORITY_DEFAULT, nullptr,
                              onRead, asking);
}

void onWritten(GObject* stream, GAsyncResult* result, gpointer data) {
    auto* asking = static_cast<Asking*>(data);
    if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr))
        return finish(asking);
    readMore(asking);
}

void onConnected(GObject* client, GAsyncResult* result, gpointer data) {
    auto* asking = static_cast<Asking*>(data);
    GSocketConnection* connection =
        g_socket_client_connect_to_uri_finish(G_SOCKET_CLIENT(client), result, nullptr);
    if (connection == nullptr) return finish(asking);
    asking->connection = GObjectPtr<GSocketConnection>::adoptRef(connection);
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    g_output_stream_write_all_async(out, asking->request.data(), asking->request.size(), G_PRIORITY_DEFAULT,
                                    nullptr, onWritten, asking);
}

// On an error the list is null, so the request simply goes without a Cookie header.
void onCookies(GObject* manager, GAsyncResult* result, gpointer data) {
    auto* asking = static_cast<Asking*>(data);
    GList* cookies =
        webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
    std::string cookieHeader;
    for (GList* item = cookies; item != nullptr; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        if (!cookieHeader.empty()) cookieHeader += "; ";
        cookieHeader += std::string(soup_cookie_get_name(cookie)) + "=" + soup_cookie_get_value(cookie);
    }
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    // HEAD has no body, and "Connection: close" makes the server end the connection after its
    // answer, so reads also end at the stream's end.
    asking->request = "HEAD " + asking->target + " HTTP/1.1\r\nHost: " + asking->hostHeader +
                      "\r\nAccept: */*\r\nConnection: close\r\n";
    if (!cookieHeader.empty()) asking->request += "Cookie: " + cookieHeader + "\r\n";
    asking->request += "\r\n";
    asking->client = GObjectPtr<GSocketClient>::adoptRef(g_socket_client_new());
    g_socket_client_set_timeout(asking->client.get(), kAnswerTimeoutSeconds);
    g_socket_client_set_tls(asking->client.get(), asking->tls);
    // The port given is used only when the address names none: 443 for https, 80 for http.
    g_socket_client_connect_to_uri_async(asking->client.get(), asking->uri.c_str(), asking->tls ? 443 : 80,
                                         nullptr, onConnected, asking);
}

}  // namespace

void AskServerFileName(WebKitWebContext* context, const std::string& uri,
                       std::function<void(std::string)> found) {
    g_autoptr(GUri) parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    // Hostless or non-http(s) addresses return here before anything is allocated, so found is
    // never called for them.
    if (parsed == nullptr || g_uri_get_host(parsed) == nullptr) return;
    const std::string scheme = g_uri_get_scheme(parsed);
    if (scheme != "http" && scheme != "https") return;
    auto asking = std::make_unique<Asking>();
    asking->uri = uri;
    asking->tls = scheme == "https";
    const std::string host = g_uri_get_host(parsed);
    // An IPv6 literal gets brackets, e.g. host "::1" with port 8080 becomes "[::1]:8080"; no port
    // (-1 from GLib) adds nothing.
    asking->hostHeader = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (g_uri_get_port(parsed) > 0) asking->hostHeader += ":" + std::to_string(g_uri_get_port(parsed));
    asking->target = *g_uri_get_path(parsed) != '\0' ? g_uri_get_path(parsed) : "/";
    if (const char* query = g_uri_get_query(parsed)) asking->target += std::string("?") + query;
    asking->found = std::move(found);
    WebKitCookieManager* cookies =
        webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(context));
    // The released Asking is owned by the callback chain from here until finish deletes it.
    webkit_cookie_manager_get_cookies(cookies, uri.c_str(), nullptr, onCookies, asking.release());
}

}  // namespace host::gtk
