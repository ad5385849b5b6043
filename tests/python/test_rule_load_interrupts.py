"""A long rule load stops when asked: sqlite3_interrupt() stops a korvanta_match load, and
Ctrl-C stops a command-line tool's load. Each test first times the whole load in this process,
so that an interrupted run is shown to end well before the load would have."""

from __future__ import annotations

import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

from korvanta import sqlite as korvanta_sqlite
from korvanta.rule_files import load_rule_set


def timed_rule_file(directory: Path, rules: int) -> tuple[Path, float]:
    """A rule file within the bounds that takes a while to load, and how long it takes."""
    path = directory / "many.rules"
    path.write_text("".join(f"w{number} -> x;\n" for number in range(rules)))
    started = time.monotonic()
    load_rule_set(path)
    return path, time.monotonic() - started


@pytest.fixture(scope="module")
def long_load(tmp_path_factory) -> tuple[Path, float]:
    return timed_rule_file(tmp_path_factory.mktemp("long"), 800_000)


@pytest.fixture(scope="module")
def longer_load(tmp_path_factory) -> tuple[Path, float]:
    # Longer than the command's start-up by far, so that a signal sent a second in lands in
    # the start-up or in the load, never after it (building the analyzer from the rules comes
    # after the load and is not what this checks).
    return timed_rule_file(tmp_path_factory.mktemp("longer"), 3_000_000)


def test_sqlite_interrupt_stops_a_korvanta_match_load(long_load):
    path, load_seconds = long_load
    with korvanta_sqlite.connect(":memory:") as db:
        timer = threading.Timer(0.05, db.raw.interrupt)
        started = time.monotonic()
        timer.start()
        with pytest.raises(korvanta_sqlite.DatabaseError, match="interrupt"):
            db.execute("SELECT korvanta_match('tv', ?)", (str(path),))
        elapsed = time.monotonic() - started
        timer.join()
        assert elapsed < load_seconds / 2, (elapsed, load_seconds)
        # The connection stays usable, and the next call loads the file in full.
        assert db.execute("SELECT korvanta_match('w7', ?)", (str(path),)) == [('("=x")',)]


def test_ctrl_c_stops_a_command_line_load(longer_load, tmp_path):
    path, load_seconds = longer_load
    process = subprocess.Popen([sys.executable, "-m", "korvanta", "query", "--rules", str(path), "tv"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # Past the imports (a Ctrl-C during them is a matter of its own), into the load.
    time.sleep(1.0)
    sent = time.monotonic()
    process.send_signal(signal.SIGINT)
    _, stderr = process.communicate(timeout=120)
    after_signal = time.monotonic() - sent
    assert (process.returncode, stderr) == (130, "korvanta: error: interrupted\n")
    assert after_signal < load_seconds / 2, (after_signal, load_seconds)
