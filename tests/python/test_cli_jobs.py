"""`korvanta terms --jobs N`: several worker processes print exactly what one process prints."""

import json
import pathlib
import random
import shutil
import subprocess
import sys

import pytest

from korvanta import plain
from korvanta.settings import AnalyzerSettings, TermExtractionSettings

KORVANTA = shutil.which("korvanta", path=str(pathlib.Path(sys.executable).parent))
WORDS = ["The", "Cats'", "running", "shoes", "NYC", "café", "naïve", "Straße", "ＡＢＣ", "foo:bar", "U.S.A.",
         "don't", "3.14", "42", "東京", "🙂", "über", "a", "of", "news", "x" * 300]


def run(*arguments, stdin=None):
    completed = subprocess.run([KORVANTA, *arguments], input=stdin, capture_output=True, timeout=300)
    assert completed.returncode == 0, completed.stderr.decode(errors="replace")
    return completed.stdout


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """Five files, 4,000 lines in all, of very different lengths (so that chunks finish out of
    order), with empty lines, one file without a final line feed and one with a byte that is
    not UTF-8."""
    directory = tmp_path_factory.mktemp("corpus")
    rng = random.Random(1215)
    paths = []
    for index in range(5):
        lines = [" ".join(rng.choice(WORDS) for _ in range(rng.choice([0, 1, 3, 20, 200]))) for _ in range(800)]
        data = "\n".join(lines).encode() + (b"" if index == 2 else b"\n")
        if index == 3:
            data = b"caf\xe9 bytes\n" + data
        path = directory / f"part-{index}.txt"
        path.write_bytes(data)
        paths.append(str(path))
    return paths


@pytest.mark.parametrize("flags", [
    [],
    ["--json"],
    ["--per-file", "--ascii-folding", "--min-term-length", "3"],
    ["--no-keep-numeric-terms", "--character-policy", "ALPHABETIC", "--no-stemming"],
])
def test_more_jobs_print_the_same_bytes_in_input_order(corpus, flags):
    one = run("terms", *flags, "--jobs", "1", *corpus)
    assert one  # something to compare
    for jobs in ("2", "3"):
        assert run("terms", *flags, "--jobs", jobs, *corpus) == one, f"--jobs {jobs} {flags}"


def test_the_output_is_each_lines_terms(corpus):
    printed = run("terms", "--jobs", "2", *corpus).decode().split("\n")[:-1]
    settings = TermExtractionSettings(AnalyzerSettings())
    expected = []
    for path in corpus:
        text = pathlib.Path(path).read_bytes().decode("utf-8", "replace")
        lines = text.split("\n")
        if lines[-1] == "":
            lines.pop()
        expected += [" ".join(plain.extract(settings, line)) for line in lines]
    assert len(expected) >= 4000
    assert printed == expected


def test_standard_input_with_jobs(corpus):
    data = pathlib.Path(corpus[0]).read_bytes()
    assert run("terms", "--jobs", "2", stdin=data) == run("terms", stdin=data) == run("terms", corpus[0])


@pytest.mark.parametrize("value", ["0", "-1", "two", "257", "1000000000"])
def test_a_job_count_below_one_or_above_the_limit_is_a_usage_error(value):
    completed = subprocess.run([KORVANTA, "terms", "--jobs", value], input=b"x", capture_output=True, timeout=60)
    assert completed.returncode == 2
    assert completed.stdout == b""
    assert completed.stderr.decode().startswith(
        f"korvanta terms: error: argument --jobs: must be a whole number from 1 to 256, not '{value}'")


@pytest.mark.parametrize("final_line_feed", [True, False])
def test_json_line_numbers_run_on_across_blocks(tmp_path, final_line_feed):
    # Three megabytes: several blocks of a megabyte, read ahead from a file and one at a time
    # from a pipe, each numbering its lines from where the block before it ended.
    rng = random.Random(1217)
    lines = [" ".join(rng.choice(WORDS) for _ in range(rng.choice([0, 2, 10, 30]))) for _ in range(30000)]
    lines[-1] = "last line"  # an empty one would leave a final line feed
    path = tmp_path / "lines.txt"
    path.write_bytes("\n".join(lines).encode() + (b"\n" if final_line_feed else b""))
    from_file = run("terms", "--json", str(path))
    assert run("terms", "--json", "--jobs", "2", str(path)) == from_file
    records = [json.loads(line) for line in from_file.decode().splitlines()]
    assert [record["line"] for record in records] == list(range(1, len(lines) + 1))
    settings = TermExtractionSettings(AnalyzerSettings())
    for number in (1, 9999, 20000, len(lines)):
        assert records[number - 1]["terms"] == plain.extract(settings, lines[number - 1])
    from_pipe = run("terms", "--json", "-", stdin=path.read_bytes()).decode().splitlines()
    assert [json.loads(line)["line"] for line in from_pipe] == list(range(1, len(lines) + 1))
