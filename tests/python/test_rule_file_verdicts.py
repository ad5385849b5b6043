"""Every tool that loads rule files gives the same verdict on the same faulty file: refused at
the same location with the same message, or warned of the same validation errors.

Each tool's own rendering (the command line's ``FILE:LINE: error: ...``, SQLite's
``korvanta_match: ...``, Python's exceptions and warnings) is read back into one form,
``error FILE:LINE:COLUMN message`` or ``warning N validation errors``, and compared with what
the library's loader says."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import warnings
from pathlib import Path

import pytest

from _korvanta import EnglishAnalyzer, query

from korvanta import sqlite as korvanta_sqlite
from korvanta.rule_files import RuleValidationWarning, load_rule_set, validation_warning
from korvanta.settings import QueryAnalysisSettings

MULTIPLY_DEPTH = 30


def write(path: Path, content: str | bytes) -> Path:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content.encode() if isinstance(content, str) else content)
    return path


def make_faults(root: Path) -> dict[str, Path]:
    """One rule file per fault, under ``root``."""
    write(root / "good.rules", "tv => television;\n")
    faults = {
        "latin1": write(root / "latin1.rules", "tv => television;\n".encode() + "café => coffee;\n".encode("latin-1")),
        "cycle": write(root / "cycle.rules", "alpha -> beta; beta -> gamma; gamma -> alpha"),
        "missing": root / "missing.rules",
        "directory": root / "directory.rules",
        "fifo": root / "fifo.rules",
        "broken include two deep": write(root / "deep" / "top.rules", "tv => television;\ninclude mid.rules;\n"),
        "includes that multiply": root / "dia" / "dia0.rules",
    }
    (root / "directory.rules").mkdir()
    os.mkfifo(root / "fifo.rules")
    write(root / "deep" / "mid.rules", "m -> n;\n\n  include \"absent/leaf.rules\";\n")
    for level in range(MULTIPLY_DEPTH):
        include = f'include "dia{level + 1}.rules"'
        write(root / "dia" / f"dia{level}.rules", f"d{level} -> x;\n{include};\n{include};\n")
    write(root / "dia" / f"dia{MULTIPLY_DEPTH}.rules", "leaf -> x;\n")
    return faults


# --- Reading each rendering back into one form ------------------------------------------------

_DESCRIBED = re.compile(r"(?P<file>/[^:\n]*):(?P<line>\d+)(?::(?P<column>\d+))?: (?P<message>.*)", re.S)
_COMMAND_LINE = re.compile(r"(?P<file>/[^:\n]*?)(?::(?P<line>\d+)(?::(?P<column>\d+))?)?: error: "
                           r"(?:INVALID_UTF8: )?(?P<message>.*)")
_WARNING = re.compile(r"the rules have (\d+) validation errors?")


def from_description(text: str) -> str:
    """The library's one-line form: ``FILE:LINE[:COLUMN]: message``, or the message alone."""
    found = _DESCRIBED.fullmatch(text)
    if found is None:
        return f"error {text}"
    column = f":{found['column']}" if found["column"] else ""
    return f"error {found['file']}:{found['line']}{column} {found['message']}"


def from_command_line(status: int, stderr: str) -> str:
    lines = stderr.strip().splitlines()
    if status == 2:
        assert len(lines) == 1, stderr
        found = _COMMAND_LINE.fullmatch(lines[0])
        assert found is not None, stderr
        if found["line"] is None:  # a file that could not be opened names itself in the message
            return f"error {found['message']}"
        column = f":{found['column']}" if found["column"] else ""
        return f"error {found['file']}:{found['line']}{column} {found['message']}"
    return from_warnings(lines)


def from_warnings(texts: list[str]) -> str:
    counts = [int(found[1]) for text in texts if (found := _WARNING.search(text))]
    assert len(counts) <= 1, texts
    return f"warning {counts[0] if counts else 0} validation errors"


# --- The tools --------------------------------------------------------------------------------

def korvanta(*arguments: str, cwd: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, "-m", "korvanta", *arguments], cwd=cwd, capture_output=True,
                          text=True, timeout=120)


def by_query(rules: Path, place: Path) -> str:
    done = korvanta("query", "--rules", str(rules), "tv", cwd=place)
    return from_command_line(done.returncode, done.stderr)


def by_search(rules: Path, place: Path) -> str:
    done = korvanta("search", str(place / "index.db"), "tv", "--rules", str(rules), cwd=place)
    return from_command_line(done.returncode, done.stderr)


def by_rules_diff(rules: Path, place: Path) -> str:
    done = korvanta("rules", "diff", str(rules), str(place.parent / "good.rules"), "--queries",
                    str(place / "queries.txt"), cwd=place)
    return from_command_line(done.returncode, done.stderr)


