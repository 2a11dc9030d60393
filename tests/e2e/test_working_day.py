"""A working day: WORKING_DAY_NAVIGATIONS navigations (120 by default, 2000 with make soak)
through a small loopback application with forms, images and scripts: links, back, forward,
reload, a form posted and answered with a redirect, and a pop-up window opened by a click and
closed again, by itself or by its opener. Every page arrived at is the one expected, its images
and scripts worked, every form arrived intact, every pop-up window went away, and the program
with the engine's processes holds no more open files or processes, and not a fifth more memory,
after the last navigation than after the 50th."""

import os
import struct
import threading
import time
import urllib.parse
import zlib

import pytest

from harness import wait_for
from test_soak import proportional_set_kib

MAIN = "Tovel (Lokal)"
POPUP = "Detail"

# One round of the day: the page each arrival must show and what its script does next. The
# script in the pages keeps its own copy of the actions; this list is what the test expects.
ROUND = [
    ("/app/home", "a click opens the pop-up; once it is closed, the link to the list"),
    ("/app/list", "the link to an item"),
    ("/app/item", "back"),
    ("/app/list", "forward"),
    ("/app/item", "reload"),
    ("/app/item", "the link to its form"),
    ("/app/form", "the form posted"),
    ("/app/saved", "the link to the gallery"),
    ("/app/gallery", "back"),
    ("/app/saved", "the link home"),
]
EARLY = 50
LIST_ROWS = 300
IMAGE_SIZES = [(64 + 24 * k, 48 + 16 * k) for k in range(8)]

# The readings are taken while the home page waits for the server to answer its report, so
# nothing loads and no pop-up is open: the same quiet point at both checkpoints. The settle time
# gives the engine time to finish painting and to collect some of the page's garbage.
SETTLE_SECONDS = 1.5
PSS_READINGS = 6
PSS_READING_INTERVAL = 0.25
PSS_GROWTH = 0.20
# The engine opens some descriptors once, seconds after the start, whichever navigation that
# falls in: its memory pressure monitor keeps /proc/meminfo, /proc/zoneinfo, the process's
# cgroup file and four cgroup memory files open (7). One more for an accessibility reply in
# flight. A descriptor left behind by every navigation exceeds it within one round; one by every
# pop-up window within 9 rounds, which the long run has.
# Files of the engine's disk cache are counted apart: the network process keeps the body of a
# cached image or script open for a while after it was used, so at a checkpoint it holds anything
# from none to one for each resource the application lets it cache.
FD_SLACK = 8

UNITS = ["kg", "pcs", "m"]


def form_values(step):
    """What the form's script types at this step; non-ASCII so that the encoding is checked."""
    return {"step": str(step), "name": f"Order {step}", "quantity": str(step % 97 + 1),
            "unit": UNITS[step % 3], "notes": f"Remark {step} \u2013 \u00fcber gr\u00fc\u00dfe \u2713",
            **({"urgent": "on"} if step % 2 else {})}


