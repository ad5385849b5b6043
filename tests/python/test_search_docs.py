"""The commands shown in docs/search.md give the output shown there."""

import pathlib
import shlex
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
KORVANTA = shutil.which("korvanta", path=str(pathlib.Path(sys.executable).parent))


def shown_runs(text):
    """(command, output lines) of each ```text block that starts with "$ korvanta"."""
    runs = []
    for block in text.split("```text\n")[1:]:
        lines = block.split("```")[0].splitlines()
        if lines and lines[0].startswith("$ korvanta "):
            runs.append((shlex.split(lines[0][2:]), lines[1:]))
    return runs


def matches(shown, actual):
    """Whether the lines agree, a shown "..." standing for any lines."""
    if not shown:
        return not actual
    if shown[0] == "...":
        return any(matches(shown[1:], actual[start:]) for start in range(len(actual) + 1))
    return bool(actual) and shown[0] == actual[0] and matches(shown[1:], actual[1:])


def test_the_documented_commands_give_the_documented_output(tmp_path):
    text = (ROOT / "docs" / "search.md").read_text()
    shutil.copytree(ROOT / "examples" / "corpus", tmp_path / "examples" / "corpus")
    # The index command of the "Commands" section makes the index the examples search.
    index = next(line for line in text.splitlines() if line.startswith("korvanta index hotels.db"))
    made = subprocess.run([KORVANTA, *shlex.split(index, comments=True)[1:]], cwd=tmp_path, capture_output=True,
                          text=True, timeout=300)
    assert made.returncode == 0, made.stderr
    runs = shown_runs(text)
    assert [command[:2] for command, _ in runs] == [["korvanta", "search"], ["korvanta", "rules"]]
    for command, shown in runs:
        result = subprocess.run([KORVANTA, *command[1:]], cwd=tmp_path, capture_output=True, text=True, timeout=300)
        assert result.stderr == ""
        assert matches(shown, result.stdout.splitlines()), (command, result.stdout)
