"""Search with korvanta on SQLite: an FTS5 index whose tokenizer is korvanta's English analyzer,
and queries analyzed (with rule files) by korvanta's query analyzer.

The package ships a loadable SQLite extension (``extension_path()``) that registers the FTS5
tokenizer ``korvanta`` and the SQL functions ``korvanta_match(query_text [, rule_file
[, analyzer_arguments]])`` and ``korvanta_tokenizer_error([arguments])``. ``connect`` opens a
database with it loaded, through the standard library's ``sqlite3`` when that can load
extensions and through APSW otherwise. ``index`` and ``search`` are what the ``korvanta index``
and ``korvanta search`` commands run.

An index made by ``index`` is one FTS5 table ``documents(body, file, line)``, a table of the
settings it was made with (the analyzer's, reused by ``search``) and a table of how far each
file got, written in the same transaction as each batch of documents, so that an interrupted
run resumes where its last batch ended.
"""

from __future__ import annotations

import dataclasses
import json
import os
import sqlite3
from collections.abc import Callable, Iterable, Iterator, Sequence
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

from _korvanta import query as _query

from korvanta.options import ANALYZER_OPTIONS, analyzer_option_texts
from korvanta.rule_files import load_rule_file
from korvanta.settings import AnalyzerSettings

EXTENSION_FILE = "korvanta_sqlite.so"

# The table of documents and the tables beside it.
DOCUMENTS = "documents"
SETTINGS = "korvanta_settings"
PROGRESS = "korvanta_progress"

# The prefix korvanta_match gives every term: the tokenizer passes such a quoted string
# through as one term, unchanged, instead of analyzing it again.
VERBATIM_MARKER = "="

# Documents per transaction when indexing.
DEFAULT_BATCH_SIZE = 1000


class DatabaseError(RuntimeError):
    """An error reported by SQLite (or by the extension's functions), with SQLite's message."""


def extension_path() -> str:
    """The path of the loadable extension shipped with this package."""
    return str(Path(__file__).with_name(EXTENSION_FILE))


def _stdlib_loads_extensions() -> bool:
    return hasattr(sqlite3.Connection, "enable_load_extension")


class Connection:
    """A database connection with the extension loaded. ``raw`` is the underlying
    ``sqlite3.Connection`` or ``apsw.Connection``; every statement runs in autocommit mode
    unless inside ``transaction()``."""

    def __init__(self, path: str | os.PathLike[str], backend: str | None = None) -> None:
        backend = backend or ("sqlite3" if _stdlib_loads_extensions() else "apsw")
        self.backend = backend
        self._errors: tuple[type[BaseException], ...]
        if backend == "sqlite3":
            self._errors = (sqlite3.Error,)
        elif backend == "apsw":
            import apsw

            self._errors = (apsw.Error,)
        else:
            raise ValueError(f"unknown SQLite backend: {backend!r}")
        # Either backend reports a file it cannot open, or load the extension into, the same
        # way: DatabaseError naming the file, with SQLite's reason.
        raw: Any = None
        try:
            if backend == "sqlite3":
                raw = sqlite3.connect(os.fspath(path), isolation_level=None)
            else:
                raw = apsw.Connection(os.fspath(path))
            raw.enable_load_extension(True)
            try:
                raw.load_extension(extension_path())
            finally:
                raw.enable_load_extension(False)
            # A file that is not a database is refused here too, whichever SQLite the backend
            # has (a recent one already refuses it while the extension looks for FTS5).
            raw.execute("SELECT count(*) FROM sqlite_master").fetchall()
        except self._errors as error:
            if raw is not None:
                raw.close()
            raise DatabaseError(f"{os.fspath(path)}: {_message(error)}") from None
        self.raw = raw
        # A database file may come from anyone: its views and triggers get no functions or
        # virtual tables that could reach outside it.
        self.execute("PRAGMA trusted_schema = OFF")
        # Another connection reading the index (a search while `index` runs) holds a lock for
        # a moment; a writer waits for it rather than failing with "database is locked".
        self.execute("PRAGMA busy_timeout = 30000")

    def execute(self, sql: str, parameters: Sequence[object] = ()) -> list[tuple[Any, ...]]:
        """Runs one statement and returns all its rows."""
        try:
            return [tuple(row) for row in self.raw.execute(sql, tuple(parameters))]
        except self._errors as error:
            raise DatabaseError(_message(error)) from None

    def executemany(self, sql: str, rows: Iterable[Sequence[object]]) -> None:
        try:
            for _ in self.raw.executemany(sql, [tuple(row) for row in rows]) or ():
                pass
        except self._errors as error:
            raise DatabaseError(_message(error)) from None

    def transaction(self) -> _Transaction:
        """A context that commits what ran inside it, or rolls it back on an exception."""
        return _Transaction(self)

    def close(self) -> None:
        self.raw.close()

    def __enter__(self) -> Connection:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()


