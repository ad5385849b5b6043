"""The command blocks of README.md and docs/*.md run as written.

Every ```sh (or bash, shell) block runs with bash -euo pipefail from the root of a scratch copy
of the source tree (so that files a recipe writes land there), with the set-up's environment
active: .venv/bin first on PATH, as `source .venv/bin/activate` leaves it. A block that is not
meant to run here says so on the line before it:

    <!-- illustration: why -->   never run (a cluster, an install into /usr/local, the test
                                 command itself)
    <!-- recipe: spark -->       run only where Spark recipes are asked for: with
                                 KORVANTA_SPARK_RECIPES=1 besides the others, with =only alone
                                 (the spark-recipes stage of the test command)

A page with a block to run says which interpreter or environment is meant before its first
command block.
"""

import os
import pathlib
import re
import shutil
import subprocess
import textwrap

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
SHELLS = {"sh", "bash", "shell"}
FENCE = re.compile(r"^(?P<indent> *)```(?P<language>[\w-]*)[^\n]*\n(?P<body>.*?)^(?P=indent)```", re.S | re.M)
NEVER_RUN = ("scripts/run-tests.sh", "fuzz/run.sh")
MARKER = re.compile(r"<!--\s*(illustration|recipe:\s*spark)\b[^>]*-->\s*$")


def command_blocks(page):
    """(line, kind, text) of each shell block; kind is "run", "spark" or "illustration"."""
    text = page.read_text(encoding="utf-8")
    for match in FENCE.finditer(text):
        if match.group("language") not in SHELLS:
            continue
        before = text[:match.start()].rstrip("\n").rsplit("\n", 1)[-1].strip()
        marker = MARKER.search(before)
        kind = "run" if marker is None else "illustration" if marker.group(1) == "illustration" else "spark"
        yield text[:match.start()].count("\n") + 1, kind, textwrap.dedent(match.group("body")), match.start()


BLOCKS = [(page, line, kind, body) for page in PAGES for line, kind, body, _ in command_blocks(page)]


@pytest.fixture(scope="module")
def scratch_tree(tmp_path_factory):
    """The tracked and new files of the source tree, with the set-up's .venv linked in."""
    tree = tmp_path_factory.mktemp("clone")
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=ROOT,
                            capture_output=True, check=True).stdout.decode().split("\0")
    for name in filter(None, listed):
        source = ROOT / name
        if source.is_file():
            target = tree / name
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target)
    (tree / ".venv").symlink_to(ROOT / ".venv")
    return tree


def activated(tree):
    environment = dict(os.environ)
    environment.pop("PYTHONPATH", None)
    environment["VIRTUAL_ENV"] = str(tree / ".venv")
    environment["PATH"] = f"{tree / '.venv' / 'bin'}{os.pathsep}{environment.get('PATH', '')}"
    return environment


@pytest.mark.parametrize("page, line, kind, body",
                         [pytest.param(*block, id=f"{block[0].relative_to(ROOT)}:{block[1]}") for block in BLOCKS])
def test_each_command_block_runs_as_written(scratch_tree, page, line, kind, body):
    if kind == "illustration":
        pytest.skip("marked as an illustration")
    spark_recipes = os.environ.get("KORVANTA_SPARK_RECIPES", "")
    if kind == "spark" and spark_recipes not in ("1", "only"):
        pytest.skip("a Spark recipe: run with KORVANTA_SPARK_RECIPES=1")
    if kind != "spark" and spark_recipes == "only":
        pytest.skip("not a Spark recipe")
    # The test command and the fuzzers cannot run inside the test command: such a block fails
    # at once, asking for its marker, instead of starting them.
    for command in NEVER_RUN:
        assert command not in body, f"{page.relative_to(ROOT)}:{line} runs {command}: mark it <!-- illustration -->"
    completed = subprocess.run(["bash", "-euo", "pipefail", "-c", body], cwd=scratch_tree, env=activated(scratch_tree),
                               capture_output=True, timeout=900)
    assert completed.returncode == 0, (
        f"{page.relative_to(ROOT)}:{line} exited with {completed.returncode}\n"
        f"{completed.stdout.decode(errors='replace')[-2000:]}\n{completed.stderr.decode(errors='replace')[-2000:]}")


@pytest.mark.parametrize("page", [page for page in PAGES if any(kind != "illustration"
                                                                 for _, kind, _, _ in command_blocks(page))],
                         ids=lambda page: str(page.relative_to(ROOT)))
def test_a_page_says_which_environment_its_commands_need_before_the_first(page):
    first = min(start for _, kind, _, start in command_blocks(page) if kind != "illustration")
    prose = page.read_text(encoding="utf-8")[:first]
    assert re.search(r"\.venv|activate", prose), \
        f"{page.relative_to(ROOT)}: no word on the environment (.venv, activate) before its first command"
