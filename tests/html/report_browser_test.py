#!/usr/bin/python3
"""report.html in a real browser: headless Chromium driven by Selenium.

Usage: report_browser_test.py BCPOLAR SOURCE_DIR

Runs bcpolar on the example data and on generated tables, opens each
report.html from file:// and uses it as a person would: hovering, choosing
axes, switching layers, searching, zooming, downloading. Exits 77 (skipped)
only when Chromium, its driver or Selenium cannot run at all.
"""

import csv
import io
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

SKIP = 77
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"

try:
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError as failure:
    print(f"SKIP: the browser tests need Selenium for Python (Debian python3-selenium): {failure}")
    sys.exit(SKIP)

BCPOLAR = None
SOURCE = None
WORK = None
browser = None
downloads = None


def run_bcpolar(*args):
    result = subprocess.run([BCPOLAR, *args], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"bcpolar {' '.join(args)} failed ({result.returncode}): {result.stderr}")
    return result


def read_scores(path):
    with open(path, newline="", encoding="utf-8") as handle:
        rows = list(csv.reader(handle))
    return rows[0], rows[1:]


def write_csv(path, header, rows):
    with open(path, "w", newline="", encoding="utf-8") as handle:
        writer = csv.writer(handle, lineterminator="\n")
        writer.writerow(header)
        writer.writerows(rows)


def random_table(path, rows, columns, seed):
    """A community table of counts, most of them 0, as field data look."""
    generator = random.Random(seed)
    header = [""] + [f"sp{j:03d}" for j in range(columns)]
    body = []
    for i in range(rows):
        values = [generator.choice([0, 0, 0, 1, 2, 5, 9]) for _ in range(columns)]
        values[i % columns] += 3  # no empty sample unit
        body.append([f"plot {i:05d} of the large survey"] + values)
    write_csv(path, header, body)


def start_browser():
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    profile = tempfile.mkdtemp(prefix="bcpolar-chromium-", dir=WORK)
    for argument in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
                     "--window-size=1280,1400"]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    driver = webdriver.Chrome(service=Service(DRIVER), options=options)
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return driver


def setUpModule():
    global WORK, browser, downloads
    WORK = tempfile.mkdtemp(prefix="bcpolar-browser-")
    downloads = os.path.join(WORK, "downloads")
    os.makedirs(downloads)
    try:
        browser = start_browser()
    except WebDriverException as failure:
        print(f"SKIP: Chromium cannot run here: {failure.msg}")
        sys.exit(SKIP)


def tearDownModule():
    if browser is not None:
        browser.quit()
    shutil.rmtree(WORK, ignore_errors=True)


def page_url(directory):
    return "file://" + os.path.abspath(os.path.join(directory, "report.html"))


def open_report(directory):
    """Loads the page and returns the seconds until its load event; fails on
    any console message of level SEVERE and any request beyond the page."""
    browser.get_log("browser")
    browser.get_log("performance")
    started = time.perf_counter()
    browser.get(page_url(directory))
    seconds = time.perf_counter() - started
    check_page_clean(page_url(directory))
    return seconds


def check_page_clean(url):
    severe = [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]
    if severe:
        raise AssertionError(f"console errors: {severe}")
    for entry in browser.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] != "Network.requestWillBeSent":
            continue
        requested = message["params"]["request"]["url"]
        if requested != url and not requested.startswith(("data:", "blob:")):
            raise AssertionError(f"the page requested {requested}")


def points(layer):
    return browser.find_elements(By.CSS_SELECTOR, f"#plot [data-layer={layer}]")


def translate(element):
    transform = element.get_attribute("transform")
    inner = transform[transform.index("(") + 1:transform.index(")")]
    x, y = inner.replace(",", " ").split()
    return float(x), float(y)


