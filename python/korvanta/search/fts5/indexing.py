"""Adding documents to an FTS5 index, resumably, one writer at a time.

Progress is kept per source file under its resolved path (symlinks followed), with the size
and modification time it had when it was indexed, in the transaction of each batch of its
documents. So the same file named another way (relative, ``./``, absolute, from another
directory, through a symlink) resumes where it got to rather than being added again, and a
file changed since is noticed: left as it is and reported, or with ``update`` its documents
are replaced.

Only one process adds to an index at a time. The writer holds an advisory lock on a file
beside the database (``DB-lock``, holding the writer's process id) for the whole run; a second
writer is refused at once, naming the database and that process, or waits for it. Each batch
also checks, inside its transaction, that its file's progress is what the run last wrote, so
that a writer that does not take the lock (another program, an older korvanta) still cannot
make a document be written twice.
"""

from __future__ import annotations

import contextlib
import errno
import fcntl
import os
from collections.abc import Callable, Iterator, Sequence

from korvanta.search import IndexBusy, IndexReport, SearchError
from korvanta.search.documents import Document, Source
from korvanta.search.fts5.connection import Connection, DatabaseError
from korvanta.search.fts5.schema import DOCUMENTS, IDS, PROGRESS
from korvanta.search.resume import (FileState, PlannedFile, add_in_batches, ids_to_add, plan_additions,
                                    refuse_indexed_ids)


def lock_path(database: str) -> str:
    return database + "-lock"


@contextlib.contextmanager
def writer_lock(database: str, wait: bool) -> Iterator[None]:
    """Holds the index's writer lock for the block; an in-memory database needs none."""
    if database in ("", ":memory:") or database.startswith("file:"):
        yield
        return
    path = lock_path(database)
    try:
        descriptor = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
    except OSError as error:
        raise SearchError(f"cannot open {database}: cannot make its lock file {path}: "
                          f"{error.strerror or error}") from None
    try:
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | (0 if wait else fcntl.LOCK_NB))
        except OSError as error:
            if error.errno not in (errno.EWOULDBLOCK, errno.EAGAIN):
                raise
            holder = os.pread(descriptor, 32, 0).decode("ascii", "replace").strip()
            who = f"process {holder}" if holder.isdigit() else "another process"
            raise IndexBusy(f"{database} is being indexed by {who}; run again when it ends, "
                            "or with --wait to wait for it") from None
        os.ftruncate(descriptor, 0)
        os.pwrite(descriptor, f"{os.getpid()}\n".encode("ascii"), 0)
        yield
    finally:
        # Closing the descriptor releases the lock; the file stays, as a lock file that is
        # removed could be locked by two processes at once (one through the removed file).
        os.close(descriptor)


def add(db: Connection, sources: Sequence[Source], *, update: bool, batch_size: int,
        progress: Callable[[int], None] | None, report: IndexReport) -> IndexReport:
    known = {path: FileState(source, name, size, mtime, done) for source, path, name, size, mtime, done
             in db.execute(f"SELECT source, path, name, size, mtime_ns, done FROM {PROGRESS}")}
    plan = plan_additions(sources, known, update, report)
    where = ids_to_add(plan)
    ids = list(where)
    for start in range(0, len(ids), 500):
        chunk = ids[start:start + 500]
        refuse_indexed_ids(where, plan, db.execute(
            f"SELECT i.id, i.source, i.line, p.name FROM {IDS} AS i JOIN {PROGRESS} AS p "
            f"USING (source) WHERE i.id IN ({', '.join('?' * len(chunk))})", chunk))
    for planned in plan:
        _add_file(db, planned, batch_size, progress, report)
    return report


def _add_file(db: Connection, planned: PlannedFile, batch_size: int, progress: Callable[[int], None] | None,
              report: IndexReport) -> None:
    source, path, state = planned.source, planned.path, planned.state

    def write(batch: list[Document], done: int, expected: int, replace: bool) -> None:
        db.execute("BEGIN IMMEDIATE")
        try:
            if state.source is None:
                db.execute(f"INSERT INTO {PROGRESS}(path, name, size, mtime_ns, done) VALUES (?, ?, ?, ?, 0)",
                           (path, state.name, state.size, state.mtime_ns))
                state.source = db.execute(f"SELECT source FROM {PROGRESS} WHERE path = ?", (path,))[0][0]
            else:
                rows = db.execute(f"SELECT done FROM {PROGRESS} WHERE source = ?", (state.source,))
                current = rows[0][0] if rows else None
                if not replace and current != expected:
                    raise IndexBusy(f"{db.path}: another process added {source.path} at the same time; "
                                    "nothing of this batch was written")
            if replace:
                db.execute(f"DELETE FROM {DOCUMENTS} WHERE rowid IN "
                           f"(SELECT rowid FROM {DOCUMENTS} WHERE source = ?)", (state.source,))
                db.execute(f"DELETE FROM {IDS} WHERE source = ?", (state.source,))
            db.executemany(f"INSERT INTO {DOCUMENTS}(body, file, line, id, source) VALUES (?, ?, ?, ?, ?)",
                           [(document.text, state.name, document.line, document.id, state.source)
                            for document in batch])
            if source.has_ids:
                db.executemany(f"INSERT INTO {IDS}(id, source, line) VALUES (?, ?, ?)",
                               [(document.id, state.source, document.line) for document in batch])
            db.execute(f"UPDATE {PROGRESS} SET done = ?, size = ?, mtime_ns = ? WHERE source = ?",
                       (done, state.size, state.mtime_ns, state.source))
        except BaseException:
            _roll_back(db)
            raise

    add_in_batches(planned, batch_size, progress, report, write, lambda: db.execute("COMMIT"))


def _roll_back(db: Connection) -> None:
    try:
        db.execute("ROLLBACK")
    except DatabaseError:
        pass  # SQLite already rolled back (after a full disk, an interrupt)


def busy_message(database: str, timeout: float, report: IndexReport | None) -> str:
    waited = f"{database} is locked by another connection (waited {timeout:g} s)"
    if report is None:
        return f"{waited}; run the same command again when it is free"
    return (f"{waited}; {report.documents} documents of this run are committed: run the same command again "
            "to resume")
