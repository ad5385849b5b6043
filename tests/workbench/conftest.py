"""A workbench server on a free loopback port over an index of examples/corpus, and a headless
Chromium (Debian's) driven by Selenium. The server is stopped when the tests end, and dies with
the test process whatever way that ends."""

from __future__ import annotations

import ctypes
import os
import pathlib
import shutil
import signal
import subprocess
import sys

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service

ROOT = pathlib.Path(__file__).resolve().parents[2]
KORVANTA = shutil.which("korvanta", path=str(pathlib.Path(sys.executable).parent))
CORPUS = "examples/corpus"
SCREENSHOTS = ROOT / "docs" / "images"

_PR_SET_PDEATHSIG = 1


def _die_with_parent() -> None:
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


@pytest.fixture(scope="session")
def server(tmp_path_factory):
    database = tmp_path_factory.mktemp("workbench") / "corpus.db"
    # Indexed from the root, so that documents are named as the judgement file names them.
    subprocess.run([KORVANTA, "index", str(database), f"{CORPUS}/hotels.txt", f"{CORPUS}/reviews.txt"], cwd=ROOT,
                   check=True, capture_output=True)
    process = subprocess.Popen(
        [KORVANTA, "serve", str(database), "--rules", f"{CORPUS}/before.rules", "--rules", f"{CORPUS}/after.rules",
         "--queries", f"{CORPUS}/queries.txt", "--judgements", f"{CORPUS}/judgements.csv", "--port", "0"],
        cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, preexec_fn=_die_with_parent)
    try:
        line = process.stdout.readline()
        assert line.startswith("korvanta workbench: http://127.0.0.1:"), (line, process.stderr.read())
        yield line.split(": ", 1)[1].strip().rstrip("/")
    finally:
        process.send_signal(signal.SIGINT)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


@pytest.fixture(scope="session")
def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1400,1000",
                     "--disable-gpu"):
        options.add_argument(argument)
    # Debian's driver beside Debian's browser: Selenium is never to fetch one of its own.
    os.environ["SE_OFFLINE"] = "true"
    service = Service(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver")
    driver = webdriver.Chrome(options=options, service=service)
    driver.implicitly_wait(0)
    try:
        yield driver
    finally:
        driver.quit()


@pytest.fixture
def screenshot(browser):
    def take(name: str) -> None:
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        # A blinking caret would make each run's picture differ.
        browser.execute_script("document.activeElement && document.activeElement.blur()")
        browser.save_screenshot(str(SCREENSHOTS / f"workbench-{name}.png"))
    return take
