"""The argument parser of every command: usage errors as one line."""

from __future__ import annotations

import argparse
from typing import NoReturn, TypeAlias


class CommandParser(argparse.ArgumentParser):
    """Reports a usage error as one line, the problem and where to find help, with status 2."""

    def error(self, message: str) -> NoReturn:
        self.exit(2, f"{self.prog}: error: {message} (see {self.prog} --help)\n")


# What each command module adds its parser to.
Commands: TypeAlias = "argparse._SubParsersAction[CommandParser]"
