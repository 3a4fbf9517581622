"""The page in a real browser, headless Chromium from Debian through Selenium, against
epdkit-web on 127.0.0.1 in front of a watcher on the simulated board: a picture and a text go
from preview to the panel and the page's picture of the panel follows; quiet hours and a
playlist are set, and the page says what the watcher makes of them; a wrong password is
refused; a form posted without its token is refused. The screenshots it takes are the README's
(EPD_WEB_SCREENSHOTS names their folder; tests/web/update_screenshots.sh puts them in
docs/web/)."""

import os
import pathlib
import shutil
import tempfile
import time

import pytest

from conftest import Watcher, Web, set_password, wait_for

webdriver = pytest.importorskip("selenium.webdriver", reason="python3-selenium is not installed")
from selenium.webdriver.chrome.options import Options  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

CHROMIUM = os.environ.get("EPD_TEST_CHROMIUM") or shutil.which("chromium")
CHROMEDRIVER = os.environ.get("EPD_TEST_CHROMEDRIVER") or shutil.which("chromedriver")
SHOTS = pathlib.Path(os.environ.get("EPD_WEB_SCREENSHOTS", tempfile.gettempdir()))
# The panel's rules, slow enough that the page shows it waiting between two refreshes: 24 s
# between them on a clock 4 times as fast as real time, 6 s.
TIME_RATE = "4"
MIN_INTERVAL = "24"

# A picture's pixels as the page holds them, drawn on a canvas (both are of the page's own
# origin, so the canvas may be read): a digest the test compares.
PIXELS_JS = """
const img = document.querySelector(arguments[0]);
if (!img || !img.complete || img.naturalWidth === 0) { return null; }
const canvas = document.createElement('canvas');
canvas.width = img.naturalWidth;
canvas.height = img.naturalHeight;
const context = canvas.getContext('2d');
context.drawImage(img, 0, 0);
const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
let hash = 0;
for (let i = 0; i < data.length; i++) { hash = (hash * 31 + data[i]) | 0; }
return `${canvas.width}x${canvas.height}:${hash}`;
"""


@pytest.fixture
def browser():
    if not CHROMIUM or not CHROMEDRIVER:
        pytest.skip("chromium and chromium-driver are not installed (scripts/deps.sh installs them)")
    options = Options()
    options.binary_location = CHROMIUM
    profile = tempfile.mkdtemp(prefix="epdkit-chromium-")
    for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", f"--user-data-dir={profile}", "--window-size=1200,1500",
                     "--lang=en-GB"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_page_load_timeout(30)
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


def shot(driver, name):
    SHOTS.mkdir(parents=True, exist_ok=True)
    driver.save_screenshot(str(SHOTS / name))


def text_of(driver, selector):
    return driver.find_element(By.CSS_SELECTOR, selector).text


def photo(tmp_path):
    from conftest import photo_jpeg
    path = tmp_path / "photo.jpg"
    path.write_bytes(photo_jpeg(800, 600))
    return path