def png(width, height, seed):
    """A small striped PNG of its own colours, so that every image decodes to its own size."""
    rows = b""
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            stripe = ((x + y) // 8) % 2
            row += bytes([(seed * 37 + 90 * stripe) % 256, (seed * 71 + x) % 256, (seed * 13 + y) % 256])
        rows += bytes(row)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


CHART = ("<svg xmlns='http://www.w3.org/2000/svg' width='240' height='120' viewBox='0 0 240 120'>"
         + "".join(f"<rect x='{10 + 28 * k}' y='{110 - 12 * k}' width='20' height='{12 * k}' fill='#3a7'/>"
                   for k in range(1, 9))
         + "</svg>")

STYLE = """body { font-family: sans-serif; margin: 1.5em; }
table { border-collapse: collapse; } td { border: 1px solid #ccc; padding: 2px 6px; }
img { margin: 4px; border: 1px solid #888; }
#open-detail { position: fixed; inset: 0; width: 100%; height: 100%; font-size: 2em; opacity: 0.85; }"""

# The day's steps, driven by the pages themselves: each page, when shown (loaded, reloaded or
# brought back from the history), counts one arrival in sessionStorage, reports it with what it
# found to /app/tick and, once the server answers, takes the next step. Driving 2,000
# navigations from outside would take far longer than the navigations themselves.
SCRIPT = f""""use strict";
const ROUND = 10;
const UNITS = {UNITS!r};
let detail = null;
let detailClosed = null;
let detailGone = null;

function report(error) {{ fetch("/app/tick?" + new URLSearchParams({{ error: `${{location.pathname}}: ${{error}}` }})); }}
window.addEventListener("error", (event) => report(event.message));
window.addEventListener("unhandledrejection", (event) => report(event.reason));

function follow(id) {{ document.getElementById(id).click(); }}

function listWork() {{
    // Builds, sorts and thins a table the way a page of records does.
    const body = document.querySelector("#records tbody");
    body.replaceChildren();
    const rows = [];
    for (let i = 0; i < {LIST_ROWS * 2}; i++) {{
        const row = document.createElement("tr");
        const key = (i * 7919) % 1009;
        row.dataset.key = key;
        row.innerHTML = `<td>${{i}}</td><td>Record ${{key}}</td><td>${{(key * 1.5).toFixed(1)}}</td>`;
        row.addEventListener("click", () => row.classList.toggle("picked"));
        rows.push(row);
    }}
    rows.sort((a, b) => a.dataset.key - b.dataset.key);
    rows.forEach((row, i) => {{ if (i % 2 === 0) body.appendChild(row); }});
    return body.rows.length;
}}

async function imagesWork() {{
    const images = Array.from(document.images);
    let good = 0;
    for (const image of images) {{
        try {{ await image.decode(); }} catch (e) {{ continue; }}
        if (image.naturalWidth === Number(image.dataset.width)) good++;
    }}
    const canvas = document.getElementById("sketch");
    if (canvas) {{
        const context = canvas.getContext("2d");
        for (let i = 0; i < 50; i++) {{
            context.fillStyle = `hsl(${{i * 7}}, 60%, 50%)`;
            context.fillRect((i * 13) % 200, (i * 29) % 100, 20, 20);
        }}
    }}
    return `${{good}}/${{images.length}}`;
}}

function fillForm(n) {{
    const form = document.forms.order;
    form.step.value = n;
    form.name.value = `Order ${{n}}`;
    form.quantity.value = n % 97 + 1;
    form.unit.value = UNITS[n % 3];
    form.notes.value = `Remark ${{n}} \\u2013 \\u00fcber gr\\u00fc\\u00dfe \\u2713`;
    form.urgent.checked = n % 2 === 1;
    form.requestSubmit();
}}

function openDetail(n) {{
    // Only a click may open a window: the test clicks the button that covers the home page.
    if (detail) return;
    const mode = Math.floor(n / ROUND) % 2 ? "self" : "opener";
    detail = window.open(`/app/detail?n=${{n}}&mode=${{mode}}`, "detail", "width=420,height=320");
    if (!detail) {{ report("window.open refused"); return; }}
    const started = Date.now();
    const watch = setInterval(() => {{
        if (mode === "opener" && !detail.closed && detail.ready) detail.close();
        if (detail.closed) {{ clearInterval(watch); detailClosed(); }}
        else if (Date.now() - started > 20000) {{
            clearInterval(watch);
            report("the pop-up window did not close");
        }}
    }}, 25);
}}

const ACTIONS = [
    async () => {{ await detailGone; follow("to-list"); }},
    () => follow("to-item"),
    () => history.back(),
    () => history.forward(),
    () => location.reload(),
    () => follow("to-form"),
    (n) => fillForm(n),
    () => follow("to-gallery"),
    () => history.back(),
    () => follow("to-home"),
];

window.addEventListener("pageshow", async (event) => {{
    const n = Number(sessionStorage.getItem("step") ?? "-1") + 1;
    sessionStorage.setItem("step", n);
    const button = document.getElementById("open-detail");
    if (button) {{
        detailGone = new Promise((done) => {{ detailClosed = done; }});
        button.onclick = () => openDetail(n);
    }}
    const facts = {{ n, page: location.pathname, restored: event.persisted ? 1 : 0 }};
    if (document.getElementById("records")) facts.rows = listWork();
    if (document.images.length) facts.images = await imagesWork();
    const answer = await fetch("/app/tick?" + new URLSearchParams(facts), {{ cache: "no-store" }});
    await answer.text();
    setTimeout(() => ACTIONS[n % ROUND](n), 20);
}});
"""

DETAIL_SCRIPT = """"use strict";
window.addEventListener("error", (event) => fetch("/app/tick?" + new URLSearchParams({ error: `detail: ${event.message}` })));
window.addEventListener("load", async () => {
    const query = new URLSearchParams(location.search);
    const list = document.getElementById("lines");
    for (let i = 0; i < 100; i++) {
        const item = document.createElement("li");
        item.textContent = `Line ${i} of ${query.get("n")}`;
        list.appendChild(item);
    }
    const answer = await fetch(`/app/tick?detail=${query.get("n")}&lines=${list.children.length}`,
                               { cache: "no-store" });
    await answer.text();
    window.ready = true;
    if (query.get("mode") === "self") setTimeout(() => window.close(), 30);
});
"""


def document(title, body, script="/app/app.js"):
    return (f"<!DOCTYPE html><html><head><meta charset='utf-8'><title>{title}</title>"
            f"<link rel='stylesheet' href='/app/app.css'></head><body><h1>{title}</h1>{body}"
            f"<script src='{script}'></script></body></html>").encode()


class Application:
    """The loopback application, and what its pages reported."""

    def __init__(self, server, holds):
        self.server = server
        self.lock = threading.Lock()
        self.ticks = []  # the query of every arrival's report, in order
        self.details = []  # the step of every pop-up window's report
        self.errors = []
        self.posts = []
        self.holds = {n: threading.Event() for n in holds}
        self.images = {f"/app/img/{k}.png": png(w, h, k) for k, (w, h) in enumerate(IMAGE_SIZES)}
        cached = {"Cache-Control": "max-age=3600"}
        pages = {"Cache-Control": "no-cache"}
        routes = server.routes
        routes["/app/app.js"] = lambda r: (200, {**cached, "Content-Type": "text/javascript"}, SCRIPT.encode())
        routes["/app/detail.js"] = lambda r: (200, {**cached, "Content-Type": "text/javascript"},
                                              DETAIL_SCRIPT.encode())
        routes["/app/app.css"] = lambda r: (200, {**cached, "Content-Type": "text/css"}, STYLE.encode())
        routes["/app/chart.svg"] = lambda r: (200, {**cached, "Content-Type": "image/svg+xml"}, CHART.encode())
        for path, data in self.images.items():
            routes[path] = lambda r, data=data: (200, {**cached, "Content-Type": "image/png"}, data)
        # Pages are small enough to be kept inside the disk cache's records; these may be files apart.
        self.cacheable = len(routes)
        routes["/app/tick"] = self.tick
        for name in ("home", "list", "item", "form", "saved", "gallery", "detail"):
            routes[f"/app/{name}"] = lambda r, name=name: (200, pages, getattr(self, f"{name}_page")(self.query(r)))
        server.posts["/app/save"] = self.save

    @staticmethod
    def query(request):
        return dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(request.path).query))

    def tick(self, request):
        query = self.query(request)
        with self.lock:
            if "error" in query:
                self.errors.append(query["error"])
            elif "detail" in query:
                self.details.append(query)
            else:
                self.ticks.append(query)
        hold = self.holds.get(int(query.get("n", -1)))
        if hold is not None:
            # The page waits for this answer: the test measures meanwhile.
            hold.wait(timeout=300)
        return 200, {"Content-Type": "application/json", "Cache-Control": "no-store"}, b"{}"

    def save(self, request, body):
        fields = dict(urllib.parse.parse_qsl(body.decode("utf-8")))
        with self.lock:
            self.posts.append(fields)
            record = len(self.posts)
        return 303, {"Location": f"/app/saved?id={record}"}, b""

    def release(self, n):
        self.holds[n].set()

    def arrivals(self):
        with self.lock:
            return list(self.ticks)

    def home_page(self, q):
        return document("Home", "<p><a id='to-list' href='/app/list?page=1'>Records</a></p>"
                        "<button id='open-detail'>Open the details</button>")

    def list_page(self, q):
        page = int(q.get("page", "1"))
        return document(f"Records {page}", f"<p><a id='to-item' href='/app/item?id={page % 8}'>Item {page % 8}</a></p>"
                        "<table id='records'><tbody></tbody></table>")

    def item_page(self, q):
        k = int(q.get("id", "0"))
        width = IMAGE_SIZES[k][0]
        return document(f"Item {k}", f"<p><img src='/app/img/{k}.png' data-width='{width}' alt='Item {k}'></p>"
                        f"<p><a id='to-form' href='/app/form?id={k}'>Order it</a></p>")

    def form_page(self, q):
        units = "".join(f"<option>{unit}</option>" for unit in UNITS)
        return document("Order", "<form name='order' method='post' action='/app/save'>"
                        "<input type='hidden' name='step'>"
                        "<label>Name <input name='name'></label>"
                        "<label>Quantity <input type='number' name='quantity'></label>"
                        f"<label>Unit <select name='unit'>{units}</select></label>"
                        "<label>Notes <textarea name='notes'></textarea></label>"
                        "<label><input type='checkbox' name='urgent'> Urgent</label>"
                        "<button>Save</button></form>")

    def saved_page(self, q):
        record = int(q.get("id", "0"))
        with self.lock:
            fields = self.posts[record - 1] if 0 < record <= len(self.posts) else {}
        rows = "".join(f"<dt>{name}</dt><dd>{value}</dd>" for name, value in fields.items())
        page = record % 5 + 1
        return document("Saved", f"<dl>{rows}</dl><p><a id='to-gallery' href='/app/gallery'>Gallery</a> "
                        f"<a id='to-home' href='/app/home'>Home</a> "
                        f"<a href='/app/list?page={page}'>Records</a></p>")

    def gallery_page(self, q):
        images = "".join(f"<img src='{path}' data-width='{IMAGE_SIZES[k][0]}' alt='Picture {k}'>"
                         for k, path in enumerate(self.images))
        return document("Gallery", f"<p>{images}<img src='/app/chart.svg' data-width='240' alt='Chart'></p>"
                        "<canvas id='sketch' width='240' height='120'></canvas>"
                        "<svg width='100' height='100'><circle cx='50' cy='50' r='40' fill='#c63'/></svg>")

    def detail_page(self, q):
        return document(POPUP, "<ol id='lines'></ol>", script="/app/detail.js")


