"""Analysis of many texts at once, on every core.

``analyze_terms`` and ``extract`` return each text's terms, in input order, exactly as the
per-text operations (``EnglishAnalyzer.analyze_terms`` and ``TermExtractor.extract`` built
from the same settings) return them. The work runs on a pool of native threads
(``threads=None``: one per core this process may use) without the interpreter lock, so other
Python threads run meanwhile. Each thread builds its analyzer once; the pool and its
analyzers are kept for later calls with the same settings and thread count. Calls from
several Python threads that share a pool take turns on it.

Texts are given in one of these forms, and the result comes back in the same form:

- a sequence of ``str``/``bytes``/``bytearray`` (or ``None``), which gives a list of lists of
  ``str`` (``None`` for ``None``); a lone ``str`` or ``bytes`` is refused with ``TypeError``;
- an Arrow array (a ``pyarrow`` array or any object with ``__arrow_c_array__``), which gives
  an Arrow ``list<string>`` array;
- an Arrow stream (any object with ``__arrow_c_stream__``: a ``pyarrow`` chunked array, table
  or record-batch reader, a polars Series or DataFrame, a DuckDB result), which gives a
  ``pyarrow`` chunked array with one chunk per chunk of the stream (a polars Series for
  polars input). The stream is read to its end; for bounded memory, pass its record batches
  one at a time.

Arrow texts may be strings or binaries with 32-bit or 64-bit offsets, string or binary views,
or a dictionary of any of these (each distinct value is then analyzed once). For a record
batch, table or DataFrame, ``column`` names the column to analyze (it may be left out when
there is only one). A null text gives a null list. The Arrow buffers are read and written
through the Arrow C data and stream interfaces, without a Python object per text.

A text that fails raises the exception the per-text operation raises for it, of the same
type, with its index in the message (``text 12: ...``; counted over the whole stream) and on
the exception as ``index``.

Ctrl-C stops a call within a fraction of a second, raising ``KeyboardInterrupt``; the pool
stays usable. ``engine()`` gives the native engine itself, for callers that manage their own
lists, Arrow capsules or blocks of lines.
"""

from __future__ import annotations

import functools
import os
from collections.abc import Callable, Iterable
from typing import Any, Protocol, TypeAlias, Union, overload

from korvanta import _native as _batch
from korvanta.settings import AnalyzerSettings, TermExtractionSettings

Text: TypeAlias = Union[str, bytes, bytearray]

# Engines (a thread pool with an analyzer per thread) kept for reuse, by settings and threads.
_ENGINES_KEPT = 8


class ArrowArrayExportable(Protocol):
    """Any object that offers an Arrow array through the Arrow PyCapsule interface."""

    def __arrow_c_array__(self, requested_schema: object | None = None) -> tuple[object, object]: ...


class ArrowStreamExportable(Protocol):
    """Any object that offers an Arrow stream through the Arrow PyCapsule interface."""

    def __arrow_c_stream__(self, requested_schema: object | None = None) -> object: ...


Arrow: TypeAlias = Union[ArrowArrayExportable, ArrowStreamExportable]


def default_threads() -> int:
    """The number of cores this process may run on."""
    if hasattr(os, "sched_getaffinity"):
        return max(1, len(os.sched_getaffinity(0)))
    return max(1, os.cpu_count() or 1)


@overload
def analyze_terms(texts: Arrow, settings: AnalyzerSettings | None = None, threads: int | None = None, *,
                  column: str | None = None) -> Any: ...
@overload
def analyze_terms(texts: Iterable[Text], settings: AnalyzerSettings | None = None,
                  threads: int | None = None, *, column: str | None = None) -> list[list[str]]: ...
@overload
def analyze_terms(texts: Iterable[Text | None], settings: AnalyzerSettings | None = None,
                  threads: int | None = None, *, column: str | None = None) -> list[list[str] | None]: ...
