"""The search backend seam: what ``korvanta index``, ``korvanta search`` and the ``rules``
commands ask of a full-text index, whatever engine keeps it.

A backend is a class with the operations of ``SearchIndex``: it is opened (or created) with
its analyzer settings, takes documents from sources resumably, and answers a query with hits
and, on request, why each hit matched. The commands name a target and ``open_index`` picks
the backend from it: a file path is an SQLite database searched with FTS5
(``korvanta.search.fts5``); a ``postgresql://`` (or ``postgres://``) address is a PostgreSQL
database with the korvanta extension (``korvanta.search.postgresql``). The commands see only
this module's records and errors.
"""

from __future__ import annotations

import abc
import os
from collections.abc import Callable, Sequence
from dataclasses import dataclass, field
from typing import Any

from korvanta.search.documents import Source
from korvanta.settings import AnalyzerSettings

# Documents per transaction when indexing.
DEFAULT_BATCH_SIZE = 1000


class SearchError(RuntimeError):
    """A failure of an index, with a message fit for the user (one line, naming the index)."""


class NoIndex(SearchError):
    """The target holds no index (or does not exist)."""


class DamagedIndex(SearchError):
    """The index's own records (its settings, its tables) cannot be trusted; it must be rebuilt."""


class IndexBusy(SearchError):
    """Another process writes to the index, or holds it locked beyond the wait allowed."""


class SettingsMismatch(SearchError):
    """Documents were to be added with other analyzer settings than the index was made with."""


class DuplicateId(SearchError):
    """Two documents (or a document and the index) carry the same id."""


class SourceError(SearchError):
    """A source cannot be read or holds a bad record; the message starts with FILE or FILE:LINE."""


@dataclass(frozen=True)
class Match:
    """What matched in a hit: the clause (by index), the alternative (-1 for the clause's own
    terms) with its terms, and the rule that produced the alternative as FILE:LINE."""

    clause: int
    clause_text: str
    alternative: int
    terms: list[str]
    rule: str | None = None

    def as_json(self) -> dict[str, Any]:
        return {"clause": self.clause, "clause_text": self.clause_text, "alternative": self.alternative,
                "terms": self.terms, "rule": self.rule}


@dataclass(frozen=True)
class Hit:
    """A document found: ``id`` is the document's own id, or FILE:LINE for a line of text."""

    rowid: int
    file: str
    line: int
    score: float
    snippet: str
    matched: list[Match] = field(default_factory=list)
    id: str = ""

    def as_json(self) -> dict[str, Any]:
        return {"rowid": self.rowid, "id": self.id, "file": self.file, "line": self.line, "score": self.score,
                "snippet": self.snippet, "matched": [match.as_json() for match in self.matched]}


@dataclass(frozen=True)
class SearchResult:
    query: str
    match: str
    hits: list[Hit]

    def as_json(self) -> dict[str, Any]:
        return {"query": self.query, "match": self.match, "hits": [hit.as_json() for hit in self.hits]}


@dataclass
class IndexReport:
    """How an ``add`` went, kept up to date as each batch commits, so that a caller stopped
    midway (Ctrl-C) can still say how much is in: ``documents`` counts committed documents."""

    files: int = 0
    documents: int = 0
    skipped_files: int = 0
    changed_files: list[str] = field(default_factory=list)
    updated_files: list[str] = field(default_factory=list)


class SearchIndex(abc.ABC):
    """An open index. ``target`` is what it was opened from; ``settings`` the analyzer settings
    its documents were analyzed with (queries are analyzed with them too)."""

    target: str
    settings: AnalyzerSettings
    per_file: bool

    @abc.abstractmethod
    def add(self, sources: Sequence[Source], *, update: bool = False, batch_size: int = DEFAULT_BATCH_SIZE,
            progress: Callable[[int], None] | None = None, report: IndexReport | None = None) -> IndexReport:
        """Adds the sources' documents, committing in batches of ``batch_size`` with how far each
        source got, so that adding the same sources again (by any path naming the same files)
        adds only what was not committed. A source changed since it was indexed is left as it
        is and listed in ``changed_files``, or with ``update`` has its documents replaced.
        ``progress`` is called with the bytes read; ``report`` is updated as batches commit."""

    @abc.abstractmethod
    def search(self, query: str, *, rules: str | None = None, limit: int = 10, explain: bool = False,
               highlight: tuple[str, str] = ("[", "]")) -> SearchResult:
        """The best ``limit`` hits for the query analyzed with the index's settings and the rules
        of the rule file ``rules``; with ``explain``, which clause and alternative each matched."""

    @abc.abstractmethod
    def match_count(self, query: str, *, rules: str | None = None) -> int:
        """How many documents the query matches in all (not only the best ``limit``)."""

    @abc.abstractmethod
    def match_expression(self, query: str, rules: str | None = None) -> str:
        """What the engine is asked for the query."""

    @abc.abstractmethod
    def count(self) -> int:
        """The documents in the index."""

    @abc.abstractmethod
    def close(self) -> None: ...

    def __enter__(self) -> SearchIndex:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()


_POSTGRESQL = ("postgresql://", "postgres://")


def open_index(target: str | os.PathLike[str], *, settings: AnalyzerSettings | None = None,
               per_file: bool = False, create: bool = False, rebuild: bool = False,
               wait: bool = False, busy_timeout: float | None = None) -> SearchIndex:
    """Opens the index at ``target``. Without ``create`` the index must exist and its stored
    settings are used, for searching. With it the index is opened for adding documents: made
    with ``settings`` (and ``per_file``) when there is none, refused (``SettingsMismatch``)
    when made otherwise unless ``rebuild`` drops it first. One writer at a time: while it is
    open another is refused at once (``IndexBusy``) or, with ``wait``, waits for it to close.
    ``busy_timeout`` is how long a statement waits for a lock another connection holds (by
    default the backend's)."""
    text = os.fspath(target)
    if text.startswith(_POSTGRESQL):
        from korvanta.search import postgresql

        return postgresql.open_index(text, settings=settings, per_file=per_file, create=create, rebuild=rebuild,
                                     wait=wait, busy_timeout=busy_timeout)
    from korvanta.search import fts5

    return fts5.open_index(text, settings=settings, per_file=per_file, create=create, rebuild=rebuild, wait=wait,
                           busy_timeout=busy_timeout)


def _redacted(address: str) -> str:
    # An address may carry a password (user:secret@host); an error message never shows it.
    scheme, _, rest = address.partition("://")
    credentials, at, host = rest.rpartition("@")
    if not at:
        return address
    user = credentials.split(":", 1)[0]
    return f"{scheme}://{user}@{host}"