def expected_images(path):
    if path == "/app/item":
        return "1/1"
    if path == "/app/gallery":
        return f"{len(IMAGE_SIZES) + 1}/{len(IMAGE_SIZES) + 1}"
    return None


def descriptors(pids, cache_folder):
    """The tree's open descriptors on files in the engine's disk cache folder, and all the others."""
    cache = other = 0
    for pid in pids:
        try:
            entries = os.listdir(f"/proc/{pid}/fd")
        except OSError:
            continue  # ended since the tree was listed
        for entry in entries:
            try:
                target = os.readlink(f"/proc/{pid}/fd/{entry}")
            except OSError:
                continue
            if target.startswith(cache_folder + os.sep):
                cache += 1
            else:
                other += 1
    return cache, other


def measure(launcher, label, since):
    time.sleep(SETTLE_SECONDS)
    readings = []
    for _ in range(PSS_READINGS):
        readings.append(proportional_set_kib(launcher.tree()))
        time.sleep(PSS_READING_INTERVAL)
    pids = launcher.tree()
    cache, other = descriptors(pids, str(launcher.cache_folder / "WebKitCache"))
    figures = {"fds": other, "cache": cache, "processes": len(pids),
               "pss": min(r[0] for r in readings), "own": min(r[1] for r in readings)}
    print(f"\nworking day after {label} navigations ({time.monotonic() - since:.1f} s): {other} open "
          f"descriptors and {cache} on disk cache files, PSS {figures['pss']} KiB of which {figures['own']} "
          f"KiB anonymous and shared memory, {figures['processes']} processes")
    return figures