def by_sqlite_shell(rules: Path, place: Path) -> str:
    quoted = "'" + str(rules).replace("'", "''") + "'"
    script = (f".load {korvanta_sqlite.extension_path()}\n"
              f"SELECT korvanta_match('tv', {quoted}) IS NOT NULL, korvanta_rules_warning({quoted});\n")
    done = subprocess.run(["sqlite3", "-bail", ":memory:"], input=script, capture_output=True, text=True,
                          timeout=120, cwd=place)
    if done.returncode != 0:
        found = re.search(r"korvanta_match: (.*)", done.stderr)
        assert found is not None, done.stderr
        return from_description(found[1].strip())
    return from_warnings(done.stdout.splitlines())


def by_settings(rules: Path, place: Path) -> str:
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            QueryAnalysisSettings(rule_file=str(rules)).build()
        except (query.InvalidRewriteError, query.RewriteFileError) as error:
            return from_description(error.description)
    return from_warnings([str(warning.message) for warning in caught if warning.category is RuleValidationWarning])


def by_spark(rules: Path, place: Path) -> str:
    from korvanta import spark  # noqa: PLC0415 (pyspark is optional)
    session = spark_session()
    frame = session.createDataFrame([("tv",)], "query string")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            spark.analyze_queries(frame, "query", QueryAnalysisSettings(rule_file=str(rules))).collect()
        except (query.InvalidRewriteError, query.RewriteFileError) as error:
            return from_description(error.description)
    # Spark names each validation error in a warning of its own.
    errors = sum(warning.category is RuleValidationWarning and ": error: " in str(warning.message)
                 for warning in caught)
    return f"warning {errors} validation errors"


_SPARK = []


def spark_session():
    if not _SPARK:
        pyspark_sql = pytest.importorskip("pyspark.sql")
        os.environ["PYSPARK_PYTHON"] = sys.executable
        _SPARK.append(pyspark_sql.SparkSession.builder.master("local[1]").appName("korvanta-verdicts")
                      .config("spark.ui.enabled", "false").getOrCreate())
    return _SPARK[0]


TOOLS = [
    pytest.param(by_query, id="korvanta query"),
    pytest.param(by_search, id="korvanta search"),
    pytest.param(by_rules_diff, id="korvanta rules diff"),
    pytest.param(by_sqlite_shell, id="korvanta_match in sqlite3",
                 marks=pytest.mark.skipif(shutil.which("sqlite3") is None, reason="no sqlite3 shell")),
    pytest.param(by_settings, id="settings.build"),
    pytest.param(by_spark, id="spark analyze_queries", marks=pytest.mark.spark),
]


def expected_verdict(rules: Path) -> str:
    """What the library says of the file: its load error, or its validation warning."""
    try:
        loaded = load_rule_set(rules)
    except (query.InvalidRewriteError, query.RewriteFileError) as error:
        return from_description(error.description)
    found = _WARNING.search(validation_warning(loaded.rules, EnglishAnalyzer()))
    return f"warning {found[1] if found else 0} validation errors"


@pytest.fixture(scope="module")
def faults(tmp_path_factory):
    root = tmp_path_factory.mktemp("faults")
    found = make_faults(root)
    # The tools run in a directory of their own, so that every path they print is absolute.
    place = root / "elsewhere"
    place.mkdir()
    write(place / "docs.txt", "a tv on the wall\nthe television\n")
    write(place / "queries.txt", "tv\n")
    done = korvanta("index", str(place / "index.db"), str(place / "docs.txt"), cwd=place)
    assert done.returncode == 0, done.stderr
    yield found, place
    for session in _SPARK:
        session.stop()
    _SPARK.clear()


def test_the_library_verdicts(faults):
    """The verdicts the tools are held to, spelled out once."""
    files, _ = faults
    root = files["latin1"].parent
    assert {fault: expected_verdict(path).replace(str(root), "DIR") for fault, path in files.items()} == {
        "latin1": "error DIR/latin1.rules:2:4 rule file is not UTF-8: ill-formed byte sequence from byte 0xe9",
        "cycle": "warning 1 validation errors",
        "missing": "error failed to open rewrite file: DIR/missing.rules (No such file or directory)",
        "directory": "error failed to open rewrite file: DIR/directory.rules (Is a directory)",
        "fifo": "error failed to open rewrite file: DIR/fifo.rules (not a regular file)",
        "broken include two deep": "error DIR/deep/mid.rules:3 failed to open rewrite file: "
                                   "DIR/deep/absent/leaf.rules (No such file or directory)",
        "includes that multiply": "error DIR/dia/dia28.rules:3 rule load limit reached: more than 10000 files, "
                                  "counting each inclusion (max_files)",
    }


@pytest.mark.parametrize("tool", TOOLS)
@pytest.mark.parametrize("fault", ["latin1", "cycle", "missing", "directory", "fifo", "broken include two deep",
                                   "includes that multiply"])
def test_every_tool_gives_the_library_verdict(faults, tool, fault):
    files, place = faults
    assert tool(files[fault], place) == expected_verdict(files[fault])