def analyze_terms(texts: Iterable[Text | None] | Arrow, settings: AnalyzerSettings | None = None,
                  threads: int | None = None, *, column: str | None = None) -> Any:
    """Each text's ``analyze_terms``, in input order."""
    settings = AnalyzerSettings() if settings is None else settings
    per_text = settings.build().analyze_terms  # invalid settings fail here, as they do per text
    return _run(engine(settings, threads), texts, per_text, column)


@overload
def extract(texts: Arrow, settings: TermExtractionSettings, threads: int | None = None, *,
            column: str | None = None) -> Any: ...
@overload
def extract(texts: Iterable[Text], settings: TermExtractionSettings, threads: int | None = None, *,
            column: str | None = None) -> list[list[str]]: ...
@overload
def extract(texts: Iterable[Text | None], settings: TermExtractionSettings, threads: int | None = None, *,
            column: str | None = None) -> list[list[str] | None]: ...
def extract(texts: Iterable[Text | None] | Arrow, settings: TermExtractionSettings,
            threads: int | None = None, *, column: str | None = None) -> Any:
    """Each text's ``TermExtractor.extract``, in input order."""
    per_text = settings.build().extract
    return _run(engine(settings, threads), texts, per_text, column)


def engine(settings: AnalyzerSettings | TermExtractionSettings, threads: int | None = None) -> _batch.Engine:
    """The native engine for the settings: a pool of ``threads`` threads (every core for None),
    each with its own analyzer (and extractor, for ``TermExtractionSettings``), made once per
    process and kept (the eight used most recently; a forked child makes its own).

    ``analyze_terms`` and ``extract`` run on it; calling it directly skips their checks and
    the naming of a failed text. Its operations, each giving results in input order:

    - ``terms(list)``: each item's terms as a list of ``str``. Items are ``str``, ``bytes`` or
      ``bytearray``. The call holds a reference to every item (and copies each bytearray)
      before its threads start, so another Python thread may change or clear the list, or
      the bytearrays, meanwhile: the result is that of the list as the call found it.
    - ``arrow(schema_capsule, array_capsule)``: the capsules of an Arrow string array (from
      ``__arrow_c_array__``); returns those of a ``list<string>`` array. The call takes the
      array out of its capsule (as the Arrow C data interface has a consumer do) and releases
      it when done, so the capsule can be used only once.
    - ``lines(bytes)``: one output line per input line (split at line feeds), its terms
      separated by spaces.

    A failing text raises ``korvanta._native.ItemError(index, cause)``, ``cause`` being the
    exception the per-text operation raises for it, or None when only that operation can
    tell. The work runs without the interpreter lock; calls from several Python threads on
    one engine take turns. Ctrl-C (any signal handler that raises, on the main thread) stops
    a call between chunks of texts, within a fraction of a second: the remaining chunks are
    dropped, the handler's exception (``KeyboardInterrupt``) is raised, and the engine stays
    usable.
    """
    count = default_threads() if threads is None else threads
    if isinstance(count, bool) or not isinstance(count, int) or count < 1:
        raise ValueError(f"threads must be a whole number of at least 1, not {threads!r}")
    # A forked child has none of its parent's threads, so it makes engines of its own.
    return _engine(settings, count, os.getpid())


@functools.lru_cache(maxsize=_ENGINES_KEPT)
def _engine(settings: AnalyzerSettings | TermExtractionSettings, threads: int, process: int) -> _batch.Engine:
    if isinstance(settings, TermExtractionSettings):
        return _batch.Engine(threads, settings.analyzer.options(), settings.options())
    return _batch.Engine(threads, settings.options())


