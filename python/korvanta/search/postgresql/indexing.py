"""Adding documents to a PostgreSQL index, resumably, one writer at a time.

As with the FTS5 index, progress is kept per source file under its resolved path with the size
and modification time it had, in the transaction of each batch; a file named another way
resumes, a changed one is reported or (with ``update``) replaced. The writer holds a
session-level advisory lock keyed by the index's schema for its whole run, so a second writer
is refused at once (or waits); each batch also checks its file's progress row, locked inside
the transaction, so that a writer without the lock still cannot add a document twice.
"""

from __future__ import annotations

import contextlib
from collections.abc import Callable, Iterator, Sequence

from korvanta.search import IndexBusy, IndexReport
from korvanta.search.documents import Document, Source
from korvanta.search.resume import (FileState, PlannedFile, add_in_batches, ids_to_add, plan_additions,
                                    refuse_indexed_ids)
from korvanta.search.postgresql.connection import Connection, sql
from korvanta.search.postgresql.schema import DOCUMENTS, IDS, PROGRESS, ident

_LOCK_KEY = "SELECT hashtextextended('korvanta index ' || current_schema(), 0)"


@contextlib.contextmanager
def writer_lock(db: Connection, wait: bool) -> Iterator[None]:
    """Holds the index's advisory writer lock for the block (released with the session too)."""
    if wait:
        # --wait waits as long as the other writer runs, beyond the busy timeout statements have.
        db.execute("SELECT set_config('lock_timeout', '0', false)")
        try:
            db.execute(f"SELECT pg_advisory_lock(({_LOCK_KEY}))")
        finally:
            db.execute("SELECT set_config('lock_timeout', %s, false)", (f"{int(db.busy_timeout * 1000)}ms",))
    elif not db.execute(f"SELECT pg_try_advisory_lock(({_LOCK_KEY}))")[0][0]:
        holder = db.execute(
            "SELECT pid FROM pg_locks WHERE locktype = 'advisory' AND granted AND "
            f"(classid::bigint << 32 | objid::bigint) = ({_LOCK_KEY}) LIMIT 1")
        who = f"server process {holder[0][0]}" if holder else "another session"
        raise IndexBusy(f"{db.name} is being indexed by {who}; run again when it ends, or with --wait to wait for it")
    try:
        yield
    finally:
        with contextlib.suppress(Exception):
            db.execute(f"SELECT pg_advisory_unlock(({_LOCK_KEY}))")


def add(db: Connection, sources: Sequence[Source], *, update: bool, batch_size: int,
        progress: Callable[[int], None] | None, report: IndexReport) -> IndexReport:
    known = {path: FileState(number, name, size, mtime, done) for number, path, name, size, mtime, done
             in db.execute(sql.SQL("SELECT source, path, name, size, mtime_ns, done FROM {}").format(ident(PROGRESS)))}
    plan = plan_additions(sources, known, update, report)
    where = ids_to_add(plan)
    if where:
        refuse_indexed_ids(where, plan, db.execute(
            sql.SQL("SELECT i.id, i.source, i.line, p.name FROM {} AS i JOIN {} AS p USING (source) "
                    "WHERE i.id = ANY(%s)").format(ident(IDS), ident(PROGRESS)), (list(where),)))
    for planned in plan:
        _add_file(db, planned, batch_size, progress, report)
    return report


def _add_file(db: Connection, planned: PlannedFile, batch_size: int, progress: Callable[[int], None] | None,
              report: IndexReport) -> None:
    source, path, state = planned.source, planned.path, planned.state

    def write(batch: list[Document], done: int, expected: int, replace: bool) -> None:
        db.execute("BEGIN")
        try:
            if state.source is None:
                state.source = db.execute(
                    sql.SQL("INSERT INTO {}(path, name, size, mtime_ns, done) VALUES (%s, %s, %s, %s, 0) "
                            "RETURNING source").format(ident(PROGRESS)),
                    (path, state.name, state.size, state.mtime_ns))[0][0]
            else:
                rows = db.execute(sql.SQL("SELECT done FROM {} WHERE source = %s FOR UPDATE").format(ident(PROGRESS)),
                                  (state.source,))
                current = rows[0][0] if rows else None
                if not replace and current != expected:
                    raise IndexBusy(f"{db.name}: another process added {source.path} at the same time; "
                                    "nothing of this batch was written")
            if replace:
                db.execute(sql.SQL("DELETE FROM {} WHERE source = %s").format(ident(DOCUMENTS)), (state.source,))
                db.execute(sql.SQL("DELETE FROM {} WHERE source = %s").format(ident(IDS)), (state.source,))
            db.executemany(sql.SQL("INSERT INTO {}(body, file, line, id, source) VALUES (%s, %s, %s, %s, %s)").format(
                ident(DOCUMENTS)), [(document.text, state.name, document.line, document.id, state.source)
                                    for document in batch])
            if source.has_ids:
                db.executemany(sql.SQL("INSERT INTO {}(id, source, line) VALUES (%s, %s, %s)").format(ident(IDS)),
                               [(document.id, state.source, document.line) for document in batch])
            db.execute(sql.SQL("UPDATE {} SET done = %s, size = %s, mtime_ns = %s WHERE source = %s").format(
                ident(PROGRESS)), (done, state.size, state.mtime_ns, state.source))
        except BaseException:
            with contextlib.suppress(Exception):
                db.execute("ROLLBACK")
            raise

    add_in_batches(planned, batch_size, progress, report, write, lambda: db.execute("COMMIT"))
