"""The PostgreSQL backend of the search seam: an index is a set of tables in a PostgreSQL
database (named by a ``postgresql://`` address) with the korvanta extension.

One module per concern, as the FTS5 backend: ``connection`` (psycopg and the extension),
``schema`` (tables, text search configuration and stored settings), ``indexing`` (resumable
adding, one writer at a time) and ``searching``.
"""

from __future__ import annotations

import contextlib
from collections.abc import Callable, Sequence

from korvanta.search import (DEFAULT_BATCH_SIZE, IndexBusy, IndexReport, SearchIndex, SearchResult,
                             SettingsMismatch)
from korvanta.search.documents import Source
from korvanta.search.fts5.schema import StoredSettings
from korvanta.search.postgresql import indexing, schema, searching
from korvanta.search.postgresql.connection import Connection, DatabaseError, LockTimeout, ensure_extension
from korvanta.settings import AnalyzerSettings

# How long a statement waits for another session's lock before it fails.
BUSY_TIMEOUT_SECONDS = 30.0


class PostgresIndex(SearchIndex):
    """An index in the database ``db`` is connected to, with the settings it was made with."""

    def __init__(self, db: Connection, stored: StoredSettings, writer: contextlib.ExitStack | None = None):
        self.db = db
        self.target = db.name
        self.settings = stored.analyzer
        self.per_file = stored.per_file
        self._writer = writer

    def add(self, sources: Sequence[Source], *, update: bool = False, batch_size: int = DEFAULT_BATCH_SIZE,
            progress: Callable[[int], None] | None = None, report: IndexReport | None = None) -> IndexReport:
        report = report if report is not None else IndexReport()
        try:
            return indexing.add(self.db, sources, update=update, batch_size=batch_size, progress=progress,
                                report=report)
        except LockTimeout as error:
            raise IndexBusy(f"{error}; {report.documents} documents of this run are committed: run the same "
                            "command again to resume") from None

    def search(self, query: str, *, rules: str | None = None, limit: int = 10, explain: bool = False,
               highlight: tuple[str, str] = ("[", "]")) -> SearchResult:
        return searching.search(self.db, self.settings, query, rules=rules, limit=limit, explain=explain,
                                highlight=highlight)

    def match_count(self, query: str, *, rules: str | None = None) -> int:
        return searching.match_count(self.db, self.settings, query, rules)

    def match_expression(self, query: str, rules: str | None = None) -> str:
        return searching.match_expression(self.db, self.settings, query, rules)

    def count(self) -> int:
        return schema.count(self.db)

    def close(self) -> None:
        try:
            if self._writer is not None:
                self._writer.close()
        finally:
            self.db.close()


def open_index(target: str, *, settings: AnalyzerSettings | None = None, per_file: bool = False,
               create: bool = False, rebuild: bool = False, wait: bool = False,
               busy_timeout: float | None = None) -> PostgresIndex:
    db = Connection(target, BUSY_TIMEOUT_SECONDS if busy_timeout is None else busy_timeout)
    writer = contextlib.ExitStack()
    try:
        ensure_extension(db, create)
        if create:
            writer.enter_context(indexing.writer_lock(db, wait))
        return PostgresIndex(db, _opened(db, settings, per_file, create, rebuild), writer if create else None)
    except LockTimeout as error:
        writer.close()
        db.close()
        raise IndexBusy(f"{error}; run the same command again when it is free") from None
    except BaseException:
        writer.close()
        db.close()
        raise


def _opened(db: Connection, settings: AnalyzerSettings | None, per_file: bool, create: bool,
            rebuild: bool) -> StoredSettings:
    wanted = StoredSettings(settings or AnalyzerSettings(), per_file)
    if create and rebuild:
        schema.drop(db)
    if not create or schema.has_index(db):
        stored = schema.read_settings(db)
        if create and stored != wanted:
            raise SettingsMismatch(f"{db.name}: the index was made with other analyzer options or another "
                                   "--per-file choice; rebuild it (--rebuild) or give the same options")
        return stored
    schema.create(db, wanted)
    return wanted


__all__ = ["PostgresIndex", "open_index", "Connection", "DatabaseError"]