class _Transaction:
    def __init__(self, connection: Connection) -> None:
        self._connection = connection

    def __enter__(self) -> None:
        self._connection.execute("BEGIN IMMEDIATE")

    def __exit__(self, kind: type[BaseException] | None, *rest: object) -> None:
        self._connection.execute("COMMIT" if kind is None else "ROLLBACK")


def _message(error: BaseException) -> str:
    # APSW prefixes its messages with the error's class ("SQLError: ..."); SQLite's text is what
    # tells the user something.
    text = str(error)
    for prefix in ("SQLError: ", "ExecutionCompleteError: ", "ExtensionLoadingError: ", "Error: "):
        if text.startswith(prefix):
            return text[len(prefix):]
    return text


def connect(path: str | os.PathLike[str], backend: str | None = None) -> Connection:
    """Opens (or creates) the database at ``path`` with the extension loaded. ``backend`` is
    ``"sqlite3"`` or ``"apsw"``; by default the standard library when it can load extensions."""
    return Connection(path, backend)


# --- The tokenizer's arguments -------------------------------------------------------------

def tokenizer_arguments(settings: AnalyzerSettings) -> str:
    """The ``korvanta`` tokenizer's arguments for the settings, every option of
    ``korvanta.options.ANALYZER_OPTIONS`` written out in its text form:
    ``"unicode_normalization 1 ... stop_words '' stem_exclusion_set ''"``."""
    words: list[str] = []
    for name, text in analyzer_option_texts(settings.options()):
        # FTS5 reads a single-quoted argument with doubled quotes standing for themselves.
        words += [name, text if text.isalnum() else "'" + text.replace("'", "''") + "'"]
    return " ".join(words)


def sql_string(text: str) -> str:
    """``text`` as an SQL string literal."""
    return "'" + text.replace("'", "''") + "'"


def tokenize_option(settings: AnalyzerSettings) -> str:
    """The ``tokenize = ...`` option of an FTS5 table analyzed with the settings."""
    return f"tokenize = {sql_string('korvanta ' + tokenizer_arguments(settings))}"


# --- Indexing --------------------------------------------------------------------------------

@dataclass(frozen=True)
class IndexReport:
    files: int
    documents: int
    skipped_files: int


def _stored_settings(db: Connection) -> dict[str, str]:
    if not db.execute("SELECT 1 FROM sqlite_master WHERE name = ?", (SETTINGS,)):
        return {}
    return {name: value for name, value in db.execute(f"SELECT name, value FROM {SETTINGS}")}


def _settings_record(settings: AnalyzerSettings, per_file: bool) -> dict[str, str]:
    fields = {f.name: getattr(settings, f.name) for f in dataclasses.fields(settings)}
    for spec in ANALYZER_OPTIONS:
        if spec.type == "word_set":
            fields[spec.name] = sorted(fields[spec.name])
    return {"analyzer": json.dumps(fields, sort_keys=True), "per_file": "1" if per_file else "0"}


