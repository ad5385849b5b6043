"""A connection to an SQLite database with korvanta's extension loaded, through whichever
driver can load it: the standard library's ``sqlite3`` where it was built to load extensions,
APSW otherwise (a dependency of the package, for the interpreters whose ``sqlite3`` cannot).

The busy timeout is set on the connection before anything reads the database: loading the
extension already does (it looks for FTS5), and a writer committing at that moment would
otherwise fail the load with "database is locked".
"""

from __future__ import annotations

import os
import sqlite3
from collections.abc import Iterable, Sequence
from pathlib import Path
from typing import Any

from korvanta.search import SearchError

EXTENSION_FILE = "korvanta_sqlite.so"

# How long a statement waits for another connection's lock before it fails.
BUSY_TIMEOUT_SECONDS = 30.0


class DatabaseError(SearchError):
    """An error reported by SQLite (or by the extension's functions), with SQLite's message."""


def extension_path() -> str:
    """The path of the loadable extension shipped with this package."""
    return str(Path(__file__).parent.parent.parent / EXTENSION_FILE)


def stdlib_loads_extensions() -> bool:
    return hasattr(sqlite3.Connection, "enable_load_extension")


def _apsw() -> Any:
    try:
        import apsw
    except ImportError:
        raise DatabaseError("this Python's sqlite3 cannot load extensions and APSW is not installed: "
                            "pip install apsw") from None
    return apsw


class Connection:
    """A database connection with the extension loaded. ``raw`` is the underlying
    ``sqlite3.Connection`` or ``apsw.Connection``; every statement runs in autocommit mode
    unless inside ``transaction()``."""

    def __init__(self, path: str | os.PathLike[str], backend: str | None = None,
                 busy_timeout: float = BUSY_TIMEOUT_SECONDS) -> None:
        backend = backend or ("sqlite3" if stdlib_loads_extensions() else "apsw")
        self.backend = backend
        self.path = os.fspath(path)
        self.busy_timeout = busy_timeout
        self._errors: tuple[type[BaseException], ...]
        if backend == "sqlite3":
            self._errors = (sqlite3.Error,)
        elif backend == "apsw":
            apsw = _apsw()
            self._errors = (apsw.Error,)
        else:
            raise ValueError(f"unknown SQLite backend: {backend!r}")
        # Either backend reports a file it cannot open, or load the extension into, the same
        # way: DatabaseError naming the file, with SQLite's reason.
        raw: Any = None
        try:
            if backend == "sqlite3":
                raw = sqlite3.connect(self.path, isolation_level=None, timeout=busy_timeout)
            else:
                raw = apsw.Connection(self.path)
                raw.setbusytimeout(int(busy_timeout * 1000))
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
            raise DatabaseError(f"{self.path}: {_open_failure(message_of(error))}") from None
        self.raw = raw
        # A database file may come from anyone: its views and triggers get no functions or
        # virtual tables that could reach outside it.
        self.execute("PRAGMA trusted_schema = OFF")

    def execute(self, sql: str, parameters: Sequence[object] = ()) -> list[tuple[Any, ...]]:
        """Runs one statement and returns all its rows."""
        try:
            return [tuple(row) for row in self.raw.execute(sql, tuple(parameters))]
        except self._errors as error:
            raise DatabaseError(message_of(error)) from None

    def executemany(self, sql: str, rows: Iterable[Sequence[object]]) -> None:
        try:
            for _ in self.raw.executemany(sql, [tuple(row) for row in rows]) or ():
                pass
        except self._errors as error:
            raise DatabaseError(message_of(error)) from None

    def transaction(self) -> _Transaction:
        """A context that commits what ran inside it, or rolls it back on an exception. It takes
        the write lock at once (BEGIN IMMEDIATE), so that what it reads stays true until it
        commits."""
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
        if kind is None:
            self._connection.execute("COMMIT")
            return
        try:
            self._connection.execute("ROLLBACK")
        except DatabaseError:
            # SQLite rolls back by itself after some errors (a full disk, an interrupt); the
            # error that got here is the one to report.
            pass


def message_of(error: BaseException) -> str:
    # APSW prefixes its messages with the error's class ("SQLError: ..."); SQLite's text is what
    # tells the user something.
    text = str(error)
    for prefix in ("SQLError: ", "ExecutionCompleteError: ", "ExtensionLoadingError: ", "BusyError: ",
                   "NotADBError: ", "CorruptError: ", "CantOpenError: ", "Error: "):
        if text.startswith(prefix):
            return text[len(prefix):]
    return text


# SQLite's reasons that a file cannot be used, which the extension's loader wraps in words of
# its own ("error during initialization: ... cannot reach FTS5: file is not a database").
_FILE_FAULTS = ("file is not a database", "database disk image is malformed", "database is locked",
                "unable to open database file", "disk I/O error")


def _open_failure(reason: str) -> str:
    return next((fault for fault in _FILE_FAULTS if reason.endswith(fault)), reason)


def is_busy(error: BaseException) -> bool:
    text = str(error)
    return "database is locked" in text or "database table is locked" in text


def connect(path: str | os.PathLike[str], backend: str | None = None) -> Connection:
    """Opens (or creates) the database at ``path`` with the extension loaded. ``backend`` is
    ``"sqlite3"`` or ``"apsw"``; by default the standard library when it can load extensions."""
    return Connection(path, backend)
