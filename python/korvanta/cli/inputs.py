"""Reading the texts that commands work on: an argument, standard input or files."""

from __future__ import annotations

import sys

from korvanta.cli.errors import CommandError


def read_text_argument(text: str) -> str:
    """The text itself, or standard input for "-"."""
    if text != "-":
        return text
    if sys.stdin is None:
        raise CommandError("no standard input to read the text from")
    return sys.stdin.read()


def read_file_text(path: str) -> str:
    """A file's text (UTF-8, ill-formed bytes replaced), or standard input for "-"."""
    if path == "-":
        if sys.stdin is None:
            raise CommandError("no standard input to read from")
        return sys.stdin.buffer.read().decode("utf-8", "replace")
    try:
        with open(path, "rb") as file:
            return file.read().decode("utf-8", "replace")
    except OSError as error:
        raise CommandError(f"cannot read {path}: {error.strerror or error}") from None
