"""`korvanta terms` reads and writes as it goes: the first lines of a pipe that stays open are
answered before it closes, an input of many blocks (lines and ill-formed bytes cut at block
boundaries) prints what the per-line operation gives, on any number of jobs and whatever
PYTHONUNBUFFERED says."""

import os
import pathlib
import random
import select
import shutil
import subprocess
import sys
import time

import pytest

from korvanta import plain
from korvanta.cli.terms import BLOCK_SIZE
from korvanta.settings import AnalyzerSettings, TermExtractionSettings

KORVANTA = shutil.which("korvanta", path=str(pathlib.Path(sys.executable).parent))
WORDS = ["The", "Cats'", "running", "shoes", "café", "Straße", "ＡＢＣ", "東京", "🙂", "42", "a", "of", "x" * 50]
ILL_FORMED = [b"\xff", b"\xc3", b"\xed\xa0\x80", b"\xe9", b"\xf0\x9f\x98"]


def read_line_within(stream, seconds):
    """One line from the pipe, or None when none came within the time."""
    deadline = time.monotonic() + seconds
    data = b""
    while not data.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([stream], [], [], remaining)[0]:
            return None
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            return None
        data += chunk
    return data


@pytest.mark.parametrize("flags", [[], ["--json"], ["--jobs", "2"]])
def test_the_first_lines_of_an_open_pipe_are_answered_before_it_closes(flags):
    process = subprocess.Popen([KORVANTA, "terms", *flags], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    try:
        process.stdin.write(b"The cats are running\n")
        process.stdin.flush()
        first = read_line_within(process.stdout, 60)
        assert first is not None, "no output while the input was still open"
        assert b"cat" in first and b"run" in first
        process.stdin.write(b"shoes\n")
        process.stdin.flush()
        second = read_line_within(process.stdout, 60)
        assert second is not None and b"shoe" in second
    finally:
        process.stdin.close()
        rest = process.stdout.read()
        process.wait(timeout=60)
    assert process.returncode == 0, process.stderr.read()
    assert rest == b""


@pytest.fixture(scope="module")
def large_input():
    """About three blocks of one-line documents, with long lines and ill-formed bytes, so
    that lines and ill-formed sequences meet block boundaries."""
    rng = random.Random(1931)
    parts = []
    size = 0
    while size < 3 * BLOCK_SIZE + 1000:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.choice([0, 1, 5, 30, 3000]))).encode()
        if rng.random() < 0.05:
            at = rng.randint(0, len(line))
            line = line[:at] + rng.choice(ILL_FORMED) + line[at:]
        parts.append(line)
        size += len(line) + 1
    return b"\n".join(parts)  # no final line feed: the last line is a document all the same


def expected_lines(data, settings):
    lines = data.decode("utf-8", "replace").split("\n")
    if lines[-1] == "":
        lines.pop()
    return "".join(" ".join(plain.extract(settings, line)) + "\n" for line in lines).encode()


@pytest.mark.parametrize("unbuffered", ["", "1"])
def test_a_large_input_prints_each_lines_terms_on_any_number_of_jobs(tmp_path, large_input, unbuffered):
    path = tmp_path / "large.txt"
    path.write_bytes(large_input)
    expected = expected_lines(large_input, TermExtractionSettings(AnalyzerSettings()))
    environment = dict(os.environ, PYTHONUNBUFFERED=unbuffered)
    for jobs in ("1", "2", "7"):
        for source in ({"args": [str(path)]}, {"args": [], "input": large_input}):
            completed = subprocess.run([KORVANTA, "terms", "--jobs", jobs, *source["args"]],
                                       input=source.get("input"), capture_output=True, env=environment, timeout=300)
            assert completed.returncode == 0, completed.stderr
            assert completed.stdout == expected, f"--jobs {jobs} {'file' if source['args'] else 'stdin'}"