def _create(db: Connection, settings: AnalyzerSettings, per_file: bool) -> None:
    record = _settings_record(settings, per_file)
    with db.transaction():
        db.execute(f"CREATE TABLE {SETTINGS}(name TEXT PRIMARY KEY, value TEXT NOT NULL)")
        db.execute(f"CREATE TABLE {PROGRESS}(file TEXT PRIMARY KEY, done INTEGER NOT NULL)")
        try:
            db.execute(f"CREATE VIRTUAL TABLE {DOCUMENTS} USING fts5(body, file UNINDEXED, line UNINDEXED, "
                       f"{tokenize_option(settings)})")
        except DatabaseError as error:
            reason = db.execute("SELECT korvanta_tokenizer_error(?)", (tokenizer_arguments(settings),))[0][0]
            raise DatabaseError(f"{error}: {reason} (korvanta_tokenizer_error says)" if reason else str(error))
        db.executemany(f"INSERT INTO {SETTINGS}(name, value) VALUES (?, ?)",
                       [(name, value) for name, value in record.items()] +
                       [("tokenizer_arguments", tokenizer_arguments(settings))])


def drop_index(db: Connection) -> None:
    """Removes the tables ``index`` makes, so that the next ``index`` starts afresh."""
    with db.transaction():
        for table in (DOCUMENTS, SETTINGS, PROGRESS):
            db.execute(f"DROP TABLE IF EXISTS {table}")


def _documents(path: str, per_file: bool, start: int) -> Iterator[tuple[int, str, int]]:
    """(line or 0 for a whole file, text, bytes read) after the first ``start`` lines (or, per
    file, nothing when the file is done); blank lines are counted but not returned. Bytes that are
    not UTF-8 become U+FFFD."""
    with open(path, "rb") as stream:
        if per_file:
            if start == 0:
                data = stream.read()
                yield 1, data.decode("utf-8", "replace"), len(data)
            return
        for number, raw in enumerate(stream, start=1):
            if number <= start:
                continue
            text = raw.rstrip(b"\r\n").decode("utf-8", "replace")
            yield number, text, len(raw)


def index(db: Connection, files: Sequence[str], settings: AnalyzerSettings | None = None, per_file: bool = False,
          batch_size: int = DEFAULT_BATCH_SIZE, progress: Callable[[int], None] | None = None) -> IndexReport:
    """Adds the files' documents (one per line, or one per file) to the index in ``db``, made
    with ``settings`` on the first run. Documents are written in transactions of at most
    ``batch_size``, each recording how far its file got, so that running again with the same
    files adds only what an interrupted run did not commit. A database made with other settings
    is refused (``drop_index`` it to rebuild). ``progress`` is called with the bytes read."""
    settings = settings or AnalyzerSettings()
    stored = _stored_settings(db)
    if not stored:
        _create(db, settings, per_file)
    else:
        wanted = _settings_record(settings, per_file)
        if any(stored.get(name) != value for name, value in wanted.items()):
            raise DatabaseError("the index was made with other analyzer options or another --per-file choice; "
                                "rebuild it (--rebuild) or give the same options")
    done = {file: count for file, count in db.execute(f"SELECT file, done FROM {PROGRESS}")}
    documents = 0
    skipped = 0
    for path in files:
        start = done.get(path, 0)
        if per_file and start:
            skipped += 1
            continue
        batch: list[tuple[str, str, int]] = []
        last = start

        def flush() -> None:
            with db.transaction():
                db.executemany(f"INSERT INTO {DOCUMENTS}(body, file, line) VALUES (?, ?, ?)", batch)
                db.execute(f"INSERT INTO {PROGRESS}(file, done) VALUES (?, ?) "
                           "ON CONFLICT(file) DO UPDATE SET done = excluded.done", (path, last))

        for line, text, size in _documents(path, per_file, start):
            last = line
            if text.strip():
                batch.append((text, path, line))
            if progress is not None:
                progress(size)
            if len(batch) >= batch_size:
                flush()
                documents += len(batch)
                batch = []
        if batch or last != start or path not in done:
            flush()
            documents += len(batch)
        # A file named twice is read once.
        done[path] = last if not per_file else 1
    return IndexReport(files=len(files), documents=documents, skipped_files=skipped)


# --- Searching ----------------------------------------------------------------------------

