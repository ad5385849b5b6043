"""Analysis of many texts at once, on every core.

``analyze_terms`` and ``extract`` return each text's terms, in input order, exactly as the
per-text operations (``EnglishAnalyzer.analyze_terms`` and ``TermExtractor.extract`` built
from the same settings) return them. The work runs on a pool of native threads
(``threads=None``: one per core this process may use) without the interpreter lock, so other
Python threads run meanwhile. Each thread builds its analyzer once; the pool and its
analyzers are kept for later calls with the same settings and thread count. Calls from
several Python threads that share a pool take turns on it.

Texts are given either as a sequence of ``str``/``bytes``/``bytearray``, which gives a list
of lists of ``str``, or as an Arrow string or large-string array (a ``pyarrow`` array or any
object with ``__arrow_c_array__``), which gives an Arrow ``list<string>`` array built through
the Arrow C data interface, without a Python object per text; a null text gives a null list.

A text that fails raises the exception the per-text operation raises for it, of the same
type, with its index in the message (``text 12: ...``) and on the exception as ``index``.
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


def default_threads() -> int:
    """The number of cores this process may run on."""
    if hasattr(os, "sched_getaffinity"):
        return max(1, len(os.sched_getaffinity(0)))
    return max(1, os.cpu_count() or 1)


@overload
def analyze_terms(texts: ArrowArrayExportable, settings: AnalyzerSettings | None = None,
                  threads: int | None = None) -> Any: ...
@overload
def analyze_terms(texts: Iterable[Text], settings: AnalyzerSettings | None = None,
                  threads: int | None = None) -> list[list[str]]: ...
def analyze_terms(texts: Iterable[Text] | ArrowArrayExportable, settings: AnalyzerSettings | None = None,
                  threads: int | None = None) -> Any:
    """Each text's ``analyze_terms``, in input order."""
    settings = AnalyzerSettings() if settings is None else settings
    per_text = settings.build().analyze_terms  # invalid settings fail here, as they do per text
    return _run(engine(settings, threads), texts, per_text)


@overload
def extract(texts: ArrowArrayExportable, settings: TermExtractionSettings, threads: int | None = None) -> Any: ...
@overload
def extract(texts: Iterable[Text], settings: TermExtractionSettings, threads: int | None = None) -> list[list[str]]: ...
def extract(texts: Iterable[Text] | ArrowArrayExportable, settings: TermExtractionSettings,
            threads: int | None = None) -> Any:
    """Each text's ``TermExtractor.extract``, in input order."""
    per_text = settings.build().extract
    return _run(engine(settings, threads), texts, per_text)


def engine(settings: AnalyzerSettings | TermExtractionSettings, threads: int | None = None) -> _batch.Engine:
    """The native engine for the settings: a pool of ``threads`` threads (every core for None),
    each with its own analyzer, made once per process and kept."""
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


def _run(native: _batch.Engine, texts: Iterable[Text] | ArrowArrayExportable,
         per_text: Callable[[Text], list[str]]) -> Any:
    if hasattr(texts, "__arrow_c_array__"):
        schema, array = texts.__arrow_c_array__()
        try:
            return _arrow_array(*native.arrow(schema, array))
        except _batch.ItemError as failure:
            index, cause = failure.args
            raise _naming_index(cause, index) from cause
    chunked = getattr(texts, "chunks", None)
    if chunked is not None and hasattr(texts, "__arrow_c_stream__"):
        import pyarrow  # a pyarrow ChunkedArray: one result chunk per chunk

        results = [_run(native, chunk, per_text) for chunk in chunked]
        return pyarrow.chunked_array(results, type=pyarrow.list_(pyarrow.string()))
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
