"""100,000 calls of each service, successful and failing, keep resident memory flat."""

import pytest

import _korvanta as kv
from _korvanta import query

CALLS = 100_000


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def make_services():
    analyzer = kv.EnglishAnalyzer()
    rules = [query.RewriteDefinition("nyc", "new york", query.CANONICAL),
             query.RewriteDefinition("tv", "television", query.EQUIVALENT),
             query.RewriteDefinition("laptops", "notebook", query.EXPANSION)]
    extractor = kv.TermExtractor(analyzer)
    queries = query.QueryAnalyzer(analyzer, query.QueryAnalysisOptions(rewrites=rules))
    validator = query.RewriteValidator(analyzer)
    loader = query.RewriteLoader()
    parser = query.QueryParser()
    return {
        "analyze": lambda i: analyzer.analyze(f"The {i} running Cats' naïve café"),
        "analyze_terms": lambda i: analyzer.analyze_terms(f"Dogs {i} barking"),
        "normalize": lambda i: analyzer.normalize(f"Ｆｕｌｌ width {i} ÀB"),
        "extract": lambda i: extractor.extract(f"42 big café dogs {i}"),
        "parse query": lambda i: parser.parse(f'+nyc -"cheap {i}" tv'),
        "analyze query": lambda i: queries.analyze(f'+nyc -"cheap laptops" tv {i}'),
        "parse rules": lambda i: loader.parse(f"a{i} -> b; c => d{i}"),
        "validate": lambda i: validator.validate(rules),
        # Error paths: the exception and its message must be released too.
        "faulty rules": lambda i: loader.parse(f"statement{i}"),
        "undecodable message": lambda i: loader.parse(b"caf\xe9 " + str(i).encode()),
        "missing file": lambda i: loader.load_file(f"/nonexistent/{i}.rules"),
    }


@pytest.mark.parametrize("name", list(make_services()))
def test_resident_memory_stays_flat(name):
    call = make_services()[name]

    def run(start, count):
        for i in range(start, start + count):
            try:
                call(i)
            except (ValueError, RuntimeError):
                pass

    # Warm up first, so caches, interned objects and allocator arenas have settled.
    run(0, 10_000)
    before = resident_bytes()
    run(10_000, CALLS)
    growth = resident_bytes() - before
    # 100,000 calls leaking even 64 bytes each would pass 6 MB.
    assert growth < 4 << 20, f"{name}: resident memory grew by {growth} bytes"