def analyzer_settings(db: Connection) -> AnalyzerSettings:
    """The analyzer settings the index in ``db`` was made with."""
    stored = _stored_settings(db)
    if "analyzer" not in stored:
        raise DatabaseError("the database holds no korvanta index (make one with korvanta index)")
    return AnalyzerSettings(**json.loads(stored["analyzer"]))


def quoted_term(term: str) -> str:
    """The term as korvanta_match writes it: a quoted verbatim string, quotes doubled."""
    return '"' + VERBATIM_MARKER + term.replace('"', '""') + '"'


def phrase(terms: Sequence[str]) -> str:
    return " + ".join(quoted_term(term) for term in terms if term)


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
    rowid: int
    file: str
    line: int
    score: float
    snippet: str
    matched: list[Match] = field(default_factory=list)

    def as_json(self) -> dict[str, Any]:
        return {"rowid": self.rowid, "file": self.file, "line": self.line, "score": self.score,
                "snippet": self.snippet, "matched": [match.as_json() for match in self.matched]}


@dataclass(frozen=True)
class SearchResult:
    query: str
    match: str
    hits: list[Hit]

    def as_json(self) -> dict[str, Any]:
        return {"query": self.query, "match": self.match, "hits": [hit.as_json() for hit in self.hits]}


def match_expression(db: Connection, text: str, rules: str | None = None) -> str:
    """The MATCH expression korvanta_match makes for the query with the index's analyzer."""
    arguments = _stored_settings(db).get("tokenizer_arguments", "")
    return str(db.execute("SELECT korvanta_match(?, ?, ?)", (text, rules or "", arguments))[0][0])


def search(db: Connection, text: str, rules: str | None = None, limit: int = 10, explain: bool = False,
           highlight: tuple[str, str] = ("[", "]")) -> SearchResult:
    """The best ``limit`` hits (by bm25) for the query analyzed with the rules of ``rules`` (a
    rule file), each with its file, line and a snippet with the matched terms between the
    ``highlight`` marks; with ``explain``, also which clause and alternative each hit matched."""
    expression = match_expression(db, text, rules)
    rows = db.execute(
        f"SELECT rowid, file, line, bm25({DOCUMENTS}), snippet({DOCUMENTS}, 0, ?, ?, '…', 16) "
        f"FROM {DOCUMENTS} WHERE {DOCUMENTS} MATCH ? ORDER BY bm25({DOCUMENTS}), rowid LIMIT ?",
        (highlight[0], highlight[1], expression, limit))
    hits = [Hit(rowid=row[0], file=row[1], line=row[2], score=row[3], snippet=row[4]) for row in rows]
    if explain and hits:
        hits = _explain(db, text, rules, hits)
    return SearchResult(query=text, match=expression, hits=hits)


def _explain(db: Connection, text: str, rules: str | None, hits: list[Hit]) -> list[Hit]:
    # The library's match plan is the record korvanta_match renders its expression from: each
    # branch's phrase is the engine text of a clause's terms or of one alternative, with its rule.
    located = load_rule_file(rules) if rules else []
    options = _query.QueryAnalysisOptions(rewrites=[rule.definition for rule in located])
    analyzer = analyzer_settings(db).build()
    plan = _query.plan_match(_query.QueryAnalyzer(analyzer, options).explain(text), located)
    rowids = [hit.rowid for hit in hits]
    marks = ", ".join("?" * len(rowids))
    matched: dict[int, list[Match]] = {rowid: [] for rowid in rowids}
    for position, clause in enumerate(plan.clauses):
        if clause.occur == _query.MUST_NOT or not clause.expression:
            continue
        for branch in clause.branches:
            if not branch.phrase:
                continue
            found = db.execute(f"SELECT rowid FROM {DOCUMENTS} WHERE {DOCUMENTS} MATCH ? AND rowid IN ({marks})",
                               [branch.phrase, *rowids])
            where = f"{branch.rule_file}:{branch.rule_line}" if branch.rule_file else None
            for (rowid,) in found:
                matched[rowid].append(Match(clause=position, clause_text=clause.text, alternative=branch.alternative,
                                            terms=list(branch.terms), rule=where))
    return [dataclasses.replace(hit, matched=matched[hit.rowid]) for hit in hits]
