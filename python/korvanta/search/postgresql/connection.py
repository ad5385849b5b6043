"""A connection to a PostgreSQL database through psycopg, with the korvanta extension present.

The target is a libpq connection URI (``postgresql://user@host/db``, ``?host=/socket/dir``,
``options=-csearch_path=...`` to keep the index in a schema of its own). Messages name the
target without its password.
"""

from __future__ import annotations

import urllib.parse
from collections.abc import Iterable, Mapping, Sequence
from typing import Any

from korvanta.search import SearchError, _redacted

try:
    import psycopg
    from psycopg import sql as sql  # the other modules take it from here, after the check
except ImportError:
    raise SearchError("PostgreSQL targets need psycopg: pip install 'korvanta[postgresql]'") from None

INSTALL_HINT = ("build and install it on the server with scripts/build-postgresql-extension.sh, "
                "then CREATE EXTENSION korvanta")


def display_name(target: str) -> str:
    """The address without its password, whether written as user:secret@ or as ?password=."""
    address, mark, query = _redacted(target).partition("?")
    if not mark:
        return address
    kept = [(key, value) for key, value in urllib.parse.parse_qsl(query, keep_blank_values=True) if key != "password"]
    return address + ("?" + urllib.parse.urlencode(kept, safe="/") if kept else "")


class DatabaseError(SearchError):
    """An error reported by PostgreSQL (or the extension's functions), with its message."""


class Connection:
    """An autocommit connection; ``transaction()`` groups statements. ``name`` is the target
    as messages show it."""

    def __init__(self, target: str, busy_timeout: float) -> None:
        self.psycopg: Any = psycopg
        self.name = display_name(target)
        self.busy_timeout = busy_timeout
        try:
            self.raw = self.psycopg.connect(target, autocommit=True)
        except self.psycopg.Error as error:
            raise DatabaseError(f"cannot connect to {self.name}: {_first_line(error)}") from None
        # A statement waits this long for a lock another session holds, then fails.
        self.execute("SELECT set_config('lock_timeout', %s, false)", (f"{int(busy_timeout * 1000)}ms",))

    def execute(self, statement: Any, parameters: Sequence[object] | Mapping[str, object] = ()) -> list[tuple[Any, ...]]:
        try:
            cursor = self.raw.execute(statement, parameters if isinstance(parameters, Mapping) else tuple(parameters))
            return [tuple(row) for row in cursor.fetchall()] if cursor.description else []
        except self.psycopg.Error as error:
            raise self._error(error) from None

    def executemany(self, statement: Any, rows: Iterable[Sequence[object]]) -> None:
        try:
            with self.raw.cursor() as cursor:
                cursor.executemany(statement, [tuple(row) for row in rows])
        except self.psycopg.Error as error:
            raise self._error(error) from None

    def transaction(self) -> Any:
        return self.raw.transaction()

    def _error(self, error: Exception) -> DatabaseError:
        if isinstance(error, self.psycopg.errors.LockNotAvailable):
            return LockTimeout(f"{self.name} is locked by another session (waited {self.busy_timeout:g} s)")
        return DatabaseError(f"{self.name}: {_first_line(error)}")

    def close(self) -> None:
        self.raw.close()


class LockTimeout(DatabaseError):
    """A statement waited longer than the busy timeout for another session's lock."""


def _first_line(error: Exception) -> str:
    text = str(error).strip()
    return text.splitlines()[0] if text else type(error).__name__


def ensure_extension(db: Connection, create: bool) -> None:
    """The extension is in the database; making an index creates it when the server has it."""
    if db.execute("SELECT 1 FROM pg_extension WHERE extname = 'korvanta'"):
        return
    available = db.execute("SELECT 1 FROM pg_available_extensions WHERE name = 'korvanta'")
    if not available:
        raise DatabaseError(f"{db.name}: the server has no korvanta extension; {INSTALL_HINT}")
    if not create:
        raise DatabaseError(f"{db.name}: the korvanta extension is not created in this database; "
                            "run CREATE EXTENSION korvanta (or make an index with korvanta index)")
    db.execute("CREATE EXTENSION IF NOT EXISTS korvanta")
