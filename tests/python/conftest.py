import pytest

import _korvanta
from _korvanta import query


@pytest.fixture
def analyzer() -> _korvanta.EnglishAnalyzer:
    return _korvanta.EnglishAnalyzer()


@pytest.fixture
def tv_rules() -> list[query.RewriteDefinition]:
    """A small rule set: one canonical rule and one alternative of each kind."""
    return [
        query.RewriteDefinition("nyc", "new york", query.CANONICAL),
        query.RewriteDefinition("tv", "television", query.EQUIVALENT),
        query.RewriteDefinition("laptop", "notebook computer", query.EXPANSION),
    ]


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line("markers", "spark: runs a local Spark session (slow; left out of quick runs)")
