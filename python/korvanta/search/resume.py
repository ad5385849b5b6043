"""What an index run adds, whichever backend keeps the index: the one policy of resuming by file
identity and of refusing duplicate ids before anything is written. A backend reads its progress
rows into ``FileState`` records, asks ``plan_additions`` what to add, and asks ``ids_to_add``
and ``refuse_indexed_ids`` (with the rows of its own id table) whether the ids may go in."""

from __future__ import annotations

import os
from collections.abc import Iterable, Sequence
from dataclasses import dataclass

from korvanta.search import DuplicateId, IndexReport
from korvanta.search.documents import Source, check_readable, documents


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
