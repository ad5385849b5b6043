"""The tables of an FTS5 index and the settings it was made with.

An index is:
- ``documents(body, file, line, id, source)``: the FTS5 table, analyzed by the ``korvanta``
  tokenizer with the index's settings; ``id`` is the document's own id (NULL for a line of
  text, whose id is FILE:LINE, made when read rather than stored once more), ``source``
  the row of ``korvanta_progress`` it came from;
- ``korvanta_settings``: one row, the settings as JSON (the analyzer's fields and whether a
  document is a whole file) with its SHA-256, so that a damaged byte is noticed rather than
  read as other settings;
- ``korvanta_progress``: per source file, keyed by its resolved path, its size and
  modification time when it was indexed and the last line committed;
- ``korvanta_ids``: the ids of documents that have their own, unique.

The database is in WAL mode, chosen when the index is made: readers see the last committed
state and never wait for the writer, nor the writer for them.
"""

from __future__ import annotations

import dataclasses
import hashlib
import json
from typing import Any

from korvanta.options import ANALYZER_OPTIONS, analyzer_option_texts
from korvanta.search import DamagedIndex, NoIndex
from korvanta.search.fts5.connection import Connection, DatabaseError
from korvanta.settings import AnalyzerSettings

DOCUMENTS = "documents"
SETTINGS = "korvanta_settings"
PROGRESS = "korvanta_progress"
IDS = "korvanta_ids"
TABLES = (DOCUMENTS, SETTINGS, PROGRESS, IDS)

# The layout this code reads and writes; an index of another one is rebuilt, not guessed at.
FORMAT = 2


@dataclasses.dataclass(frozen=True)
class StoredSettings:
    analyzer: AnalyzerSettings
    per_file: bool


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


def settings_text(stored: StoredSettings) -> str:
    fields: dict[str, Any] = {f.name: getattr(stored.analyzer, f.name) for f in dataclasses.fields(stored.analyzer)}
    for spec in ANALYZER_OPTIONS:
        if spec.type == "word_set":
            fields[spec.name] = sorted(fields[spec.name])
    return json.dumps({"format": FORMAT, "analyzer": fields, "per_file": stored.per_file}, sort_keys=True)


def _checksum(text: str) -> str:
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def _present(db: Connection) -> list[str]:
    marks = ", ".join("?" * len(TABLES))
    found = {row[0] for row in db.execute(f"SELECT name FROM sqlite_master WHERE name IN ({marks})", TABLES)}
    return [table for table in TABLES if table in found]


def has_index(db: Connection) -> bool:
    """Whether ``db`` holds an index, whole or in part."""
    return bool(_present(db))


def read_settings(db: Connection) -> StoredSettings:
    """The settings the index in ``db`` was made with; ``NoIndex`` when there is none and
    ``DamagedIndex`` when they, or the tables beside them, cannot be trusted."""
    name = db.path
    present = _present(db)
    if not present:
        raise NoIndex(f"{name} holds no korvanta index (make one with korvanta index)")
    rebuild = f"rebuild it: korvanta index --rebuild {name} FILE..."
    missing = [table for table in TABLES if table not in present]
    if SETTINGS in missing:
        raise DamagedIndex(f"{name}: the index is missing its table {SETTINGS}; {rebuild}")
    try:
        rows = db.execute(f"SELECT settings, checksum FROM {SETTINGS}")
    except DatabaseError as error:
        if "no such column" in str(error):
            raise DamagedIndex(f"{name} was made by an earlier korvanta; {rebuild}") from None
        raise
    damaged = DamagedIndex(f"{name}: the index's stored settings are damaged; {rebuild}")
    if len(rows) != 1 or not all(isinstance(value, str) for value in rows[0]):
        raise damaged
    text, checksum = rows[0]
    if _checksum(text) != checksum:
        raise damaged
    try:
        record = json.loads(text)
        if record["format"] != FORMAT:
            raise DamagedIndex(f"{name} was made by another korvanta (index format {record['format']}); {rebuild}")
        fields = record["analyzer"]
        stored = StoredSettings(AnalyzerSettings(**fields), per_file=bool(record["per_file"]))
    except (ValueError, TypeError, KeyError, AttributeError):
        # A checksum that matches text of another shape: written by no korvanta.
        raise damaged from None
    if missing:
        raise DamagedIndex(f"{name}: the index is missing its table {missing[0]}; {rebuild}")
    return stored


def create(db: Connection, stored: StoredSettings) -> None:
    """Makes the index's tables, with the settings, in one transaction."""
    if db.path not in ("", ":memory:"):
        # Persistent: set once, every later connection reads and writes in WAL mode.
        db.execute("PRAGMA journal_mode = WAL")
    text = settings_text(stored)
    arguments = tokenizer_arguments(stored.analyzer)
    with db.transaction():
        db.execute(f"CREATE TABLE {SETTINGS}(settings TEXT NOT NULL, checksum TEXT NOT NULL)")
        db.execute(f"CREATE TABLE {PROGRESS}(source INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, "
                   "name TEXT NOT NULL, size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL, done INTEGER NOT NULL)")
        db.execute(f"CREATE TABLE {IDS}(id TEXT PRIMARY KEY, source INTEGER NOT NULL, line INTEGER NOT NULL)")
        try:
            db.execute(f"CREATE VIRTUAL TABLE {DOCUMENTS} USING fts5(body, file UNINDEXED, line UNINDEXED, "
                       f"id UNINDEXED, source UNINDEXED, {tokenize_option(stored.analyzer)})")
        except DatabaseError as error:
            reason = db.execute("SELECT korvanta_tokenizer_error(?)", (arguments,))[0][0]
            raise DatabaseError(f"{error}: {reason} (korvanta_tokenizer_error says)" if reason else str(error))
        db.execute(f"INSERT INTO {SETTINGS}(settings, checksum) VALUES (?, ?)", (text, _checksum(text)))


def drop(db: Connection) -> None:
    """Removes the index's tables (of this layout or an earlier one)."""
    with db.transaction():
        for table in TABLES:
            db.execute(f"DROP TABLE IF EXISTS {table}")
