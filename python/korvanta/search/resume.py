"""What an index run adds, whichever backend keeps the index: the one policy of resuming by file
identity and of refusing duplicate ids before anything is written. A backend reads its progress
rows into ``FileState`` records, asks ``plan_additions`` what to add, and asks ``ids_to_add``
and ``refuse_indexed_ids`` (with the rows of its own id table) whether the ids may go in."""

from __future__ import annotations

import contextlib
import os
import signal
import threading
from collections.abc import Callable, Iterable, Iterator, Sequence
from dataclasses import dataclass
from typing import Any

from korvanta.search import DuplicateId, IndexReport
from korvanta.search.documents import Document, Source, check_readable, documents


@dataclass
class FileState:
    """A source file's progress row: its number in the index (None before its first batch),
    the name it was given, the size and modification time it had, and the documents done."""

    source: int | None
    name: str
    size: int
    mtime_ns: int
    done: int


@dataclass
class PlannedFile:
    source: Source
    path: str  # resolved: what identifies the file, whatever path names it
    state: FileState
    replace: bool  # a changed file's old documents go first (--update)


def file_identity(path: str) -> tuple[str, int, int]:
    """The resolved path, size and modification time of a file: the key of its progress."""
    resolved = os.path.realpath(path)
    status = os.stat(resolved)
    return resolved, status.st_size, status.st_mtime_ns


def plan_additions(sources: Sequence[Source], known: dict[str, FileState], update: bool,
                   report: IndexReport) -> list[PlannedFile]:
    """The files to read and from where: a new file from its start, a file seen before from
    where its last run stopped (a whole file done is skipped), a file changed since it was
    indexed left as it is (listed in ``report.changed_files``) or, with ``update``, read again
    to replace its documents. A file named twice, by any paths, is read once."""
    for source in sources:
        check_readable(source.path)
    report.files = len(sources)
    plan: list[PlannedFile] = []
    seen: set[str] = set()
    for source in sources:
        path, size, mtime = file_identity(source.path)
        if path in seen:
            continue
        seen.add(path)
        state = known.get(path)
        if state is None:
            plan.append(PlannedFile(source, path, FileState(None, source.path, size, mtime, 0), False))
        elif (state.size, state.mtime_ns) != (size, mtime):
            if not update:
                report.changed_files.append(source.path)
                continue
            report.updated_files.append(source.path)
            plan.append(PlannedFile(source, path, FileState(state.source, state.name, size, mtime, 0), True))
        elif source.format == "file" and state.done:
            report.skipped_files += 1
        else:
            plan.append(PlannedFile(source, path, state, False))
    return plan


def ids_to_add(plan: Sequence[PlannedFile]) -> dict[str, str]:
    """Every id the plan would add, with where it is read (FILE:LINE). Reads every record to be
    added, so that a duplicate id among them (or a bad record) is refused before any write."""
    where: dict[str, str] = {}
    for planned in plan:
        if not planned.source.has_ids:
            continue
        for document in documents(planned.source, planned.state.done):
            assert document.id is not None
            place = f"{planned.source.path}:{document.line}"
            if document.id in where:
                raise DuplicateId(f"{place}: duplicate id {document.id!r} (also at {where[document.id]}); "
                                  "nothing was written")
            where[document.id] = place
    return where


def refuse_indexed_ids(where: dict[str, str], plan: Sequence[PlannedFile],
                       indexed: Iterable[tuple[str, int, int, str]]) -> None:
    """Refuses an id the index holds already, given the index's rows (id, source number, line,
    file name) for the ids to add; a row of a file being replaced does not count."""
    replaced = {planned.state.source for planned in plan if planned.replace}
    for id_, source_row, line, name in indexed:
        if source_row not in replaced:
            raise DuplicateId(f"{where[id_]}: duplicate id {id_!r} (already indexed from {name}:{line}); "
                              "nothing was written")


# write(batch, done, expected, replace): one transaction of the backend, left open for commit():
# it makes the file's progress row when state.source is None (setting it), checks that the row
# still says ``expected`` unless ``replace`` (another writer, else), drops the file's old
# documents with ``replace``, adds the batch and sets the row's done to ``done``. On an error
# it rolls back and raises.
BatchWriter = Callable[[list[Document], int, int, bool], None]


def add_in_batches(planned: PlannedFile, batch_size: int, progress: Callable[[int], None] | None,
                   report: IndexReport, write: BatchWriter, commit: Callable[[], object]) -> None:
    """Adds the planned file's documents from where its last run stopped, ``batch_size`` at a
    time, each batch committed with how far the file got, so that a run stopped anywhere
    resumes there. ``report.documents`` counts exactly what is committed."""
    state = planned.state
    batch: list[Document] = []
    expected = state.done  # what the progress row says when this run last wrote it
    last = state.done
    pending_replace = planned.replace

    def flush() -> None:
        nonlocal expected, pending_replace
        write(batch, last, expected, pending_replace)
        # The report must say exactly what is committed, even when Ctrl-C comes in between.
        with interrupts_deferred():
            commit()
            expected = last
            pending_replace = False
            report.documents += len(batch)

    for document in documents(planned.source, state.done):
        last = document.line
        if document.text is not None:
            batch.append(document)
        if progress is not None:
            progress(document.size)
        if len(batch) >= batch_size:
            flush()
            batch = []
    if batch or last != expected or state.source is None or pending_replace:
        flush()


@contextlib.contextmanager
def interrupts_deferred() -> Iterator[None]:
    """Holds back SIGINT (Ctrl-C) for the block and delivers it after, as it would have been."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    received: list[tuple[int, Any]] = []
    previous = signal.signal(signal.SIGINT, lambda number, frame: received.append((number, frame)))
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)
        if received and callable(previous):
            previous(*received[0])
        elif received and previous == signal.SIG_DFL:
            raise KeyboardInterrupt
