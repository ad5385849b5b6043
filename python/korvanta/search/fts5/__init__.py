"""The SQLite FTS5 backend of the search seam: an index is an SQLite database file.

One module per concern: ``connection`` (the driver and the extension), ``schema`` (tables and
stored settings), ``indexing`` (resumable adding, one writer at a time) and ``searching``.
"""

from __future__ import annotations

import contextlib
import os
from collections.abc import Callable, Sequence

from korvanta.search import (DEFAULT_BATCH_SIZE, IndexBusy, IndexReport, NoIndex, SearchError, SearchIndex,
                             SearchResult, SettingsMismatch)
from korvanta.search.documents import Source
from korvanta.search.fts5 import indexing, schema, searching
from korvanta.search.fts5.connection import BUSY_TIMEOUT_SECONDS, Connection, DatabaseError, connect, is_busy
from korvanta.settings import AnalyzerSettings


class Fts5Index(SearchIndex):
    """An index in the database of ``db``, with the settings it was made with."""

    def __init__(self, db: Connection, stored: schema.StoredSettings, writer: contextlib.ExitStack | None = None):
        self.db = db
        self.target = db.path
        self.settings = stored.analyzer
        self.per_file = stored.per_file
        self.arguments = schema.tokenizer_arguments(stored.analyzer)
        self._writer = writer

    def add(self, sources: Sequence[Source], *, update: bool = False, batch_size: int = DEFAULT_BATCH_SIZE,
            progress: Callable[[int], None] | None = None, report: IndexReport | None = None) -> IndexReport:
        report = report if report is not None else IndexReport()
        try:
            return indexing.add(self.db, sources, update=update, batch_size=batch_size, progress=progress,
                                report=report)
        except DatabaseError as error:
            if is_busy(error):
                raise IndexBusy(indexing.busy_message(self.target, self.db.busy_timeout, report)) from None
            raise self._located(error) from None

    def search(self, query: str, *, rules: str | None = None, limit: int = 10, explain: bool = False,
               highlight: tuple[str, str] = ("[", "]")) -> SearchResult:
        try:
            return searching.search(self.db, self.settings, self.arguments, query, rules=rules, limit=limit,
                                    explain=explain, highlight=highlight)
        except DatabaseError as error:
            raise self._located(error) from None

    def match_count(self, query: str, *, rules: str | None = None) -> int:
        try:
            return searching.match_count(self.db, self.arguments, query, rules)
        except DatabaseError as error:
            raise self._located(error) from None

    def match_expression(self, query: str, rules: str | None = None) -> str:
        try:
            return searching.match_expression(self.db, self.arguments, query, rules)
        except DatabaseError as error:
            raise self._located(error) from None

    def count(self) -> int:
        return int(self.db.execute(f"SELECT count(*) FROM {schema.DOCUMENTS}")[0][0])

    def close(self) -> None:
        try:
            self.db.close()
        finally:
            if self._writer is not None:
                self._writer.close()

    def _located(self, error: DatabaseError) -> DatabaseError:
        return _located(self.target, error)


def _located(path: str, error: DatabaseError) -> DatabaseError:
    # An error of the database itself names it; one of a rule file already names that file.
    text = str(error)
    if text.startswith(("korvanta_match", path)):
        return error
    return DatabaseError(f"{path}: {text}")


def _check_target(path: str, create: bool) -> None:
    if path in ("", ":memory:"):
        return
    if os.path.isdir(path):
        raise NoIndex(f"cannot open {path}: is a directory")
    if not create and not os.path.exists(path):
        raise NoIndex(f"cannot open {path}: no such file")


def open_index(path: str, *, settings: AnalyzerSettings | None = None, per_file: bool = False,
               create: bool = False, rebuild: bool = False, wait: bool = False,
               busy_timeout: float | None = None) -> Fts5Index:
    _check_target(path, create)
    writer = contextlib.ExitStack()
    try:
        # Opening reads the database and writes nothing; the writer's lock comes before the
        # first write (dropping or making the tables).
        db = Connection(path, busy_timeout=BUSY_TIMEOUT_SECONDS if busy_timeout is None else busy_timeout)
        try:
            if create:
                writer.enter_context(indexing.writer_lock(path, wait))
            return Fts5Index(db, _opened(db, settings, per_file, create, rebuild), writer if create else None)
        except BaseException:
            db.close()
            raise
    except DatabaseError as error:
        writer.close()
        if is_busy(error):
            raise IndexBusy(indexing.busy_message(path, busy_timeout or BUSY_TIMEOUT_SECONDS, None)) from None
        raise _located(path, error) from None
    except BaseException:
        writer.close()
        raise


def _opened(db: Connection, settings: AnalyzerSettings | None, per_file: bool, create: bool,
            rebuild: bool) -> schema.StoredSettings:
    wanted = schema.StoredSettings(settings or AnalyzerSettings(), per_file)
    if create and rebuild:
        schema.drop(db)
    if not create or schema.has_index(db):
        stored = schema.read_settings(db)
        if create and stored != wanted:
            raise SettingsMismatch(f"{db.path}: the index was made with other analyzer options or another "
                                   "--per-file choice; rebuild it (--rebuild) or give the same options")
        return stored
    schema.create(db, wanted)
    return wanted


__all__ = ["Fts5Index", "open_index", "Connection", "DatabaseError", "connect", "SearchError"]