def _run(native: _batch.Engine, texts: Iterable[Text | None] | Arrow, per_text: Callable[[Text], list[str]],
         column: str | None = None) -> Any:
    if isinstance(texts, (str, bytes, bytearray)):
        # Iterating it would analyze each character (or byte) as a text of its own.
        raise TypeError(f"expected a sequence of texts or Arrow data, not a lone {type(texts).__name__}; "
                        f"pass [text] for one text")
    if hasattr(texts, "__arrow_c_array__"):
        schema, array = texts.__arrow_c_array__()
        return _arrow_array(*_naming_failures(native.arrow, schema, array, column))
    if hasattr(texts, "__arrow_c_stream__"):
        # polars keeps strings as views: it takes string views in place, other strings it copies.
        polars = _is_polars(texts)
        stream = _naming_failures(native.arrow_stream, texts.__arrow_c_stream__(), column, polars)
        return _stream_result(texts, stream, column)
    if column is not None:
        raise TypeError(f"column= names a column of Arrow data, not of a {type(texts).__name__}")
    # The engine takes a list; this one also names a failing item below. (The engine reads
    # the items through references of its own, so a caller's list may change meanwhile.)
    items = list(texts)
    try:
        return native.terms(items)
    except _batch.ItemError as failure:
        index, cause = failure.args
        if cause is None:
            # The per-text operation says what is wrong with the item.
            try:
                per_text(items[index])
            except Exception as error:  # noqa: BLE001 - re-raised below with its index
                cause = error
            else:
                cause = RuntimeError("the per-text operation accepted a text the batch refused")
        raise _naming_index(cause, index) from cause


def _naming_failures(call: Callable[..., Any], *arguments: Any) -> Any:
    """The call's result; a failing Arrow text raises its cause, naming its index."""
    try:
        return call(*arguments)
    except _batch.ItemError as failure:
        index, cause = failure.args
        raise _naming_index(cause, index) from cause


def _naming_index(cause: BaseException, index: int) -> BaseException:
    """An exception of the same type as ``cause`` whose message starts with the index."""
    error: BaseException
    if isinstance(cause, UnicodeDecodeError):
        error = UnicodeDecodeError(cause.encoding, cause.object, cause.start, cause.end,
                                   f"{cause.reason} (text {index})")
    else:
        try:
            error = type(cause)(f"text {index}: {cause}")
        except Exception:  # noqa: BLE001 - a type that takes other arguments keeps its own
            error = cause
    setattr(error, "index", index)
    return error


class ArrowCapsules:
    """An Arrow array as the C data interface's capsules, for when pyarrow is not installed."""

    def __init__(self, schema: object, array: object) -> None:
        self._capsules: tuple[object, object] | None = (schema, array)

    def __arrow_c_array__(self, requested_schema: object | None = None) -> tuple[object, object]:
        if self._capsules is None:
            raise ValueError("the array was already exported")
        capsules, self._capsules = self._capsules, None
        return capsules


def _arrow_array(schema: object, array: object) -> Any:
    try:
        import pyarrow
    except ImportError:
        return ArrowCapsules(schema, array)
    return pyarrow.Array._import_from_c_capsule(schema, array)


class ArrowStreamCapsule:
    """An Arrow stream as the C stream interface's capsule, for when pyarrow is not installed."""

    def __init__(self, stream: object) -> None:
        self._stream: object | None = stream

    def __arrow_c_stream__(self, requested_schema: object | None = None) -> object:
        if self._stream is None:
            raise ValueError("the stream was already exported")
        stream, self._stream = self._stream, None
        return stream


def _stream_result(texts: object, stream: object, column: str | None) -> Any:
    """The stream's lists in the form the texts came in: a polars Series for polars data, a
    pyarrow chunked array otherwise (or the bare stream without pyarrow)."""
    if _is_polars(texts):
        import polars

        # Named as the texts' Series or column (polars names it after the stream's field).
        name = getattr(texts, "name", column)
        return polars.Series(ArrowStreamCapsule(stream)).alias(name if isinstance(name, str) else "")
    try:
        import pyarrow
    except ImportError:
        return ArrowStreamCapsule(stream)
    return pyarrow.ChunkedArray._import_from_c_capsule(stream)


def _is_polars(texts: object) -> bool:
    return type(texts).__module__.split(".")[0] == "polars"
