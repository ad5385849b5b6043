"""Search with korvanta on SQLite, as functions over an open connection: the names this module
has always had, kept for programs that use them. The commands, and new code, go through the
search seam (``korvanta.search.open_index``), whose SQLite backend these functions call.

The package ships a loadable SQLite extension (``extension_path()``) that registers the FTS5
tokenizer ``korvanta`` and the SQL functions ``korvanta_match(query_text [, rule_file
[, analyzer_arguments]])`` and ``korvanta_tokenizer_error([arguments])``. ``connect`` opens a
database with it loaded, through the standard library's ``sqlite3`` when that can load
extensions and through APSW otherwise.
"""

from __future__ import annotations

import os
from collections.abc import Callable, Sequence

from korvanta.search import DEFAULT_BATCH_SIZE, Hit, IndexReport, Match, SearchResult
from korvanta.search.documents import Source
from korvanta.search.fts5 import Fts5Index, _opened
from korvanta.search.fts5.connection import EXTENSION_FILE, Connection, DatabaseError, connect, extension_path
from korvanta.search.fts5.schema import (DOCUMENTS, PROGRESS, SETTINGS, drop, read_settings, sql_string,
                                         tokenize_option, tokenizer_arguments)
from korvanta.search.fts5.searching import VERBATIM_MARKER, phrase, quoted_term
from korvanta.settings import AnalyzerSettings

__all__ = ["EXTENSION_FILE", "DOCUMENTS", "SETTINGS", "PROGRESS", "VERBATIM_MARKER", "DEFAULT_BATCH_SIZE",
           "Connection", "DatabaseError", "connect", "extension_path", "tokenizer_arguments", "sql_string",
           "tokenize_option", "quoted_term", "phrase", "IndexReport", "Match", "Hit", "SearchResult", "index",
           "drop_index", "analyzer_settings", "match_expression", "search"]


def index(db: Connection, files: Sequence[str | os.PathLike[str]], settings: AnalyzerSettings | None = None,
          per_file: bool = False, batch_size: int = DEFAULT_BATCH_SIZE,
          progress: Callable[[int], None] | None = None) -> IndexReport:
    """Adds the files' documents to the index in ``db`` (made with ``settings`` on the first
    run), as ``korvanta index`` does."""
    stored = _opened(db, settings, per_file, create=True, rebuild=False)
    sources = [Source.of(os.fspath(path), per_file=per_file) for path in files]
    return Fts5Index(db, stored).add(sources, batch_size=batch_size, progress=progress)


def drop_index(db: Connection) -> None:
    """Removes the tables ``index`` makes, so that the next ``index`` starts afresh."""
    drop(db)


def analyzer_settings(db: Connection) -> AnalyzerSettings:
    """The analyzer settings the index in ``db`` was made with."""
    return read_settings(db).analyzer


def match_expression(db: Connection, text: str, rules: str | None = None) -> str:
    """The MATCH expression korvanta_match makes for the query with the index's analyzer."""
    return Fts5Index(db, read_settings(db)).match_expression(text, rules)


def search(db: Connection, text: str, rules: str | None = None, limit: int = 10, explain: bool = False,
           highlight: tuple[str, str] = ("[", "]")) -> SearchResult:
    """The best ``limit`` hits (by bm25) for the query, as ``korvanta search`` shows them."""
    return Fts5Index(db, read_settings(db)).search(text, rules=rules, limit=limit, explain=explain,
                                                    highlight=highlight)
