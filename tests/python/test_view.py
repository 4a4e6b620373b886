"""`framehost view`: the server's answers to good and bad requests, and the
page in headless chromium (frame count, keys, comparison, properties, reload,
a broken script, the vector overlay), with screenshots."""

import http.client
import json
import os
import shutil
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

from framehost import viewer

TWO_OUTPUTS = textwrap.dedent("""
    import numpy as np
    import framehost as vs

    core = vs.core
    count = {count}
    luma = [np.full((48, 64), 16 + 16 * n, np.uint8) for n in range(count)]
    for n, y in enumerate(luma):
        y[:8, :8] = 235  # a bright corner to see the zoom by
    chroma = np.full((24, 32), 128, np.uint8)
    yuv = vs.clip_from_arrays([[y, chroma, chroma] for y in luma], vs.YUV420P8, 24000, 1001)
    core.std.SetFrameProp(yuv, prop="ViewMark", intval=[42]).set_output()
    gray = vs.clip_from_arrays([[255 - y] for y in luma], vs.GRAY8, 24000, 1001)
    gray.set_output(1)
""")

BROKEN = "import framehost as vs\n\nraise ValueError('the script broke here')\n"

KNOWN_MOTION = textwrap.dedent("""
    import numpy as np
    import framehost as vs

    rng = np.random.default_rng(11)
    scene = rng.random((64, 160), dtype=np.float32)
    frames = []
    for n in range(6):
        y = np.roll(scene, 2 * n, axis=1)[:, 16:112].copy()  # moves right 2 pixels a frame
        frames.append([y] + [np.zeros((32, 48), np.float32)] * 2)
    clip = vs.clip_from_arrays(frames, vs.YUV420PS, 25)
    sup = vs.core.trvf.Super(clip, pel=2)
    clip.set_output()
    vs.core.trvf.Analyze(sup, isb=False, blksize=8).set_output(1)
""")


def serve(script):
    server = viewer.make_server(str(script))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return server


@pytest.fixture
def two_outputs(tmp_path):
    path = tmp_path / "two.py"
    path.write_text(TWO_OUTPUTS.format(count=12))
    server = serve(path)
    yield path, server.server_address[1]
    server.shutdown()
    server.server_close()


