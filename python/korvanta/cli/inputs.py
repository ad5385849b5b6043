"""Reading the texts that commands work on: an argument, standard input or files.

Every text is read as UTF-8 and a byte sequence that is not UTF-8 becomes U+FFFD (one per
maximal ill-formed subsequence, as Python's "replace" decoding cuts them), wherever the text
comes from: an argument, standard input or a file.
"""

from __future__ import annotations

import re
import sys

from korvanta.cli.errors import CommandError


_SURROGATE = re.compile("[\ud800-\udfff]")


def text_argument(text: str) -> str:
    """A command-line argument as text. The interpreter keeps argument bytes that are not
    UTF-8 as lone surrogates, which no service accepts; they become U+FFFD as in files."""
    try:
        text.encode("utf-8")
        return text
    except UnicodeEncodeError:
        pass
    try:
        return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    except UnicodeEncodeError:  # a surrogate that stands for no byte
        return _SURROGATE.sub("\ufffd", text)


def read_text_argument(text: str) -> str:
    """The text itself, or standard input for "-"."""
    if text != "-":
        return text_argument(text)
    if sys.stdin is None:
        raise CommandError("no standard input to read the text from")
    return sys.stdin.buffer.read().decode("utf-8", "replace")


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
