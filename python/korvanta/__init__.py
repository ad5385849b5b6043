"""English text analysis for search: the korvanta library for Python.

This package re-exports the classes of the ``_korvanta`` extension module, so that
``import korvanta`` gives the analyzers, the term extractor and, as ``korvanta.query``, the
query parser, query analyzer, rule loader and rule validator.
"""

from __future__ import annotations

from importlib.metadata import PackageNotFoundError, version
from typing import TYPE_CHECKING

from _korvanta import (
    ALPHABETIC,
    ANY,
    ASCII_ALPHABETIC,
    Analyzer,
    EnglishAnalyzer,
    EnglishAnalyzerOptions,
    TermCharacterPolicy,
    TermExtractionOptions,
    TermExtractor,
    Token,
)

from korvanta import query

if TYPE_CHECKING:
    from korvanta.diagnostics import FastPath

try:
    __version__: str = version("korvanta")
except PackageNotFoundError:  # imported from a source tree that was never installed
    __version__ = "0+unknown"



def fast_paths() -> tuple[FastPath, ...]:
    """Every fast path of the library, in a fixed order: its name (as ``KORVANTA_REFERENCE``
    takes it), what it does, whether it is active and, when it is not, why."""
    # Imported here: the package's native module is not needed to analyze.
    from korvanta.diagnostics import fast_paths as statuses

    return statuses()


__all__ = [
    "ALPHABETIC",
    "ANY",
    "ASCII_ALPHABETIC",
    "Analyzer",
    "EnglishAnalyzer",
    "EnglishAnalyzerOptions",
    "TermCharacterPolicy",
    "TermExtractionOptions",
    "TermExtractor",
    "Token",
    "__version__",
    "fast_paths",
    "query",
]
