"""`framehost view`: a page on the loopback address that shows a script's
outputs.  Only the page's own files and the outputs are served; no request
names a path of the file system."""

import http.server
import json
import os
import re
import threading
import urllib.parse
import webbrowser

import framehost as vs
from .scripts import parse_pairs
from .scripts import run_script, script_failure
from .view_frames import ClipView, describe_clip

PAGE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "view_page")
PAGE_FILES = {"/": ("index.html", "text/html; charset=utf-8"),
              "/view.js": ("view.js", "text/javascript; charset=utf-8"),
              "/view.css": ("view.css", "text/css; charset=utf-8")}


class Session:
    """The evaluated script: its outputs, or the error that stopped it."""

    def __init__(self, path, args):
        self.path = path
        self.args = args
        self.lock = threading.Lock()
        self.views = {}
        self.error = None
        self.generation = 0
        self.reload()

    def reload(self):
        with self.lock:
            self.generation += 1
            try:
                outputs = run_script(self.path, self.args)
                self.views, self.error = {i: ClipView(c) for i, c in outputs.items()}, None
                if not outputs:
                    self.error = f"{self.path}: the script sets no output"
            except (Exception, SystemExit) as e:  # a broken script is shown on the page; the server goes on
                self.views, self.error = {}, script_failure(e, self.path)
            finally:
                vs.clear_outputs()
            return self.summary()

    def summary(self):
        return {"script": os.path.basename(self.path), "generation": self.generation, "error": self.error,
                "outputs": [describe_clip(i, v.clip) for i, v in sorted(self.views.items())]}

    def view(self, index):
        with self.lock:
            view = self.views.get(index)
        if view is None:
            raise LookupError(f"the script sets no output {index}")
        return view


_ROUTES = [
    (re.compile(r"/api/frame/(\d{1,6})/(\d{1,9})\.png"), "frame"),
    (re.compile(r"/api/props/(\d{1,6})/(\d{1,9})"), "props"),
    (re.compile(r"/api/vectors/(\d{1,6})/(\d{1,9})"), "vectors"),
    (re.compile(r"/api/stats/(\d{1,6})"), "stats"),
]


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "framehost-view"
    session = None  # set per server

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        if not self._host_is_loopback():
            return self._error(403, "requests must name the loopback address")
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/api/outputs":
            return self._json(self.session.summary())
        if url.path in PAGE_FILES:
            name, kind = PAGE_FILES[url.path]
            with open(os.path.join(PAGE_DIR, name), "rb") as f:
                return self._send(200, kind, f.read())
        for pattern, kind in _ROUTES:
            match = pattern.fullmatch(url.path)
            if match:
                return self._answer(kind, [int(g) for g in match.groups()], urllib.parse.parse_qs(url.query))
        self._error(404, "no such page")

    def do_POST(self):
        if not self._host_is_loopback():
            return self._error(403, "requests must name the loopback address")
        if urllib.parse.urlsplit(self.path).path != "/api/reload":
            return self._error(404, "no such page")
        self._json(self.session.reload())

    def _answer(self, kind, numbers, query):
        try:
            view = self.session.view(numbers[0])
            if kind == "frame":
                data, took = view.png(numbers[1])
                return self._send(200, "image/png", data, {"X-Frame-Seconds": f"{took:.6f}"})
            if kind == "props":
                return self._json(view.props(numbers[1]))
            if kind == "vectors":
                return self._json(view.vectors(numbers[1]))
            plane, start, end = (_query_int(query, name, default) for name, default in
                                 (("plane", 0), ("start", 0), ("end", view.clip.num_frames)))
            return self._json(view.plane_stats(plane, start, end))
        except LookupError as e:
            self._error(404, str(e))
        except ValueError as e:
            self._error(400, str(e))
        except vs.Error as e:
            self._error(500, str(e))
        except Exception as e:  # the page gets an answer whatever a filter or frame does
            self._error(500, f"{type(e).__name__}: {e}")

    def _host_is_loopback(self):
        # A page elsewhere could reach this server through a name of its own
        # that resolves to 127.0.0.1: only loopback host names are answered.
        host = (self.headers.get("Host") or "").rsplit(":", 1)[0].strip("[]")
        return host in ("127.0.0.1", "localhost", "::1")

    def _json(self, value):
        self._send(200, "application/json", json.dumps(value).encode())

    def _error(self, status, message):
        self._send(status, "application/json", json.dumps({"error": message}).encode())

    def _send(self, status, kind, body, headers=None):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)


def _query_int(query, name, default):
    values = query.get(name)
    if not values:
        return default
    if not re.fullmatch(r"\d{1,9}", values[0]):
        raise ValueError(f"{name} must be a frame or plane number, not {values[0]!r}")
    return int(values[0])


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def make_server(script, args=None, port=0):
    """A server for the script on 127.0.0.1 (port 0: any free port), not yet serving."""
    session = Session(script, dict(args or {}))
    handler = type("BoundHandler", (Handler,), {"session": session})
    return Server(("127.0.0.1", port), handler)


def cmd_view(a):
    if not os.path.isfile(a.script):
        raise vs.Error(f"no such script: {a.script}")
    server = make_server(a.script, parse_pairs(a.arg), a.port)
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    print(f"framehost view: {url}  (Ctrl+C stops)", flush=True)
    error = server.RequestHandlerClass.session.error
    if error:
        print(f"framehost view: {error}", flush=True)
    if not a.no_browser:
        threading.Thread(target=webbrowser.open, args=(url,), daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0