def request(port, path, method="GET", host=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    c.request(method, path, headers={"Host": host or f"127.0.0.1:{port}"})
    r = c.getresponse()
    body = r.read()
    c.close()
    return r.status, r.getheader("Content-Type"), body


def test_outputs_frames_props_and_stats_are_served(two_outputs):
    _, port = two_outputs
    status, _, body = request(port, "/api/outputs")
    summary = json.loads(body)
    assert status == 200 and summary["error"] is None
    assert [(o["index"], o["format"], o["num_frames"], o["fps_num"]) for o in summary["outputs"]] == [
        (0, "YUV420P8", 12, 24000), (1, "Gray8", 12, 24000)]
    status, kind, png = request(port, "/api/frame/0/3.png")
    assert status == 200 and kind == "image/png" and png.startswith(b"\x89PNG")
    props = json.loads(request(port, "/api/props/0/3")[2])
    assert props["props"]["ViewMark"] == 42 and props["format"] == "YUV420P8"
    stats = json.loads(request(port, "/api/stats/1?plane=0&start=2&end=5")[2])
    # Average, min and max in samples: 255 - luma, and 20 in the bright corner.
    assert np.ravel(stats["rows"]) == pytest.approx(np.ravel([[(3008 * (239 - 16 * n) + 64 * 20) / 3072, 20, 239 - 16 * n]
                                                              for n in (2, 3, 4)]))
    for name in ("/", "/view.js", "/view.css"):
        assert request(port, name)[0] == 200


@pytest.mark.parametrize("path, status", [
    ("/api/frame/0/12.png", 404),         # one past the last frame
    ("/api/frame/2/0.png", 404),          # no such output
    ("/api/frame/0/-1.png", 404),
    ("/api/frame/0/1e3.png", 404),
    ("/api/props/0/99999", 404),
    ("/api/vectors/0/0", 400),            # not a vector clip
    ("/api/stats/0?plane=3", 400),
    ("/api/stats/0?start=5&end=5", 400),
    ("/api/stats/0?start=x", 400),
    ("/api/stats/0?end=13", 400),
    ("/../../../../etc/passwd", 404),
    ("/%2e%2e/%2e%2e/etc/passwd", 404),
    ("/view.js/../../../../etc/passwd", 404),
    ("/index.html", 404),
    ("/two.py", 404),
    ("/view_frames.py", 404),
])
def test_bad_requests_get_an_error_status_and_read_nothing(two_outputs, path, status):
    _, port = two_outputs
    got, kind, body = request(port, path)
    assert got == status and kind == "application/json"
    assert "error" in json.loads(body) and b"root:" not in body and b"import" not in body


def test_only_loopback_host_names_and_the_reload_are_answered(two_outputs):
    _, port = two_outputs
    assert request(port, "/api/outputs", host="rebound.example:80")[0] == 403
    assert request(port, "/api/outputs", host=f"localhost:{port}")[0] == 200
    assert request(port, "/api/outputs", method="POST")[0] == 404
    assert request(port, "/api/reload", host="rebound.example")[0] == 403


def test_the_command_serves_on_loopback_and_reports_a_broken_script(tmp_path):
    path = tmp_path / "broken.py"
    path.write_text(BROKEN)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    process = subprocess.Popen([sys.executable, "-m", "framehost", "view", str(path), "--no-browser"], env=env,
                               stdout=subprocess.PIPE, text=True)
    try:
        first = process.stdout.readline()
        assert first.startswith("framehost view: http://127.0.0.1:")
        assert process.stdout.readline().strip() == f"framehost view: {path}, line 3: ValueError: the script broke here"
        port = int(first.split(":")[3].split("/")[0])
        summary = json.loads(request(port, "/api/outputs")[2])
        assert summary["outputs"] == [] and "line 3" in summary["error"]
    finally:
        process.terminate()
        process.wait(timeout=10)
        process.stdout.close()


def test_vector_field_of_a_known_motion(tmp_path):
    path = tmp_path / "motion.py"
    path.write_text(KNOWN_MOTION)
    server = serve(path)
    try:
        port = server.server_address[1]
        outputs = json.loads(request(port, "/api/outputs")[2])["outputs"]
        assert [o["vectors"] for o in outputs] == [False, True]
        field = json.loads(request(port, "/api/vectors/1/3")[2])
        assert (field["blocks_x"], field["blocks_y"], field["step_x"], field["valid"]) == (12, 8, 8, True)
        x, y = np.array(field["x"]), np.array(field["y"])
        # Blocks of frame 3 are found 2 pixels to the left in frame 2.
        assert np.mean(x == -2) > 0.9 and np.mean(y == 0) > 0.9
    finally:
        server.shutdown()
        server.server_close()


# --- the page in a browser ----------------------------------------------------

def _chromium():
    if shutil.which("chromium") is None or shutil.which("chromedriver") is None:
        return None, "chromium and chromium-driver are needed"
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.options import Options
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        return None, "python3-selenium is needed"
    options = Options()
    options.binary_location = shutil.which("chromium")
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1400,1000"):
        options.add_argument(arg)
    try:
        return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options), None
    except Exception as e:  # only a browser that cannot start skips
        return None, f"chromium did not start: {e}"


@pytest.fixture(scope="module")
def browser():
    driver, why = _chromium()
    if driver is None:
        pytest.skip(why)
    yield driver
    driver.quit()


@pytest.fixture(scope="module")
def screenshots(tmp_path_factory):
    folder = os.environ.get("FRAMEHOST_VIEW_SCREENSHOTS") or str(tmp_path_factory.mktemp("screenshots"))
    os.makedirs(folder, exist_ok=True)
    return folder


class Page:
    def __init__(self, driver, port, screenshots):
        self.d, self.port, self.folder = driver, port, screenshots
        driver.get(f"http://127.0.0.1:{port}/")
        self.wait_shown("0:0")

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def wait(self, condition, what, timeout=20):
        from selenium.webdriver.support.ui import WebDriverWait
        WebDriverWait(self.d, timeout, poll_frequency=0.05).until(lambda d: condition(), message=what)

    def wait_shown(self, shown):
        self.wait(lambda: self.js("return document.body.dataset.shown") == shown, f"showing {shown}")

    def keys(self, *keys):
        from selenium.webdriver.common.action_chains import ActionChains
        chain = ActionChains(self.d)
        for k in keys:
            chain.send_keys(k)
        chain.perform()

    def select(self, element, value):
        self.js("const s = document.getElementById(arguments[0]); s.value = arguments[1];"
                "s.dispatchEvent(new Event('change'))", element, value)

    def pixel(self, panel, x, y):
        return self.js("const c = document.querySelectorAll('.panel canvas')[arguments[0]];"
                       "return Array.from(c.getContext('2d').getImageData(arguments[1], arguments[2], 1, 1).data)",
                       panel, x, y)[:3]

    def text(self, element):
        return self.js("return document.getElementById(arguments[0]).textContent", element)

    def props(self):
        return dict(self.js("return Array.from(document.querySelectorAll('#props tr'))"
                            ".map(r => [r.cells[0].textContent, r.cells[1].textContent])"))

    def screenshot(self, name):
        self.d.save_screenshot(os.path.join(self.folder, f"view-{name}.png"))


def gray_of_luma(y):
    return round((y - 16) * 255 / 219)