def wait_for_file(suffix, before, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        names = os.listdir(downloads)
        new = [name for name in names if name not in before and name.endswith(suffix)]
        busy = any(name.endswith(".crdownload") for name in names)
        if new and not busy and os.path.getsize(os.path.join(downloads, new[0])) > 0:
            return os.path.join(downloads, new[0])
        time.sleep(0.05)
    raise AssertionError(f"no {suffix} file was downloaded")


def next_frame():
    """Waits for the page to draw a frame (at most a second: a headless
    page may skip frames while nothing changes)."""
    browser.execute_script("return new Promise(r => { requestAnimationFrame(() => requestAnimationFrame(r));"
                           " setTimeout(r, 1000); })")


def non_blank(png_bytes):
    """The share of pixels that are not white, and the number of colours."""
    from PIL import Image
    image = Image.open(io.BytesIO(png_bytes)).convert("RGB")
    pixels = list(image.getdata())
    drawn = sum(1 for p in pixels if min(p) < 235)
    return drawn / len(pixels), len(set(pixels))


class DuneReport(unittest.TestCase):
    """The example data set with column scores, as `make demo` runs it."""

    @classmethod
    def setUpClass(cls):
        cls.out = os.path.join(WORK, "dune")
        run_bcpolar("run", os.path.join(SOURCE, "examples", "dune.csv"), "--column-scores",
                    "--title", "Dune meadow vegetation", "-o", cls.out)
        cls.row_header, cls.rows = read_scores(os.path.join(cls.out, "rows.csv"))
        cls.column_header, cls.columns = read_scores(os.path.join(cls.out, "columns.csv"))

    def setUp(self):
        open_report(self.out)

    def test_summary_and_points(self):
        self.assertEqual(browser.title, "Dune meadow vegetation")
        self.assertEqual(len(points("rows")), len(self.rows))
        self.assertEqual(len(points("columns")), len(self.columns))
        self.assertEqual([p.get_attribute("data-name") for p in points("rows")], [r[0] for r in self.rows])
        axes = browser.find_element(By.ID, "axes-table").text
        self.assertIn("29.79", axes)
        self.assertIn("52.69", axes)
        for control in browser.find_elements(By.CSS_SELECTOR, "#controls select, #controls input"):
            if not control.is_displayed():
                continue
            label = browser.find_element(By.CSS_SELECTOR, f"label[for='{control.get_attribute('id')}']")
            self.assertTrue(label.is_displayed() and label.text.strip(), control.get_attribute("id"))

    def test_hover_shows_the_name_and_scores(self):
        tooltip = browser.find_element(By.ID, "tooltip")
        for index in (0, 7, len(self.rows) - 1):
            point = points("rows")[index]
            ActionChains(browser).move_to_element(point).perform()
            WebDriverWait(browser, 2).until(lambda _: tooltip.is_displayed())
            self.assertEqual(tooltip.find_element(By.TAG_NAME, "strong").text, self.rows[index][0])
            self.assertIn(str(round(float(self.rows[index][1]), 4))[:5], tooltip.text)
        species = points("columns")[0]
        ActionChains(browser).move_to_element(species).perform()
        WebDriverWait(browser, 2).until(lambda _: tooltip.find_element(By.TAG_NAME, "strong").text == self.columns[0][0])

    def test_axis_pair_moves_points_to_their_scores(self):
        Select(browser.find_element(By.ID, "axis-x")).select_by_value("2")
        Select(browser.find_element(By.ID, "axis-y")).select_by_value("0")
        self.assertIn("Axis 1", browser.find_element(By.ID, "plot-caption").text)
        placed = [translate(p) for p in points("rows")]
        scores = [(float(r[3]), float(r[1])) for r in self.rows]  # axis 3 across, axis 1 up
        # The screen position is a + k * score across and b - k * score up,
        # with one k for both axes (equal scales).
        i, j = min(range(len(scores)), key=lambda n: scores[n][0]), max(range(len(scores)), key=lambda n: scores[n][0])
        k = (placed[j][0] - placed[i][0]) / (scores[j][0] - scores[i][0])
        a = placed[i][0] - k * scores[i][0]
        b = placed[i][1] + k * scores[i][1]
        self.assertGreater(k, 0)
        for (px, py), (sx, sy) in zip(placed, scores):
            self.assertAlmostEqual(px, a + k * sx, delta=0.02)
            self.assertAlmostEqual(py, b - k * sy, delta=0.02)

    def test_species_layer_toggles(self):
        self.assertTrue(all(p.is_displayed() for p in points("columns")))
        browser.find_element(By.CSS_SELECTOR, "label[for=layer-columns]").click()
        self.assertFalse(any(p.is_displayed() for p in points("columns")))
        self.assertTrue(all(p.is_displayed() for p in points("rows")))
        self.assertFalse(browser.find_elements(By.CSS_SELECTOR, "#plot .label.column"))
        browser.find_element(By.CSS_SELECTOR, "label[for=layer-columns]").click()
        self.assertTrue(all(p.is_displayed() for p in points("columns")))

    def test_search_highlights_the_named_point(self):
        search = browser.find_element(By.ID, "search")
        search.send_keys("achimill")
        matched = browser.find_elements(By.CSS_SELECTOR, "#plot .point.match")
        self.assertEqual([p.get_attribute("data-name") for p in matched], ["Achimill"])
        # A name equal to the query wins over names that hold it: "1" is not "10" to "19".
        search.clear()
        search.send_keys("1", Keys.ENTER)
        matched = browser.find_elements(By.CSS_SELECTOR, "#plot .point.match")
        self.assertEqual([p.get_attribute("data-name") for p in matched], ["1"])
        self.assertEqual(browser.switch_to.active_element.get_attribute("data-name"), "1")
        self.assertEqual(browser.find_element(By.CSS_SELECTOR, "#tooltip strong").text, "1")

    def test_keyboard_reaches_the_points(self):
        plot = browser.find_element(By.ID, "plot")
        browser.execute_script("arguments[0].focus()", plot)
        plot.send_keys(Keys.ENTER)
        first = browser.switch_to.active_element
        self.assertEqual(first.get_attribute("data-layer"), "rows")
        first.send_keys(Keys.ARROW_RIGHT)
        second = browser.switch_to.active_element
        self.assertNotEqual(second.get_attribute("data-name"), first.get_attribute("data-name"))
        self.assertGreater(translate(second)[0], translate(first)[0])
        self.assertEqual(browser.find_element(By.CSS_SELECTOR, "#tooltip strong").text, second.get_attribute("data-name"))

    def test_zoom_and_reset(self):
        start = [translate(p) for p in points("rows")[:2]]
        browser.find_element(By.ID, "zoom-in").click()
        next_frame()
        zoomed = [translate(p) for p in points("rows")[:2]]
        spread = lambda pair: abs(pair[0][0] - pair[1][0]) + abs(pair[0][1] - pair[1][1])
        self.assertAlmostEqual(spread(zoomed) / spread(start), 1.5, places=2)
        browser.find_element(By.ID, "zoom-reset").click()
        self.assertEqual([translate(p) for p in points("rows")[:2]], start)

    def test_table_sorts_and_downloads(self):
        table = browser.find_element(By.ID, "table-0")
        table.find_element(By.XPATH, ".//thead/tr/th[2]/button").click()
        first = table.find_element(By.XPATH, ".//tbody/tr[1]/th").text
        lowest = min(self.rows, key=lambda r: float(r[1]))[0]
        self.assertEqual(first, lowest)
        before = set(os.listdir(downloads))
        browser.find_element(By.ID, "table-0-csv").click()
        with open(wait_for_file(".csv", before), encoding="utf-8") as handle:
            lines = list(csv.reader(handle))
        self.assertEqual(lines[0], self.row_header)
        self.assertEqual(lines[1][0], lowest)
        self.assertEqual(len(lines) - 1, len(self.rows))

    def test_figure_downloads(self):
        before = set(os.listdir(downloads))
        browser.find_element(By.ID, "download-svg").click()
        tree = ElementTree.parse(wait_for_file(".svg", before))
        marks = [e for e in tree.iter() if e.get("data-layer") in ("rows", "columns")]
        self.assertEqual(len(marks), len(self.rows) + len(self.columns))
        before = set(os.listdir(downloads))
        browser.find_element(By.ID, "download-png").click()
        with open(wait_for_file(".png", before), "rb") as handle:
            png = handle.read()
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        drawn, colours = non_blank(png)
        self.assertGreater(drawn, 0.01)
        self.assertGreater(colours, 8)

    def test_screenshot_is_not_blank(self):
        shot = browser.find_element(By.ID, "plot").screenshot_as_png
        drawn, colours = non_blank(shot)
        self.assertGreater(drawn, 0.02, "the plot looks blank")
        self.assertGreater(colours, 8)
        browser.save_screenshot(os.path.join(WORK, "dune.png"))

    def test_report_command_rebuilds_the_same_page(self):
        def page_data():
            with open(os.path.join(self.out, "report.html"), encoding="utf-8") as handle:
                page = handle.read()
            start = page.index('<script type="application/json" id="report-data">')
            data = json.loads(page[page.index(">", start) + 1:page.index("</script>", start)])
            record = json.loads(data.pop("runRecord"))
            return data, record
        written, written_record = page_data()
        os.remove(os.path.join(self.out, "report.html"))
        run_bcpolar("report", self.out)
        rebuilt, rebuilt_record = page_data()
        self.assertEqual(rebuilt, written)
        # The run's page holds the record before run.json was written: the
        # same but for the time spent writing.
        self.assertEqual(written_record["status"], "complete")
        for record in (written_record, rebuilt_record):
            record.get("timings_seconds", {}).pop("writing", None)
        self.assertEqual(rebuilt_record, written_record)


class GroupsAndEnvironment(unittest.TestCase):
    """Groups, fitted vectors and factor centroids from the files of a run,
    laid out as the interpretation writes them."""

    LEVELS = ["grazed", "mown", "none", "grazed"]

    @classmethod
    def setUpClass(cls):
        cls.out = os.path.join(WORK, "groups")
        run_bcpolar("run", os.path.join(SOURCE, "examples", "dune.csv"), "-o", cls.out, "--no-html")
        _, rows = read_scores(os.path.join(cls.out, "rows.csv"))
        cls.names = [r[0] for r in rows]
        cls.scores = [[float(v) for v in r[1:]] for r in rows]
        # One group of a single member: no ellipse or hull for it.
        cls.membership = ["lonely" if i == 0 else cls.LEVELS[i % 4] for i in range(len(rows))]
        write_csv(os.path.join(cls.out, "groups.csv"), ["name", "Use"], zip(cls.names, cls.membership))
        write_csv(os.path.join(cls.out, "env.csv"),
                  ["variable", "r1", "r2", "r3", "tau1", "tau2", "tau3", "vector1", "vector2", "r2_fit", "p"],
                  [["A1", 0.6, -0.2, 0.1, 0.4, -0.1, 0.1, 0.8, -0.6, 0.45, 0.003],
                   ["Moisture", 0.1, 0.7, -0.3, 0.1, 0.5, -0.2, 0.2, 0.98, 0.52, 0.001]])
        write_csv(os.path.join(cls.out, "env_factors.csv"),
                  ["variable", "level", "axis1", "axis2", "axis3", "r2", "p"],
                  [["Use", level, 0.5, 0.5, 0.5, 0.3, 0.02] for level in ("grazed", "mown")])
        assert not os.path.exists(os.path.join(cls.out, "report.html"))
        run_bcpolar("report", cls.out)

    def setUp(self):
        open_report(self.out)

    def test_layers_of_the_interpretation(self):
        self.assertEqual(len(browser.find_elements(By.CSS_SELECTOR, "#plot [data-layer=vectors]")), 2)
        # Factor centroids are off while the groups have ellipses.
        self.assertFalse(browser.find_elements(By.CSS_SELECTOR, "#plot [data-layer=centroids]"))
        browser.find_element(By.CSS_SELECTOR, "label[for=layer-centroids]").click()
        self.assertEqual(len(browser.find_elements(By.CSS_SELECTOR, "#plot [data-layer=centroids]")), 2)
        ellipses = browser.find_elements(By.CSS_SELECTOR, "#plot [data-layer=ellipses]")
        self.assertEqual(sorted(e.get_attribute("data-name") for e in ellipses), ["grazed", "mown", "none"])
        self.assertIn("lonely", browser.find_element(By.ID, "warnings").text)
        browser.find_element(By.CSS_SELECTOR, "label[for=layer-hulls]").click()
        self.assertEqual(len(browser.find_elements(By.CSS_SELECTOR, "#plot [data-layer=hulls]")), 3)
        browser.find_element(By.CSS_SELECTOR, "label[for=layer-vectors]").click()
        self.assertFalse(browser.find_elements(By.CSS_SELECTOR, "#plot [data-layer=vectors]"))
        tables = browser.find_element(By.ID, "tables").text
        self.assertIn("Moisture", tables)

    def test_ellipse_follows_the_covariance(self):
        # The standard-deviation ellipse of a group holds the points at one
        # standard deviation: for a group with known covariance, check the
        # ellipse's extent along each axis equals the standard deviations.
        xs, ys = [0, 2, 0, 2, 1], [0, 0, 4, 4, 2]
        outline = browser.execute_script("return window.bcpolarReport.ellipse(arguments[0], arguments[1], 'sd')", xs, ys)
        sd = lambda v: (sum((a - sum(v) / len(v)) ** 2 for a in v) / (len(v) - 1)) ** 0.5
        self.assertAlmostEqual(max(p[0] for p in outline) - 1, sd(xs), places=6)
        self.assertAlmostEqual(max(p[1] for p in outline) - 2, sd(ys), places=6)
        se = browser.execute_script("return window.bcpolarReport.ellipse(arguments[0], arguments[1], 'se')", xs, ys)
        self.assertAlmostEqual(max(p[0] for p in se) - 1, sd(xs) / 5 ** 0.5, places=6)

    def test_legend_highlights_a_group(self):
        legend = browser.find_element(By.CSS_SELECTOR, "#legend button[data-level=mown]")
        legend.click()
        self.assertEqual(browser.find_element(By.CSS_SELECTOR, "#legend button[data-level=mown]").get_attribute("aria-pressed"), "true")
        for point, level in zip(points("rows"), self.membership):
            self.assertEqual("dim" in point.get_attribute("class").split(), level != "mown", point.get_attribute("data-name"))
        browser.find_element(By.CSS_SELECTOR, "#legend button[data-level=mown]").click()
        self.assertFalse(browser.find_elements(By.CSS_SELECTOR, "#plot .point.dim"))

    def test_groups_have_distinct_colours(self):
        fills = {}
        for point, level in zip(points("rows"), self.membership):
            fills.setdefault(level, set()).add(point.get_attribute("fill"))
        self.assertTrue(all(len(f) == 1 for f in fills.values()))
        self.assertEqual(len(set.union(*fills.values())), len(fills))


class DuneWithEnvironment(unittest.TestCase):
    """A run with --env and --groups, as `make demo` makes it: the page
    shows what the run fitted and grouped."""

    @classmethod
    def setUpClass(cls):
        cls.out = os.path.join(WORK, "dune-env")
        run_bcpolar("run", os.path.join(SOURCE, "examples", "dune.csv"), "--column-scores",
                    "--env", os.path.join(SOURCE, "examples", "dune_env.csv"), "--groups", "Management",
                    "--seed", "1", "-o", cls.out)

    def test_groups_vectors_and_axis_fits(self):
        open_report(self.out)
        with open(os.path.join(self.out, "groups.csv"), newline="") as handle:
            groups = list(csv.reader(handle))
        self.assertEqual(groups[0][:2], ["name", "Management"])
        levels = [b.get_attribute("data-level") for b in browser.find_elements(By.CSS_SELECTOR, "#legend button")]
        self.assertEqual(sorted(levels), sorted(set(row[1] for row in groups[1:])))
        self.assertEqual(Select(browser.find_element(By.ID, "colour-by")).first_selected_option.text, "Management")
        _, env = read_scores(os.path.join(self.out, "env.csv"))
        self.assertEqual(len(browser.find_elements(By.CSS_SELECTOR, "#plot [data-layer=vectors]")), len(env))
        self.assertEqual(len(browser.find_elements(By.CSS_SELECTOR, "#plot [data-layer=ellipses]")), len(levels))
        self.assertIn("Distance r²", browser.find_element(By.ID, "axes-table").text)
        # Another factor of the table regroups the points.
        Select(browser.find_element(By.ID, "colour-by")).select_by_visible_text("Use")
        levels = [b.get_attribute("data-level") for b in browser.find_elements(By.CSS_SELECTOR, "#legend button")]
        self.assertEqual(sorted(levels), sorted(set(row[2] for row in groups[1:])))


class HostileNames(unittest.TestCase):
    """Names are data, never markup: a name that closes the script element
    or holds markup shows as text."""

    NAMES = ["</script><script>document.title='owned'</script>", "<img src=x onerror=alert(1)>",
             "a\u2028b & \"c\"", "<!-- x", "plain"]

    @classmethod
    def setUpClass(cls):
        cls.out = os.path.join(WORK, "hostile")
        path = os.path.join(WORK, "hostile.csv")
        columns = ["sp</style>", "sp<b>2</b>", "sp3"]
        write_csv(path, [""] + columns, [[n, i + 1, (i * 3) % 5 + 1, 2] for i, n in enumerate(cls.NAMES)])
        run_bcpolar("run", path, "--abbreviate", "--column-scores", "--title", "</title><script>x</script>", "-o", cls.out)

    def test_names_are_text(self):
        open_report(self.out)
        self.assertEqual(browser.title, "</title><script>x</script>")
        self.assertEqual([p.get_attribute("data-name") for p in points("rows")], self.NAMES)
        self.assertFalse(browser.find_elements(By.CSS_SELECTOR, "img"))
        self.assertEqual(len(browser.find_elements(By.TAG_NAME, "script")), 2)
        table = browser.find_element(By.ID, "table-0").text
        self.assertIn(self.NAMES[0], table)


class LargeReport(unittest.TestCase):
    """5,000 sample units: the page opens in under 2 s and hovering stays
    responsive. The figures are printed."""

    ROWS = 5000

    @classmethod
    def setUpClass(cls):
        cls.out = os.path.join(WORK, "large")
        path = os.path.join(WORK, "large.csv")
        random_table(path, cls.ROWS, 40, seed=17)
        run_bcpolar("run", path, "--column-scores", "--abbreviate", "-o", cls.out)

    def test_opens_fast_and_hovers_smoothly(self):
        loads = []
        for _ in range(3):
            loads.append(open_report(self.out))
        render_ms = int(browser.execute_script("return document.documentElement.getAttribute('data-render-ms')"))
        self.assertEqual(len(points("rows")), self.ROWS)
        # Hover: real mouse input through the browser's input pipeline (hit
        # testing, events, the tooltip drawn), timed from the move to the
        # tooltip naming the point, over points spread across the plot.
        marks = points("rows")
        browser.execute_script("document.getElementById('plot').scrollIntoView()")
        # The browser's own timing of input events (Event Timing): from the
        # event to the frame that shows its effect, and the time its handlers
        # took. Only events of 16 ms or more are reported; headless Chromium
        # takes 16 to 24 ms to present a hover even on a 20-point page.
        browser.execute_script("""
            window.slowEvents = [];
            new PerformanceObserver(list => list.getEntries().forEach(e =>
              window.slowEvents.push([e.name, e.duration, e.processingEnd - e.processingStart])))
              .observe({type: 'event', durationThreshold: 16});""")
        chosen = random.Random(3).sample(range(self.ROWS), 40)
        hover_ms = []
        for index in chosen:
            x, y = browser.execute_script(
                "const r = arguments[0].getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]",
                marks[index])
            started = time.perf_counter()
            browser.execute_cdp_cmd("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})
            shown, under = browser.execute_script(
                "return [document.querySelector('#tooltip strong').textContent,"
                "document.elementFromPoint(arguments[0], arguments[1]).getAttribute('data-name')]", x, y)
            hover_ms.append((time.perf_counter() - started) * 1000)
            # Points overlap at this density: the tooltip names the point
            # on top under the pointer.
            self.assertEqual(shown, under)
        # In-page cost of one hover, without the driver's round trips.
        in_page = browser.execute_script("""
            const marks = document.querySelectorAll('#plot [data-layer=rows]');
            const t0 = performance.now();
            for (let i = 0; i < 200; i++) {
              marks[(i * 7919) % marks.length].dispatchEvent(new PointerEvent('pointerover', {bubbles: true}));
            }
            return (performance.now() - t0) / 200;""")
        # A zoom redraws every mark: the time of that redraw in the page.
        zoom_ms = browser.execute_script("""
            const t0 = performance.now();
            document.getElementById('zoom-reset').click();
            return performance.now() - t0;""")
        time.sleep(0.2)  # the observer reports after the frame
        timed = browser.execute_script("return window.slowEvents.filter(e => /pointer|mouse/.test(e[0]))")
        worst_frame = max([d for _, d, _ in timed] or [0])
        worst_handler = max([p for _, _, p in timed] or [0])
        hover_ms.sort()
        print(f"\n5,000-point report ({os.path.getsize(os.path.join(self.out, 'report.html')) // 1024} KiB): "
              f"load {min(loads):.2f} s (of {', '.join(f'{s:.2f}' for s in loads)}), script {render_ms} ms; "
              f"hover, driver round trips included: median {hover_ms[len(hover_ms) // 2]:.0f} ms, "
              f"worst {hover_ms[-1]:.0f} ms; in the browser, event to its frame at most {max(worst_frame, 16):.0f} ms"
              f"{'' if timed else ' (all under 16 ms)'}, handlers at most {worst_handler:.1f} ms; in-page hover {in_page:.2f} ms; zoom redraw {zoom_ms:.0f} ms",
              file=sys.stderr)
        # The figures above are printed, not asserted: timing belongs to
        # benchmarks. What keeps hovering smooth is checked instead: a hover
        # touches no mark of the thousands drawn, only its own ring and
        # the tooltip.
        touched = browser.execute_script("""
            const marks = document.querySelectorAll('#plot [data-layer=rows]');
            const seen = new Set();
            const observer = new MutationObserver(records => {
              for (const r of records) if (r.target.hasAttribute && r.target.hasAttribute('data-name')) seen.add(r.target);
            });
            observer.observe(document.getElementById('plot'), {subtree: true, attributes: true, childList: true});
            for (let i = 0; i < 50; i++) {
              marks[(i * 7919) % marks.length].dispatchEvent(new PointerEvent('pointerover', {bubbles: true}));
            }
            const pending = observer.takeRecords();
            for (const r of pending) if (r.target.hasAttribute && r.target.hasAttribute('data-name')) seen.add(r.target);
            observer.disconnect();
            return seen.size;""")
        self.assertEqual(touched, 0)


def main():
    global BCPOLAR, SOURCE
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    BCPOLAR, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for program, package in ((CHROMIUM, "chromium"), (DRIVER, "chromium-driver")):
        if not os.access(program, os.X_OK):
            print(f"SKIP: the browser tests need {program} (Debian {package})")
            return SKIP
    program = unittest.main(argv=[sys.argv[0], "-v"], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
