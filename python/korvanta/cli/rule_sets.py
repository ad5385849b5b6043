"""Loading rule files with their sources, and naming rules by where they were written."""

from __future__ import annotations

import contextlib
import os
import shlex
import sys
import tempfile
from collections.abc import Iterable, Iterator
from dataclasses import dataclass
from typing import Any

from _korvanta import query

from korvanta.cli.errors import CommandError
from korvanta.cli.output import display_path, shown_as, shown_path
from korvanta.rule_files import RuleFileEncodingError, load_rule_file, validation_warning

# The rule-check code of a rule file that is not UTF-8, beside the validator's codes.
INVALID_UTF8 = "INVALID_UTF8"


@dataclass(frozen=True)
class LoadFailure:
    """A rule file that could not be loaded: the loader's message (for a file that could not be
    opened, with the reason) and where it failed."""

    message: str
    filename: str | None
    lineno: int | None
    statement: str | None
    column: int | None = None
    code: str | None = None

    @classmethod
    def of(cls, error: query.InvalidRewriteError | query.RewriteFileError) -> LoadFailure:
        message = str(error)
        if isinstance(error, RuleFileEncodingError):
            return cls(message, error.filename, error.lineno, None, error.column, INVALID_UTF8)
        return cls(message, error.filename, error.lineno, error.statement)

    def location(self) -> str:
        if self.filename is None:
            return "korvanta"
        where = display_path(self.filename)
        if self.lineno is not None:
            where += f":{self.lineno}"
            if self.column is not None:
                where += f":{self.column}"
        return where

    def line(self) -> str:
        """The failure as one line: ``FILE:LINE[:COLUMN]: error: [CODE: ]message``."""
        # A path taken from a statement may hold line feeds; the error stays on one line.
        message = self.message.replace("\n", "\\n")
        code = f"{self.code}: " if self.code else ""
        return f"{self.location()}: error: {code}{message}"

    def as_json(self) -> dict[str, Any]:
        return {"message": self.message, "code": self.code, "file": shown_path(self.filename),
                "line": self.lineno, "column": self.column, "statement": self.statement}


STANDARD_INPUT = "-"


@contextlib.contextmanager
def readable_paths(paths: Iterable[str]) -> Iterator[list[str]]:
    """The paths, with "-" (standard input, at most once) replaced by a temporary copy of it in
    the working directory, so that its includes resolve against that directory as the path of
    a file there would; the copy is shown as "-" and removed afterwards."""
    paths = list(paths)
    if STANDARD_INPUT not in paths:
        yield paths
        return
    if paths.count(STANDARD_INPUT) > 1:
        raise CommandError("standard input (-) can be read only once")
    if sys.stdin is None:
        raise CommandError("no standard input to read the rules from")
    content = sys.stdin.buffer.read()
    try:
        handle, name = tempfile.mkstemp(prefix=".korvanta-stdin-", suffix=".rules", dir=os.getcwd())
    except OSError as error:
        raise CommandError(f"cannot read rules from standard input: the working directory, against which its "
                           f"includes resolve, is not writable ({error.strerror or error})") from None
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(content)
        with shown_as(name, STANDARD_INPUT):
            yield [name if path == STANDARD_INPUT else path for path in paths]
    finally:
        os.unlink(name)


def load_rules(paths: Iterable[str]) -> list[query.LocatedRewrite]:
    """The rules of every file in order, as one rule list. Raises the loader's located errors
    and ``RuleFileEncodingError``."""
    rules: list[query.LocatedRewrite] = []
    for path in paths:
        rules.extend(load_rule_file(path))
    return rules


def warn_about_rule_errors(rules: list[query.LocatedRewrite], analyzer: Any, paths: Iterable[str],
                           deduplicate_alternatives: bool = True) -> None:
    """One line on standard error when the rules have validation errors: the queries are still
    analyzed, with the rules as loaded, but some rules do not do what they say."""
    warning = validation_warning(rules, analyzer, deduplicate_alternatives)
    if warning:
        files = " ".join(shlex.quote(path) for path in paths)
        print(f"korvanta: warning: {warning}; 'korvanta rules check {files}' shows them", file=sys.stderr)


def rule_location(rule: query.LocatedRewrite) -> str:
    return f"{display_path(rule.source.file)}:{rule.source.line}"


def rule_json(index: int, rule: query.LocatedRewrite) -> dict[str, Any]:
    source = rule.source
    return {
        "index": index,
        "file": shown_path(source.file),
        "line": source.line,
        "column": source.column,
        "statement": source.statement,
        "include_chain": [{"file": shown_path(site.file), "line": site.line} for site in source.include_chain],
    }


def indented(statement: str) -> str:
    """A statement under the line that names it, each of its lines indented."""
    return "\n".join("    " + line.rstrip("\r") for line in statement.split("\n"))
