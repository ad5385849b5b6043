"""English text analysis for search: the korvanta library for Python.

This package re-exports the classes of the ``_korvanta`` extension module, so that
``import korvanta`` gives the analyzers, the term extractor and, as ``korvanta.query``, the
query parser, query analyzer, rule loader and rule validator.
"""

from importlib.metadata import PackageNotFoundError, version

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

try:
    __version__: str = version("korvanta")
except PackageNotFoundError:  # imported from a source tree that was never installed
    __version__ = "0+unknown"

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
    "query",
]
