"""The argument parser of every command: usage errors as one line."""

from __future__ import annotations

import argparse
from typing import Any, NoReturn, TypeAlias


class CommandParser(argparse.ArgumentParser):
    """Reports a usage error as one line, the problem and where to find help, with status 2."""

    def error(self, message: str) -> NoReturn:
        self.exit(2, f"{self.prog}: error: {message} (see {self.prog} --help)\n")


# What each command module adds its parser to.
Commands: TypeAlias = "argparse._SubParsersAction[CommandParser]"


class QueryParser(CommandParser):
    """A parser whose text argument may start with "-": a must-not clause (``-hostel``) is a
    query, not an unknown option. Only single-dash words it does not know are read so; a
    mistyped ``--option`` is still a usage error."""

    def _parse_optional(self, arg_string: str) -> Any:
        result = super()._parse_optional(arg_string)
        # Interpreters differ in the shape: one tuple, or a list of them (newer ones); an
        # option of this parser has an action in the first place, an unknown one None.
        first = result[0] if isinstance(result, list) and len(result) == 1 else result
        if isinstance(first, tuple) and first[0] is None and not arg_string.startswith("--"):
            return None
        return result
