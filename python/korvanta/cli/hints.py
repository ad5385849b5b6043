"""Lint checks for rule files, beyond what the validator reports.

Each finds a slip that loads without error but means something else than it seems, or a rule
that the validator's design cannot flag. Hints never change an exit status. The hints on loaded
rules are the library's (``query.rule_hints``); those here read a file's own text, comments and
all, which the loader drops.
"""

from __future__ import annotations

import re
from collections.abc import Iterable, Sequence
from dataclasses import dataclass

from _korvanta import query

from korvanta.cli.output import display_path

_OPERATOR = re.compile("=>|~>|->")
# An include statement whose "path" is an operator and a rewrite: meant as a rule for the word.
_INCLUDE = re.compile(r'include(?:[ \t\n\v\f\r"]|$)')
_INCLUDE_WITH_OPERATOR = re.compile(r'include[ \t\n\v\f\r"]\s*(=>|~>|->)')
_BYTE_ORDER_MARK = b"\xef\xbb\xbf"


@dataclass(frozen=True)
class Hint:
    name: str
    file: str
    line: int | None
    message: str

    def location(self) -> str:
        where = display_path(self.file)
        return f"{where}:{self.line}" if self.line is not None else where


def rule_hints(rules: Sequence[query.LocatedRewrite], validation: query.RewriteValidationResult,
               analyzer: query.QueryAnalyzer) -> list[Hint]:
    """The library's hints on loaded rules (a later operator in a statement, and what the
    validator's design cannot flag), as the library words them."""
    return [Hint(hint.name, hint.file, hint.line, hint.message)
            for hint in query.rule_hints(list(rules), validation, analyzer)]


def _statements(text: str) -> Iterable[tuple[int, str]]:
    """(line, trimmed statement) of comment-free text, as the loader cuts it."""
    without_comments = "\n".join(line.split("#", 1)[0] for line in text.split("\n"))
    line = 1
    for piece in without_comments.split(";"):
        stripped = piece.lstrip(" \t\n\v\f\r")
        if stripped.strip(" \t\n\v\f\r"):
            yield line + piece.count("\n", 0, len(piece) - len(stripped)), stripped.rstrip(" \t\n\v\f\r")
        line += piece.count("\n")


def file_hints(path: str, content: bytes) -> list[Hint]:
    """Checks of a file's own text: a byte-order mark, a "#" that cuts a word, an include
    statement that runs on into a rule, and one that reads like a rule for the word "include"."""
    hints = []
    if content.startswith(_BYTE_ORDER_MARK):
        hints.append(Hint("byte-order-mark", path, 1,
                          "the file starts with a UTF-8 byte-order mark, which the loader keeps as part of the "
                          "first statement; save the file without it"))
    text = content.decode("utf-8", "replace")
    lines = text.split("\n")
    for number, line in enumerate(lines, start=1):
        at = line.find("#")
        if at > 0 and (line[at - 1].isalnum() or line[at - 1] == "_"):
            word = re.findall(r"\w+$", line[:at])[0]
            hints.append(Hint("comment-cuts-word", path, number,
                              f"'#' right after '{word}' starts a comment that drops the rest of the line "
                              f"(a rule such as '{word}#' cannot be written)"))
    for number, statement in _statements(text):
        hints += _semicolon_in_comment(path, lines, number, statement)
        if _INCLUDE.match(statement) and "\n" in statement and _OPERATOR.search(statement.split("\n", 1)[1]):
            hints.append(Hint("missing-semicolon", path, number,
                              "the include statement runs on to a later line that holds a rule: probably a "
                              "missing ';' (the path takes in that line)"))
        if _INCLUDE_WITH_OPERATOR.match(statement):
            hints.append(Hint("include-as-rule", path, number,
                              f"{statement!r} is read as an include statement, not as a rule for the word "
                              "'include'; write 'include=>' without a space for the rule"))
    return hints


def _semicolon_in_comment(path: str, lines: Sequence[str], number: int, statement: str) -> list[Hint]:
    """A statement line whose comment holds the ';' that was meant to end it (``c# => csharp;``):
    the statement goes on, and a later line with an operator joins it. A comment after a
    complete statement is after its ';' and belongs to no statement."""
    pieces = statement.split("\n")
    for offset, piece in enumerate(pieces[:-1]):
        comment = lines[number + offset - 1].partition("#")[2]
        if not piece.strip() or ";" not in comment:
            continue
        joined = next((number + later for later in range(offset + 1, len(pieces))
                       if _OPERATOR.search(pieces[later])), None)
        if joined is None:
            continue
        rule = " ".join(part.strip() for part in pieces if part.strip())
        return [Hint("semicolon-in-comment", path, number + offset,
                     f"the ';' on this line is inside the comment that '#' starts, so the statement does not "
                     f"end here: line {joined} joined it, and {rule!r} is read as one rule")]
    return []
