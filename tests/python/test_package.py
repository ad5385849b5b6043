"""The pure-Python package installed with the extension: its names are the extension's own."""

from importlib.metadata import version
from importlib.resources import files

import _korvanta
import korvanta
import korvanta.query


def test_version_comes_from_the_installed_distribution():
    assert korvanta.__version__ == version("korvanta")


def test_every_public_name_of_the_extension_is_reexported_unchanged():
    for module, package in ((_korvanta, korvanta), (_korvanta.query, korvanta.query)):
        public = {name for name in dir(module) if not name.startswith("_") and name != "query"}
        assert public <= set(package.__all__), public - set(package.__all__)
        for name in public:
            assert getattr(package, name) is getattr(module, name), name


def test_query_is_importable_as_a_module_and_works():
    from korvanta.query import QueryAnalysisOptions, QueryAnalyzer, RewriteLoader

    rules = RewriteLoader().parse("nyc -> new york")
    analyzed = QueryAnalyzer(korvanta.EnglishAnalyzer(), QueryAnalysisOptions(rewrites=rules)).analyze("nyc")
    assert analyzed.clauses[0].terms == ["new", "york"]


def test_package_declares_itself_typed():
    assert files("korvanta").joinpath("py.typed").is_file()
