"""The tables of a PostgreSQL index and the settings it was made with.

An index lives in the first schema of the connection's search path:
- ``korvanta_documents(rowid, body, file, line, id, source, terms)``: ``terms`` is the
  body's ``tsvector``, generated through the index's text search configuration and kept in a
  GIN index; ``id`` is the document's own id (NULL for a line of text, whose id is FILE:LINE);
- ``korvanta_settings``, ``korvanta_progress`` and ``korvanta_ids``: as the FTS5 index keeps
  them, the settings in the same JSON form with its SHA-256.

With the default analyzer options documents are analyzed by the extension's ``korvanta``
configuration. Other options get a dictionary ``korvanta_index`` made from the ``korvanta``
template with the options as its parameters, and a configuration ``korvanta_index`` using it;
queries are analyzed through the same dictionary.
"""

from __future__ import annotations

import hashlib
import json

from korvanta.options import analyzer_option_texts
from korvanta.search import DamagedIndex, NoIndex
from korvanta.search.fts5.schema import FORMAT, StoredSettings, settings_text
from korvanta.search.postgresql.connection import Connection, sql
from korvanta.settings import AnalyzerSettings

DOCUMENTS = "korvanta_documents"
SETTINGS = "korvanta_settings"
PROGRESS = "korvanta_progress"
IDS = "korvanta_ids"
TABLES = (DOCUMENTS, SETTINGS, PROGRESS, IDS)
# The dictionary and configuration of an index with other than the default options.
OWN_CONFIGURATION = "korvanta_index"
DEFAULT_CONFIGURATION = "korvanta"


def ident(name: str) -> sql.Identifier:
    return sql.Identifier(name)


def configuration(settings: AnalyzerSettings) -> str:
    """The text search configuration documents with these settings are analyzed by."""
    return DEFAULT_CONFIGURATION if settings == AnalyzerSettings() else OWN_CONFIGURATION


def dictionary(settings: AnalyzerSettings) -> str | None:
    """The index's own dictionary, or None when the extension's default one serves."""
    return None if settings == AnalyzerSettings() else OWN_CONFIGURATION


def _checksum(text: str) -> str:
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def _present(db: Connection) -> list[str]:
    found = {row[0] for row in db.execute(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema() "
        "AND table_name = ANY(%s)", (list(TABLES),))}
    return [table for table in TABLES if table in found]


def has_index(db: Connection) -> bool:
    return bool(_present(db))


def read_settings(db: Connection) -> StoredSettings:
    """The settings the index was made with; ``NoIndex`` when there is none, ``DamagedIndex``
    when they (or the tables beside them) cannot be trusted."""
    name = db.name
    present = _present(db)
    if not present:
        raise NoIndex(f"{name} holds no korvanta index (make one with korvanta index)")
    rebuild = f"rebuild it: korvanta index --rebuild {name} FILE..."
    missing = [table for table in TABLES if table not in present]
    if SETTINGS in missing:
        raise DamagedIndex(f"{name}: the index is missing its table {SETTINGS}; {rebuild}")
    rows = db.execute(sql.SQL("SELECT settings, checksum FROM {}").format(ident(SETTINGS)))
    damaged = DamagedIndex(f"{name}: the index's stored settings are damaged; {rebuild}")
    if len(rows) != 1 or _checksum(rows[0][0]) != rows[0][1]:
        raise damaged
    try:
        record = json.loads(rows[0][0])
        if record["format"] != FORMAT:
            raise DamagedIndex(f"{name} was made by another korvanta (index format {record['format']}); {rebuild}")
        stored = StoredSettings(AnalyzerSettings(**record["analyzer"]), per_file=bool(record["per_file"]))
    except (ValueError, TypeError, KeyError, AttributeError):
        raise damaged from None
    if missing:
        raise DamagedIndex(f"{name}: the index is missing its table {missing[0]}; {rebuild}")
    return stored


def _create_configuration(db: Connection, settings: AnalyzerSettings) -> None:
    # DDL takes no parameters: option values go in as quoted literals, names as identifiers.
    parameters = sql.SQL(", ").join(
        sql.SQL("{} = {}").format(ident(option), sql.Literal(text))
        for option, text in analyzer_option_texts(settings.options()))
    db.execute(sql.SQL("CREATE TEXT SEARCH DICTIONARY {} (TEMPLATE = korvanta, {})").format(
        ident(OWN_CONFIGURATION), parameters))
    db.execute(sql.SQL("CREATE TEXT SEARCH CONFIGURATION {} (COPY = korvanta)").format(ident(OWN_CONFIGURATION)))
    db.execute(sql.SQL("ALTER TEXT SEARCH CONFIGURATION {} ALTER MAPPING FOR word WITH {}").format(
        ident(OWN_CONFIGURATION), ident(OWN_CONFIGURATION)))


def create(db: Connection, stored: StoredSettings) -> None:
    """Makes the index's tables (and its configuration when it needs one) in one transaction."""
    text = settings_text(stored)
    with db.transaction():
        if dictionary(stored.analyzer):
            _create_configuration(db, stored.analyzer)
        db.execute(sql.SQL("CREATE TABLE {}(settings text NOT NULL, checksum text NOT NULL)").format(ident(SETTINGS)))
        db.execute(sql.SQL("CREATE TABLE {}(source serial PRIMARY KEY, path text NOT NULL UNIQUE, name text NOT NULL, "
                           "size bigint NOT NULL, mtime_ns bigint NOT NULL, done bigint NOT NULL)").format(ident(PROGRESS)))
        db.execute(sql.SQL("CREATE TABLE {}(id text PRIMARY KEY, source integer NOT NULL, line bigint NOT NULL)").format(
            ident(IDS)))
        db.execute(sql.SQL(
            "CREATE TABLE {}(rowid bigserial PRIMARY KEY, body text NOT NULL, file text NOT NULL, line bigint NOT NULL, "
            "id text, source integer NOT NULL, terms tsvector GENERATED ALWAYS AS (to_tsvector({}::regconfig, body)) STORED)"
        ).format(ident(DOCUMENTS), sql.Literal(configuration(stored.analyzer))))
        db.execute(sql.SQL("CREATE INDEX {} ON {} USING gin (terms)").format(
            ident(DOCUMENTS + "_terms"), ident(DOCUMENTS)))
        db.execute(sql.SQL("CREATE INDEX {} ON {} (source)").format(ident(DOCUMENTS + "_source"), ident(DOCUMENTS)))
        db.execute(sql.SQL("INSERT INTO {}(settings, checksum) VALUES (%s, %s)").format(ident(SETTINGS)),
                   (text, _checksum(text)))


def count(db: Connection) -> int:
    """The documents in the index."""
    return int(db.execute(sql.SQL("SELECT count(*) FROM {}").format(ident(DOCUMENTS)))[0][0])


def drop(db: Connection) -> None:
    with db.transaction():
        for table in TABLES:
            db.execute(sql.SQL("DROP TABLE IF EXISTS {}").format(ident(table)))
        db.execute(sql.SQL("DROP TEXT SEARCH CONFIGURATION IF EXISTS {}").format(ident(OWN_CONFIGURATION)))
        db.execute(sql.SQL("DROP TEXT SEARCH DICTIONARY IF EXISTS {}").format(ident(OWN_CONFIGURATION)))