def test_a_picture_and_a_text_go_from_preview_to_the_panel(browser, tmp_path):
    # As the service runs it, following the schedule of the watched folder.
    watcher = Watcher(tmp_path, time_rate=TIME_RATE,
                      options=("--min-interval", MIN_INTERVAL,
                               "--schedule", str(tmp_path / "inbox" / "schedule.json")))
    web = Web(watcher)
    try:
        browser.get(web.url)
        wait_for(lambda: text_of(browser, "#when"), what="the panel's state on the page")
        # A picture: chosen, previewed by the server, sent.
        browser.find_element(By.ID, "picture-file").send_keys(str(photo(tmp_path)))
        browser.find_element(By.CSS_SELECTOR, "#picture-form select[name=fit]").send_keys("fill")
        browser.find_element(By.CSS_SELECTOR, "#picture-form button[type=submit]").click()
        wait_for(lambda: "800 x 600 filling the panel" in text_of(browser, "#picture .summary"),
                 what="the picture's preview")
        preview = wait_for(lambda: browser.execute_script(PIXELS_JS, "#picture .preview img"),
                           what="the preview's pixels")
        assert preview.startswith("200x200:")
        browser.find_element(By.CSS_SELECTOR, "#picture .send").click()
        # The page's picture of the panel changes once the watcher shows it, to the preview.
        wait_for(lambda: browser.execute_script(PIXELS_JS, "#shown") == preview,
                 what="the panel's picture on the page to be the preview")
        wait_for(lambda: text_of(browser, "#when").startswith("Shown at"), what="'Shown at'")

        # A text, sent while the rules make the panel wait.
        browser.find_element(By.CSS_SELECTOR, "#text-form textarea").send_keys(
            "Back at 14:30\nThe key is under the mat")
        browser.find_element(By.CSS_SELECTOR, "#text-form select[name=colour]").send_keys("red")
        browser.find_element(By.CSS_SELECTOR, "#text-form button[type=submit]").click()
        wait_for(lambda: "lines at" in text_of(browser, "#text .summary"), what="the text's preview")
        text_preview = browser.execute_script(PIXELS_JS, "#text .preview img")
        browser.find_element(By.CSS_SELECTOR, "#text .send").click()
        wait_for(lambda: "Waiting: the panel may refresh again at" in text_of(browser, "#when"),
                 what="the page to say when the panel may refresh")
        shot(browser, "page.png")
        wait_for(lambda: browser.execute_script(PIXELS_JS, "#shown") == text_preview, seconds=30,
                 what="the text on the panel's picture")
        assert len(watcher.refreshes()) == 2
        wait_for(lambda: len(browser.find_elements(By.CSS_SELECTOR, "#history-list li")) == 2,
                 what="both pictures in the history")
        browser.set_window_size(400, 900)
        browser.execute_script("window.scrollTo(0, 0)")
        shot(browser, "phone.png")
    finally:
        assert web.stop() == 0
        watcher.stop()


def test_a_wrong_password_is_refused_and_the_right_one_opens_the_page(browser, tmp_path):
    watcher = Watcher(tmp_path)
    web = Web(watcher, "--password-file", str(set_password(tmp_path, "correct horse battery")))
    try:
        browser.get(web.url)
        field = wait_for(lambda: browser.find_element(By.CSS_SELECTOR, "#login input").is_displayed()
                         and browser.find_element(By.CSS_SELECTOR, "#login input"),
                         what="the sign-in form")
        assert not browser.find_element(By.ID, "app").is_displayed()
        field.send_keys("not the password")
        browser.find_element(By.CSS_SELECTOR, "#login button").click()
        wait_for(lambda: text_of(browser, "#login .message") == "Wrong password",
                 what="the refusal")
        browser.set_window_size(600, 400)
        shot(browser, "login.png")
        assert not browser.find_element(By.ID, "app").is_displayed()
        time.sleep(1.1)  # the wait after one wrong password
        field.clear()
        field.send_keys("correct horse battery")
        browser.find_element(By.CSS_SELECTOR, "#login button").click()
        wait_for(lambda: browser.find_element(By.ID, "app").is_displayed(), what="the page")
        wait_for(lambda: text_of(browser, "#when"), what="the panel's state")
    finally:
        assert web.stop() == 0
        watcher.stop()


def test_a_form_posted_without_its_token_is_refused(browser, tmp_path):
    watcher = Watcher(tmp_path)
    web = Web(watcher)
    try:
        browser.get(web.url)
        wait_for(lambda: text_of(browser, "#when"), what="the page")
        # From the page itself, with its cookie: a POST without the token, as a form of
        # another site would make it.
        status = browser.execute_async_script("""
            const done = arguments[arguments.length - 1];
            fetch('/api/history/show', {method: 'POST', body: 'id=x', credentials: 'same-origin',
                  headers: {'Content-Type': 'application/x-www-form-urlencoded'}})
                .then((r) => r.json().then((j) => done([r.status, j.error])));
        """)
        assert status[0] == 403 and "token" in status[1]
        assert not (watcher.inbox / "panel.png").exists()
    finally:
        assert web.stop() == 0
        watcher.stop()


