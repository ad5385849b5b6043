"""korvanta.parallel: worker processes give exactly the in-process results, in input order."""

import random
from pathlib import Path

import pytest

from korvanta import plain
from korvanta.parallel import map_documents
from korvanta.settings import AnalyzerSettings, QueryAnalysisSettings, TermExtractionSettings

RULES = Path(__file__).resolve().parents[2] / "examples" / "rules" / "main.rules"
WORDS = ["The", "cats'", "running", "NYC", "big", "apple", "tv", "laptops", "café", "Straße", "ＡＢＣ", "foo:bar",
         "3.14", "42", "東京", "don't", '"big', 'apple"', "+tv", "-laptop", "a"]


def documents(count, seed=7):
    rng = random.Random(seed)
    # Lengths vary widely so that chunks finish out of order in the workers.
    return [" ".join(rng.choice(WORDS) for _ in range(rng.choice([0, 1, 5, 40, 400]))) for _ in range(count)]


@pytest.mark.parametrize("chunk_size", [1, 7, 256])
def test_two_jobs_equal_one_job_in_input_order(chunk_size):
    texts = documents(1500)
    settings = TermExtractionSettings(AnalyzerSettings(ascii_folding=True), min_term_length=2)
    one = list(map_documents(plain.extract, settings, texts, jobs=1))
    assert one == [plain.extract(settings, text) for text in texts]
    # A generator: the input is read lazily, in chunks.
    assert list(map_documents(plain.extract, settings, (text for text in texts), jobs=2,
                              chunk_size=chunk_size)) == one


def test_query_analysis_with_a_rule_file_in_workers():
    texts = documents(600, seed=11)
    settings = QueryAnalysisSettings(rule_file=str(RULES))
    assert list(map_documents(plain.analyze_query, settings, texts, jobs=2, chunk_size=50)) == [
        plain.analyze_query(settings, text) for text in texts]


def test_empty_input_and_bad_arguments():
    assert list(map_documents(plain.terms, AnalyzerSettings(), [], jobs=2)) == []
    with pytest.raises(ValueError, match="jobs must be at least 1"):
        list(map_documents(plain.terms, AnalyzerSettings(), ["x"], jobs=0))
    with pytest.raises(ValueError, match="chunk_size must be at least 1"):
        list(map_documents(plain.terms, AnalyzerSettings(), ["x"], jobs=2, chunk_size=0))


def test_a_failure_in_a_worker_reaches_the_caller():
    with pytest.raises(ValueError, match="term extractor min_term_length must be greater than zero"):
        list(map_documents(plain.extract, TermExtractionSettings(min_term_length=0), ["a", "b"], jobs=2))
