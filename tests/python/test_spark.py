"""korvanta.spark on a local Spark with two worker threads: every column equals what one
process computes with the same settings, row for row."""

import os
import random
import sys
from pathlib import Path

import pytest
from pyspark.sql import SparkSession
from pyspark.sql.types import IntegerType, StringType, StructField, StructType

from korvanta import plain, spark
from korvanta.settings import AnalyzerSettings, QueryAnalysisSettings, TermExtractionSettings

RULES_DIRECTORY = Path(__file__).resolve().parents[2] / "examples" / "rules"

WORDS = ["The", "cats'", "running", "shoes", "NYC", "big", "apple", "TV", "laptops", "café", "naïve", "Straße",
         "ＡＢＣ", "foo:bar", "U.S.A.", "don't", "3.14", "42", "wi-fi", "東京", "🙂", "über", "Ǆ", "a", "of", "news",
         "televisions", "cellphone"]
SCHEMA = StructType([StructField("id", IntegerType()), StructField("text", StringType())])


def documents(count, seed=20261215):
    """Seeded texts of 0 to 30 words, some with quotes and signs for the query parser, and a
    few nulls."""
    rng = random.Random(seed)
    rows = []
    for index in range(count):
        if index % 97 == 0:
            rows.append((index, None))
            continue
        words = [rng.choice(WORDS) for _ in range(rng.randrange(31))]
        decorated = [rng.choice(["", "", "+", "-", '"']) + word for word in words]
        rows.append((index, " ".join(decorated)))
    return rows


@pytest.fixture(scope="module")
def session():
    # The workers must run this interpreter, the one korvanta is installed in.
    os.environ["PYSPARK_PYTHON"] = sys.executable
    session = (SparkSession.builder.master("local[2]").appName("korvanta-test")
               .config("spark.ui.enabled", "false")
               .config("spark.sql.execution.arrow.maxRecordsPerBatch", "500")
               .getOrCreate())
    yield session
    session.stop()


@pytest.fixture(scope="module")
def frame(session):
    return session.createDataFrame(session.sparkContext.parallelize(documents(3000), 8), SCHEMA)


def collected(frame, output):
    return [(row["id"], row["text"], row[output]) for row in frame.orderBy("id").collect()]


def expected(rows, compute):
    return [(index, text, None if text is None else compute(text)) for index, text in rows]


def test_analyzed_and_extracted_terms_equal_one_process(frame):
    rows = documents(3000)
    analysis = AnalyzerSettings(ascii_folding=True, stem_exclusion_set={"news"})
    extraction = TermExtractionSettings(analysis, min_term_length=2, keep_numeric_terms=False,
                                        character_policy="ALPHABETIC")
    analyzed = collected(spark.analyze(frame, "text", analysis), "terms")
    assert analyzed == expected(rows, lambda text: plain.terms(analysis, text))
    extracted = collected(spark.extract_terms(frame, "text", extraction, output="extracted"), "extracted")
    assert extracted == expected(rows, lambda text: plain.extract(extraction, text))
    assert sum(len(terms or []) for _, _, terms in extracted) > 10000  # the texts were not trivial


def test_tokens_equal_one_process(frame):
    settings = AnalyzerSettings()
    result = collected(spark.analyze(frame, "text", settings, output="tokens", tokens=True), "tokens")
    want = expected(documents(3000), lambda text: plain.tokens(settings, text))
    assert [(i, t, None if tokens is None else [tuple(token) for token in tokens]) for i, t, tokens in result] == want


def test_queries_with_a_shipped_rule_file_equal_one_process(frame):
    # main.rules includes common.rules from its own directory: both must reach the workers.
    settings = QueryAnalysisSettings(rule_file=str(RULES_DIRECTORY / "main.rules"))
    result = collected(spark.analyze_queries(frame, "text", settings), "analyzed")
    want = expected(documents(3000), lambda text: plain.analyze_query(settings, text))
    assert [(i, t, None if query is None else query.asDict(recursive=True)) for i, t, query in result] == want
    alternatives = {alternative["kind"] for _, _, query in want if query
                    for clause in query["clauses"] for alternative in clause["alternatives"]}
    assert alternatives == {"EQUIVALENT", "EXPANSION"}  # rules of both files took effect


def test_bad_columns_are_refused(frame):
    with pytest.raises(ValueError, match="no column named 'body'"):
        spark.analyze(frame, "body", AnalyzerSettings())
    with pytest.raises(TypeError, match="column 'id' must hold strings"):
        spark.analyze(frame, "id", AnalyzerSettings())
    with pytest.raises(ValueError, match="already has a column named 'text'"):
        spark.analyze(frame, "text", AnalyzerSettings(), output="text")
