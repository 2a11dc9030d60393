"""Loopback web servers: a port picked at run time, listening again on the same port after a
stop (as a server restarting does), and the test page the end-to-end tests serve."""

import errno
import http.server
import socket
import threading
import time


class QuietHandler(http.server.BaseHTTPRequestHandler):
    """A request handler that writes no log lines."""

    def log_message(self, *args):
        pass


class LoopbackServer:
    """Serves handler (a BaseHTTPRequestHandler class) on a loopback port picked at the first start.
    stop() stops listening (and, with cut_on_stop, cuts the connections still open); start() listens
    again on the same port. tls, an ssl.SSLContext, makes it an https server."""

    class Listener(http.server.ThreadingHTTPServer):
        daemon_threads = True
        allow_reuse_address = True  # the port's closed connections linger in TIME_WAIT

        def __init__(self, address, handler):
            self.connections = set()
            self.connections_lock = threading.Lock()
            super().__init__(address, handler)

        def process_request(self, request, client_address):
            with self.connections_lock:
                self.connections.add(request)
            super().process_request(request, client_address)

        def shutdown_request(self, request):
            with self.connections_lock:
                self.connections.discard(request)
            super().shutdown_request(request)

        def cut(self):
            # A connection the engine opened ahead of time would otherwise still reach a
            # server that is down.
            with self.connections_lock:
                connections = list(self.connections)
            for connection in connections:
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def __init__(self, handler, host="127.0.0.1", tls=None, poll_interval=0.5, cut_on_stop=False):
        self.handler = handler
        self.cut_on_stop = cut_on_stop
        self.host = host
        self.tls = tls
        self.poll_interval = poll_interval
        self.port = 0
        self.httpd = None

    def start(self):
        """Listens (on the port of the first start after that); returns when, in ns."""
        deadline = time.monotonic() + 10
        while True:
            try:
                httpd = self.Listener((self.host, self.port), self.handler)
                break
            except OSError as error:
                # Another program may hold the port for a moment; a server restarting waits too.
                if error.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        listening = time.monotonic_ns()
        if self.tls is not None:
            httpd.socket = self.tls.wrap_socket(httpd.socket, server_side=True)
        self.httpd = httpd
        self.port = httpd.server_address[1]
        self.thread = threading.Thread(target=httpd.serve_forever, kwargs={"poll_interval": self.poll_interval},
                                       daemon=True)
        self.thread.start()
        return listening

    def stop(self):
        """Stops listening (and cuts open connections if told); returns when, in ns."""
        httpd, self.httpd = self.httpd, None
        if httpd is None:
            return time.monotonic_ns()
        httpd.shutdown()
        httpd.server_close()
        stopped = time.monotonic_ns()
        if self.cut_on_stop:
            httpd.cut()
        return stopped

    def url(self, path="/"):
        scheme = "https" if self.tls is not None else "http"
        return f"{scheme}://{self.host}:{self.port}{path}"


def page(title, body=""):
    return (f"<!DOCTYPE html><html><head><meta charset='utf-8'><title>{title}</title></head>"
            f"<body><h1>{title}</h1>{body}</body></html>").encode()


class WebServer(LoopbackServer):
    """A loopback HTTP server on a port picked at run time. Every request's path and headers are
    recorded. A route gives a path its own answer (status, headers, body); pages gives a path a
    title, documents a whole HTML document; other paths get a small page; HEAD gets GET's answer
    without its body. It can stop listening and listen again on the same port."""

    def __init__(self, pages=None, documents=None, host="127.0.0.1"):
        self.requests = []  # (path, headers) in arrival order
        self.routes = {}
        self.pages = dict(pages or {})
        self.documents = dict(documents or {})
        # path -> route(request, body) for POST; a POST to any other path is refused as unsupported.
        self.posts = {}
        self.lock = threading.Lock()
        server = self

        # HTTP/1.0: one request a connection, so a stopped server answers nothing more.
        class Handler(QuietHandler):
            def do_HEAD(self):
                self.do_GET(send_body=False)

            def do_GET(self, send_body=True):
                with server.lock:
                    server.requests.append((self.path, dict(self.headers.items())))
                path = self.path.split("?")[0]
                route = server.routes.get(path)
                if route is not None:
                    status, headers, body = route(self)
                elif path in server.documents:
                    status, headers, body = 200, {"Cache-Control": "no-store"}, server.documents[path].encode()
                else:
                    title = server.pages.get(path, "Tovel test page")
                    status, headers, body = 200, {"Cache-Control": "no-store"}, page(title, f"<p>{self.path}</p>")
                if "Content-Length" in headers:
                    # A route that promises more than it sends: only under HTTP/1.1 does the
                    # early close make the body short rather than complete.
                    self.protocol_version = "HTTP/1.1"
                    self.close_connection = True
                self.send_response(status)
                headers = {"Content-Type": "text/html; charset=utf-8", **headers}
                for name, value in headers.items():
                    self.send_header(name, value)
                if "Content-Length" not in headers:
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                # A body may also come in parts (a generator), each sent as soon as it is there.
                for part in ([body] if isinstance(body, bytes) else body) if send_body else []:
                    self.wfile.write(part)
                    self.wfile.flush()

            def do_POST(self):
                route = server.posts.get(self.path.split("?")[0])
                if route is None:
                    self.send_error(501, f"Unsupported method ({self.command!r})")
                    return
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                with server.lock:
                    server.requests.append((self.path, dict(self.headers.items())))
                status, headers, answer = route(self, body)
                self.send_response(status)
                headers = {"Content-Type": "text/html; charset=utf-8", **headers}
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(answer)))
                self.end_headers()
                self.wfile.write(answer)

        # another loopback address (host) is another site to the program
        super().__init__(Handler, host=host)
        self.start()

    def seen(self):
        """The paths requested so far."""
        with self.lock:
            return [path for path, _ in self.requests]

    def headers_of(self, path):
        """The headers of every request for this path, oldest first."""
        with self.lock:
            return [headers for seen, headers in self.requests if seen == path]
