"""Module initialization: docstrings, the submodule, definition order, the module cache
and the interpreter version check."""

import glob
import importlib.util
import os
import subprocess
import sys

import pytest

import _korvanta
from _korvanta import query


def test_module_and_submodule_identity():
    assert _korvanta.__doc__ == "Python bindings for the korvanta English analysis library"
    assert query.__doc__ == "Query parsing and analysis helpers"
    assert query.__name__ == "_korvanta.query"
    assert sys.modules["_korvanta.query"] is query
    assert query.__file__ == _korvanta.__file__


def test_types_are_named_in_signatures_because_they_were_defined_first():
    # A type used before its definition would show up under its C++ name instead.
    extractor_doc = _korvanta.TermExtractor.__init__.__doc__
    assert "analyzer: _korvanta.Analyzer" in extractor_doc
    assert "options: _korvanta.TermExtractionOptions" in extractor_doc
    assert "-> list[_korvanta.Token]" in _korvanta.EnglishAnalyzer.analyze.__doc__
    assert "arg0: _korvanta.EnglishAnalyzerOptions" in _korvanta.EnglishAnalyzer.__init__.__doc__
    analyzer_doc = query.QueryAnalyzer.__init__.__doc__
    assert "analyzer: _korvanta.Analyzer" in analyzer_doc
    assert "options: _korvanta.query.QueryAnalysisOptions" in analyzer_doc
    assert "definition: _korvanta.query.RewriteDefinition" in query.ValidatedRewrite.__init__.__doc__
    assert "-> _korvanta.query.RewriteValidationResult" in query.RewriteValidator.validate.__doc__
    assert "kind: _korvanta.query.RewriteKind" in query.RewriteDefinition.__init__.__doc__


def test_classes_have_no_docstrings_or_value_semantics():
    classes = [_korvanta.Token, _korvanta.EnglishAnalyzer, query.ParsedClause, query.QueryAnalyzer,
               _korvanta.TermCharacterPolicy, query.ClauseOccur, query.RewriteValidationCode]
    for cls in classes:
        assert cls.__doc__ is None
    first, second = query.ParsedClause(text="x"), query.ParsedClause(text="x")
    assert first != second  # identity comparison
    assert repr(first).startswith("<_korvanta.query.ParsedClause object at ")


def test_executing_the_module_again_reuses_the_cached_module():
    spec = importlib.util.spec_from_file_location("_korvanta", _korvanta.__file__)
    again = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(again)
    assert again is _korvanta
    assert again.EnglishAnalyzer is _korvanta.EnglishAnalyzer


def other_interpreters():
    """Installed CPython 3.11 and 3.12 interpreters. Older ones, and 3.13, lack C functions
    that the module links, so the dynamic loader would refuse it before its entry point ran."""
    versions = os.path.join(os.path.expanduser("~"), ".pyenv", "versions")
    found = []
    for minor in ("3.11", "3.12"):
        found += sorted(glob.glob(os.path.join(versions, minor + ".*", "bin", "python" + minor)))
    return found


@pytest.mark.skipif(not other_interpreters(), reason="no CPython other than 3.10 is installed")
@pytest.mark.parametrize("interpreter", other_interpreters())
def test_import_under_another_minor_version_fails_with_version_mismatch(interpreter):
    # The extension file name carries the 3.10 tag, so load it by path: the entry point
    # then runs, and its version check must refuse before touching the interpreter.
    script = (
        "import importlib.machinery, importlib.util, sys\n"
        "path = sys.argv[1]\n"
        "loader = importlib.machinery.ExtensionFileLoader('_korvanta', path)\n"
        "spec = importlib.util.spec_from_file_location('_korvanta', path, loader=loader)\n"
        "try:\n"
        "    importlib.util.module_from_spec(spec)\n"
        "except ImportError as error:\n"
        "    sys.stdout.write(str(error))\n"
        "    sys.exit(0)\n"
        "sys.exit('import succeeded')\n"
    )
    completed = subprocess.run(
        [interpreter, "-c", script, _korvanta.__file__], capture_output=True, text=True, timeout=60
    )
    assert completed.returncode == 0, completed.stderr
    runtime = subprocess.run(
        [interpreter, "-c", "import sys; sys.stdout.write(sys.version)"],
        capture_output=True, text=True, timeout=60,
    ).stdout
    assert completed.stdout == (
        "Python version mismatch: module was compiled for Python 3.10, "
        f"but the interpreter version is incompatible: {runtime}."
    )
