"""The ``korvanta`` command's entry point, outside the ``korvanta`` package on purpose.

Importing the package and the command's modules takes a noticeable moment (the extension
module, ICU), and Ctrl-C in that moment would end the process with a traceback from the
imports. This module is imported first and costs next to nothing: until the command itself
runs, SIGINT prints the command's one line and exits with status 130, nothing having been
done yet; from then on it raises KeyboardInterrupt, which the command turns into the same
line after cleaning up.
"""

import os

# The signal module's C half: the module itself imports enum, a moment more to be interrupted
# in before the handler is in place. (Both are loaded at start-up; this one is already.)
import _signal  # type: ignore[import-not-found]  # (no stubs: a CPython detail)

INTERRUPTED_STATUS = 130
INTERRUPTED_LINE = b"korvanta: error: interrupted\n"


def _interrupted_while_starting(signum: int, frame: object) -> None:
    os.write(2, INTERRUPTED_LINE)
    os._exit(INTERRUPTED_STATUS)


def main() -> int:
    # Only in place of Python's own handler: a process started with SIGINT ignored (in the
    # background of a shell without job control, say) keeps ignoring it.
    starting = _signal.getsignal(_signal.SIGINT) is _signal.default_int_handler
    if starting:
        _signal.signal(_signal.SIGINT, _interrupted_while_starting)
    from korvanta.cli import interrupted, main as run

    try:
        if starting:
            # An interrupt from here on raises KeyboardInterrupt, caught below or by the command.
            _signal.signal(_signal.SIGINT, _signal.default_int_handler)
        return run()
    except KeyboardInterrupt:
        return interrupted()
