"""Ctrl-C while the korvanta command is still starting (importing the package, the extension
module and the commands) gives the command's one line and status 130, never a traceback."""

import pathlib
import re
import shutil
import signal
import subprocess
import sys
import time

import pytest

KORVANTA = shutil.which("korvanta", path=str(pathlib.Path(sys.executable).parent))
INTERRUPTED = "korvanta: error: interrupted\n"


def sigint_as_a_terminal_gives_it():
    """For the child before it starts: a test run in the background of a shell inherits SIGINT
    ignored, and an interpreter started so keeps ignoring it."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)

# A child that sends itself SIGINT at the moment a given module starts to be imported, then
# starts the command as its entry point does (or as `python -m korvanta` does).
INTERRUPT_ON_IMPORT = r"""
import os, runpy, signal, sys

when, how, *arguments = sys.argv[1:]

class InterruptOnImport:
    def find_spec(self, name, path=None, target=None):
        if name == when:
            os.kill(os.getpid(), signal.SIGINT)
        return None

sys.meta_path.insert(0, InterruptOnImport())
sys.argv = ["korvanta", *arguments]
if how == "module":
    runpy.run_module("korvanta", run_name="__main__")
else:
    import _korvanta_command
    sys.exit(_korvanta_command.main())
"""


# Every command imports the same modules before it runs, so each row names another command.
@pytest.mark.parametrize("when, how, command", [
    ("korvanta", "entry point", ["terms"]),                   # the package, before any of it ran
    ("_korvanta", "entry point", ["analyze", "cats"]),        # the extension module and ICU
    ("korvanta.cli.index", "entry point", ["rules", "check", "-"]),  # one command of many
    ("korvanta.search", "entry point", ["query", "nyc"]),    # the search seam the commands share
    ("importlib.metadata", "entry point", ["--version"]),     # the version, for --version
    # python -m imports the package before any of its code runs; from the commands on, the same.
    ("korvanta.cli.search", "module", ["terms"]),
])
def test_ctrl_c_during_the_imports_is_one_line_and_status_130(when, how, command):
    child = subprocess.run([sys.executable, "-c", INTERRUPT_ON_IMPORT, when, how, *command],
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120,
                           preexec_fn=sigint_as_a_terminal_gives_it)
    assert (child.returncode, child.stderr, child.stdout) == (130, INTERRUPTED, "")


def test_the_installed_command_is_never_interrupted_into_a_traceback_of_its_own():
    # SIGINT at moments over the start: before the interpreter has set itself up the signal
    # ends it (status -2, nothing printed) or gives the interpreter's own traceback from its
    # start-up, which no program can catch; once the command's code runs it is one line and
    # 130. The command waits on standard input, so the later moments fall inside it. (How long
    # the start takes depends on the machine's load: which moments fall where varies.)
    outcomes = []
    for delay in [0.02, 0.05, 0.08, 0.12, 0.15, 0.2, 0.3, 0.5, 1.0, 2.0]:
        process = subprocess.Popen([KORVANTA, "terms"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, preexec_fn=sigint_as_a_terminal_gives_it)
        time.sleep(delay)
        process.send_signal(signal.SIGINT)
        stdout, stderr = process.communicate(timeout=120)
        outcomes.append((delay, process.returncode, stderr))
        if (process.returncode, stderr) == (130, INTERRUPTED):
            continue
        assert (process.returncode, stderr) == (-signal.SIGINT, "") or stderr.endswith("KeyboardInterrupt\n"), outcomes
        # No frame in korvanta's own files: at most the entry-point script's import of the
        # (tiny) module that takes the signal over.
        assert not re.search(r'File "[^"]*(site-packages/korvanta/[^"]*\.py|/_korvanta_command\.py)"', stderr), outcomes
    assert outcomes[-1][1:] == (130, INTERRUPTED), outcomes