def test_quiet_hours_and_a_playlist_are_set_and_the_page_says_what_waits(browser, tmp_path,
                                                                          monkeypatch):
    monkeypatch.setenv("TZ", "UTC")  # the watcher's clock, for the quiet hours around now
    watcher = Watcher(tmp_path, options=("--schedule", str(tmp_path / "inbox" / "schedule.json")))
    web = Web(watcher)
    try:
        browser.get(web.url)
        wait_for(lambda: text_of(browser, "#when"), what="the page")
        minute = time.gmtime().tm_hour * 60 + time.gmtime().tm_min
        browser.execute_script(
            "const f = document.querySelector('#quiet-form');"
            "f.elements.from.value = arguments[0]; f.elements.to.value = arguments[1];",
            f"{(minute - 60) % 1440 // 60:02d}:{(minute - 60) % 60:02d}",
            f"{(minute + 60) % 1440 // 60:02d}:{(minute + 60) % 60:02d}")
        browser.find_element(By.CSS_SELECTOR, "#quiet-form button[type=submit]").click()
        wait_for(lambda: browser.find_elements(By.CSS_SELECTOR, "#quiet-spans li"),
                 what="the quiet hours on the page")
        wait_for(lambda: "Quiet hours until" in text_of(browser, "#schedule-now"),
                 what="the page to say the quiet hours hold")

        # A text into the playlist, a picture every 3 minutes.
        browser.find_element(By.CSS_SELECTOR, "#text-form textarea").send_keys("Lunch at 12:30")
        browser.find_element(By.CSS_SELECTOR, "#text-form button[type=submit]").click()
        wait_for(lambda: "lines at" in text_of(browser, "#text .summary"), what="the preview")
        text_preview = browser.execute_script(PIXELS_JS, "#text .preview img")
        browser.find_element(By.CSS_SELECTOR, "#text .add").click()
        wait_for(lambda: "Lunch at 12:30" in text_of(browser, "#playlist-items"),
                 what="the text in the playlist")
        every = browser.find_element(By.CSS_SELECTOR, "#playlist-form input[name=every]")
        assert every.get_attribute("min") == "3"
        every.clear()
        every.send_keys("3")
        browser.find_element(By.CSS_SELECTOR, "#playlist-form button[type=submit]").click()
        wait_for(lambda: "Saved" in text_of(browser, "#schedule .message"), what="the playlist")

        # A picture sent now waits for the quiet hours to end, and the page says so.
        browser.find_element(By.ID, "picture-file").send_keys(str(photo(tmp_path)))
        browser.find_element(By.CSS_SELECTOR, "#picture-form button[type=submit]").click()
        wait_for(lambda: "800 x 600" in text_of(browser, "#picture .summary"), what="the preview")
        browser.find_element(By.CSS_SELECTOR, "#picture .send").click()
        wait_for(lambda: "Waiting for the quiet hours to end" in text_of(browser, "#when"),
                 what="the page to say the picture waits for the quiet hours")
        assert "Playlist of 1" in text_of(browser, "#schedule-now")
        browser.execute_script("document.querySelector('#schedule').scrollIntoView()")
        shot(browser, "schedule.png")
        assert watcher.refreshes() == []

        # Quiet hours off: the picture, then the playlist's text.
        browser.find_element(By.CSS_SELECTOR, "#quiet-form input[name=on]").click()
        wait_for(lambda: len(watcher.refreshes()) >= 2, what="the picture and the playlist")
        wait_for(lambda: browser.execute_script(PIXELS_JS, "#shown") == text_preview,
                 what="the playlist's text on the page's picture of the panel")
        wait_for(lambda: "showing 1 (Lunch at 12:30)" in text_of(browser, "#schedule-now"),
                 what="the page to say the playlist shows it")
    finally:
        assert web.stop() == 0
        watcher.stop()
