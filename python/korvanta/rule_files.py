"""Rule files as the korvanta tools load them.

Every tool loads a rule file through ``load_rule_set`` (or ``load_rule_file`` for its rules
alone): the library's tool loader, ``_korvanta.query.RuleFileLoader``, which decides for every
tool alike, the SQLite extension's ``korvanta_match`` included:

- each rule comes with its source (``FILE:LINE``), and each load error says where it happened
  (``description`` is the error as one line);
- a rule file that is not UTF-8 is refused with ``RuleFileEncodingError`` at the file, line and
  byte column (``column``, also ``colno``) of its first bad byte;
- a file that cannot be opened is refused with the reason ("No such file or directory", "Is a
  directory", "not a regular file");
- one load reads at most ``RuleLoadLimits().max_files`` files (each inclusion counts) and
  ``max_statements`` statements, or fails with ``RuleLoadLimitError``; Ctrl-C stops it;
- the result names every file read with its size and modification time, so that a cache can
  notice an edited file (``rule_files_changed``).
"""

from __future__ import annotations

import os
from collections.abc import Sequence

from _korvanta import Analyzer
from _korvanta import query as _query

FileStamp = _query.RuleFileStamp
RuleFileEncodingError = _query.RuleFileEncodingError
RuleLoadLimitError = _query.RuleLoadLimitError
RuleLoadLimits = _query.RuleLoadLimits
rule_files_changed = _query.rule_files_changed


def load_rule_set(path: str | os.PathLike[str], limits: _query.RuleLoadLimits | None = None) -> _query.RuleFileSet:
    """The rules of a rule file and its includes with their sources, and the files read. Raises
    the loader's located errors (``InvalidRewriteError``, ``RewriteFileError`` and their
    subclasses), and ValueError for a path that is not UTF-8 (the interpreter keeps its bytes as
    lone surrogates), which rule sources could not name."""
    name = os.fspath(path)
    try:
        name.encode("utf-8")
    except UnicodeEncodeError:
        raise ValueError(f"the path of a rule file must be UTF-8, as rules name their files: "
                         f"{os.fsencode(name)!r}") from None
    loader = _query.RuleFileLoader() if limits is None else _query.RuleFileLoader(limits)
    return loader.load(name)


def load_rule_file(path: str | os.PathLike[str]) -> list[_query.LocatedRewrite]:
    """The rules of ``load_rule_set``."""
    return load_rule_set(path).rules


class RuleValidationWarning(UserWarning):
    """Loaded rules that have validation errors: they still load and are applied as loaded, but
    the rules concerned do not do what they say (``korvanta rules check`` shows them)."""


def validation_warning(rules: Sequence[_query.LocatedRewrite], analyzer: Analyzer,
                       deduplicate_alternatives: bool = True) -> str:
    """The warning every korvanta tool gives for rules with validation errors ("the rules have
    1 validation error"), or an empty string when they have none."""
    options = _query.QueryAnalysisOptions([rule.definition for rule in rules], deduplicate_alternatives)
    return str(_query.validation_error_warning(_query.RewriteValidator(analyzer).validate(options)))