# Its memory figures are the program as built for use; ASan's shadow memory and quarantine would
# swamp them, so it runs against the default build.
@pytest.mark.release_build
def test_a_working_day_of_navigations_accumulates_nothing(launcher, server):
    asked = int(os.environ.get("WORKING_DAY_NAVIGATIONS", "120"))
    # Both checkpoints fall on the home page, at the start of a round.
    last = max(-(-asked // len(ROUND)) * len(ROUND), 2 * len(ROUND))
    early = min(EARLY, last // 2 // len(ROUND) * len(ROUND))
    app = Application(server, holds=(early, last))
    launcher.address_file.write_bytes(server.url("/app/home").encode() + b"\r\n")
    started = time.monotonic()
    launcher.start()
    window = launcher.wait_window(MAIN)
    x, y, width, height = launcher.client_geometry(window)
    measured = {}

    def arrived(n):
        arrivals = app.arrivals()
        return len(arrivals) > n or app.errors

    def click_until_detail_opens(n):
        # A click before the page is ready to take it opens nothing; then the next one does.
        for _ in range(5):
            launcher.display.run("xdotool", "mousemove", str(x + width // 2), str(y + height // 2),
                                 "click", "1")
            try:
                wait_for(lambda: any(d["detail"] == str(n) for d in app.details) or app.errors,
                         timeout=4, what=f"the pop-up window of step {n}")
                return
            except AssertionError:
                continue
        raise AssertionError(f"no pop-up window opened at step {n}")

    try:
        for n in range(0, last + 1, len(ROUND)):
            try:
                wait_for(lambda: arrived(n), timeout=60, what=f"arrival {n} at the home page")
            except AssertionError as error:
                raise AssertionError(f"{error}; the last arrivals: {app.arrivals()[-5:]}") from None
            assert not app.errors, app.errors
            if n in (early, last):
                measured[n] = measure(launcher, n, started)
                app.release(n)
            if n == last:
                break
            click_until_detail_opens(n)
        elapsed = time.monotonic() - started
    finally:
        for hold in app.holds.values():
            hold.set()

    arrivals = app.arrivals()[:last + 1]
    assert not app.errors, app.errors
    assert [int(a["n"]) for a in arrivals] == list(range(last + 1)), "every arrival counted once, in order"
    wrong = [(int(a["n"]), a["page"]) for a in arrivals if a["page"] != ROUND[int(a["n"]) % len(ROUND)][0]]
    assert not wrong, f"arrived at the wrong page (step, page): {wrong[:10]}"
    assert all(a.get("rows") == str(LIST_ROWS) for a in arrivals if a["page"] == "/app/list"), \
        "the list's script built its table"
    broken = [(a["n"], a.get("images")) for a in arrivals if a.get("images") != expected_images(a["page"])]
    assert not broken, f"images that did not load (step, loaded/all): {broken[:10]}"
    forms = [n for n in range(last) if ROUND[n % len(ROUND)][0] == "/app/form"]
    assert app.posts == [form_values(n) for n in forms], "every form arrived as it was filled in"
    homes = list(range(0, last, len(ROUND)))
    assert sorted({int(d["detail"]) for d in app.details}) == homes
    assert all(d["lines"] == "100" for d in app.details)
    assert launcher.windows(POPUP, visible_only=False) == [], "every pop-up window went away"
    assert not launcher.exited()

    pages = {path for path, _ in ROUND}
    page_loads = sum(1 for path in server.seen() if path.split("?")[0] in pages)
    restored = sum(1 for a in arrivals if a.get("restored") == "1")
    print(f"\nworking day: {last} navigations ({page_loads} pages loaded from the server, {restored} brought "
          f"back from the engine's back/forward cache), {len(app.posts)} forms posted, {len(homes)} pop-up windows "
          f"opened and closed, in {elapsed:.1f} s")

    first, final = measured[early], measured[last]
    assert final["processes"] <= first["processes"], \
        f"processes grew from {first['processes']} to {final['processes']}"
    assert final["fds"] <= first["fds"] + FD_SLACK, f"open descriptors grew from {first['fds']} to {final['fds']}"
    assert final["cache"] <= app.cacheable, \
        f"{final['cache']} disk cache files open for {app.cacheable} resources the engine may cache"
    assert final["own"] <= (1 + PSS_GROWTH) * first["own"], \
        f"the tree's own PSS grew from {first['own']} KiB to {final['own']} KiB"