def test_page_steps_compares_and_reloads(browser, two_outputs, screenshots):
    from selenium.webdriver.common.keys import Keys
    path, port = two_outputs
    page = Page(browser, port, screenshots)
    assert page.text("count") == "of 12 frames"
    assert "YUV420P8" in page.text("clip") and "24000/1001 fps" in page.text("clip")

    page.keys(Keys.ARROW_RIGHT, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT)
    page.wait_shown("0:3")
    assert page.js("return document.getElementById('frame').value") == "3"
    assert page.props()["ViewMark"] == "42"
    assert abs(page.pixel(0, 40, 30)[0] - gray_of_luma(16 + 16 * 3)) <= 2
    page.keys(Keys.ARROW_LEFT)
    page.wait_shown("0:2")
    page.keys(Keys.ARROW_DOWN)
    page.wait_shown("1:2")
    assert abs(page.pixel(0, 40, 30)[0] - gray_of_luma(255 - (16 + 16 * 2))) <= 2
    assert "ViewMark" not in page.props()
    page.keys(Keys.ARROW_UP)
    page.wait_shown("0:2")

    page.select("compare", "1")
    page.wait_shown("0,1:2")
    assert abs(page.pixel(0, 40, 30)[0] - gray_of_luma(48)) <= 2 and abs(page.pixel(1, 40, 30)[0] - gray_of_luma(255 - 48)) <= 2
    page.screenshot("side-by-side")
    page.keys("f")
    page.wait_shown("1:2")
    page.keys("f")
    page.wait_shown("0:2")
    page.select("compare", "")
    page.wait_shown("0:2")

    page.keys("+", "+")  # 4x, about the centre of the view
    page.wait(lambda: page.js("return window.viewState.zoom") == 4, "zoom 4")
    page.js("window.viewState.panX = 0; window.viewState.panY = 0; document.getElementById('frame').value = 5;"
            "document.getElementById('frame').dispatchEvent(new Event('change'))")
    page.wait_shown("0:5")
    # Nearest-neighbour: the bright 8x8 corner covers 32x32 canvas pixels, sharp at its edge.
    assert page.pixel(0, 31, 31)[0] == 255 and abs(page.pixel(0, 32, 31)[0] - gray_of_luma(96)) <= 2
    page.screenshot("zoomed")

    path.write_text(TWO_OUTPUTS.format(count=7))
    page.js("document.getElementById('reload').click()")
    page.wait(lambda: page.text("count") == "of 7 frames", "the reloaded clip")
    page.wait_shown("0:5")
    assert page.js("return window.viewState.zoom") == 4

    path.write_text(BROKEN)
    page.keys("r")
    page.wait(lambda: "the script broke here" in page.text("error"), "the error")
    error = page.text("error")
    assert error.startswith(f"{path}, line 3: ") and "ValueError" in error
    page.wait_shown("none")
    page.screenshot("error")

    path.write_text(TWO_OUTPUTS.format(count=12))
    page.keys("r")
    page.wait(lambda: page.text("count") == "of 12 frames", "the mended script")
    page.wait_shown("0:5")
    assert page.js("return document.getElementById('error').hidden")

    page.js("document.getElementById('stats-plot').click(); document.getElementById('stats').scrollIntoView()")
    page.wait(lambda: page.text("stats-note") == "output 0, plane 0, frames 0 ... 11 (sample values)", "the plot")
    page.screenshot("planestats")


def test_page_draws_the_vectors_over_the_picture(browser, tmp_path, screenshots):
    path = tmp_path / "motion.py"
    path.write_text(KNOWN_MOTION)
    server = serve(path)
    try:
        page = Page(browser, server.server_address[1], screenshots)
        page.select("overlay", "1")
        page.keys("+", "+")
        page.js("window.viewState.panX = 0; window.viewState.panY = 0;"
                "document.getElementById('frame').value = 3;"
                "document.getElementById('frame').dispatchEvent(new Event('change'))")
        page.wait_shown("0:3")
        field = page.js("return fetch('/api/vectors/1/3').then(r => r.json())")
        # An interior block moved by (-2, 0): its arrow runs left of its centre, not right.
        i = next(i for i in range(len(field["x"]))
                 if (field["x"][i], field["y"][i]) == (-2, 0) and 0 < i % 12 < 11 and 0 < i // 12 < 7)
        cx, cy = (i % 12) * 8 + 4, (i // 12) * 8 + 4
        yellow = lambda rgb: rgb[0] - rgb[2] > 80
        assert yellow(page.pixel(0, 4 * cx - 4, 4 * cy - 1))
        assert not yellow(page.pixel(0, 4 * cx + 4, 4 * cy - 1))
        page.screenshot("vectors")
    finally:
        server.shutdown()
        server.server_close()
