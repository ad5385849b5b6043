"""korvanta.spark on a local Spark with two worker threads: every column equals what one
process computes with the same settings, row for row."""

import importlib.util
import json
import os
import random
import subprocess
import sys
from pathlib import Path
from urllib.parse import unquote, urlparse

import pyarrow as pa
import pytest
from pyspark.sql import SparkSession
from pyspark.sql.types import IntegerType, StringType, StructField, StructType

from korvanta import plain, spark
from korvanta.settings import AnalyzerSettings, QueryAnalysisSettings, TermExtractionSettings

pytestmark = pytest.mark.spark

ROOT = Path(__file__).resolve().parents[2]
RULES_DIRECTORY = ROOT / "examples" / "rules"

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


def write_rules(directory, files):
    for name, text in files.items():
        path = directory / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(text if isinstance(text, bytes) else text.encode())
    return directory / "main.rules"


# A rule file that includes another from a subdirectory, which includes a third from its own.
NESTED_RULES = {
    "main.rules": "nyc -> new york city;\ninclude \"synonyms/common.rules\";\nbig apple -> nyc;\n",
    "synonyms/common.rules": "tv => television;\ninclude deeper/more.rules;\ncellphone => mobile phone;\n",
    "synonyms/deeper/more.rules": "laptop ~> notebook computer;\nnews => tidings;\n",
}


@pytest.mark.parametrize("ship_rule_file", [True, False])
def test_queries_with_rules_included_from_subdirectories_equal_one_process(frame, tmp_path, ship_rule_file):
    settings = QueryAnalysisSettings(rule_file=str(write_rules(tmp_path, NESTED_RULES)))
    result = collected(spark.analyze_queries(frame, "text", settings, ship_rule_file=ship_rule_file), "analyzed")
    want = expected(documents(3000), lambda text: plain.analyze_query(settings, text))
    assert [(i, t, None if query is None else query.asDict(recursive=True)) for i, t, query in result] == want
    fired = {tuple(alternative["terms"]) for _, _, query in want if query
             for clause in query["clauses"] for alternative in clause["alternatives"]}
    assert {("televis",), ("notebook", "comput"), ("tide",)} <= fired  # every file's rules took effect


def test_shipped_rules_pickle_and_build_the_driver_analyzer(tmp_path):
    # What travels is plain values: after a pickle round trip it builds an analyzer that gives
    # the driver's results, without the rule file.
    import pickle

    settings = QueryAnalysisSettings(rule_file=str(write_rules(tmp_path, NESTED_RULES)))
    shipped = spark.ShippedRules.of(settings, spark.load_rule_file(settings))
    # In rule order, each include's rules in place of its statement.
    assert shipped.rules == (("nyc", "new york city", "CANONICAL"), ("tv", "television", "EQUIVALENT"),
                             ("laptop", "notebook computer", "EXPANSION"), ("news", "tidings", "EQUIVALENT"),
                             ("cellphone", "mobile phone", "EQUIVALENT"), ("big apple", "nyc", "CANONICAL"))
    queries = ['"big apple" tv laptops', "+news -cellphone", "nothing here"]
    want = [plain.analyze_query(settings, query) for query in queries]
    for path in tmp_path.rglob("*.rules"):
        path.unlink()
    travelled = pickle.loads(pickle.dumps(shipped))
    assert travelled == shipped and travelled.build() is shipped.build()
    analyze = travelled.query_function()
    assert [analyze(query) for query in queries] == want


# Rule files that cannot be loaded: (files, error type, file the error names, its line, byte
# column or None where the error has none, message part).
BROKEN_RULES = [
    # a statement without an operator, in the file given
    ({"main.rules": "tv => television;\nnothing to rewrite;\n"}, "InvalidRewriteError", "main.rules", 2, None,
     "invalid rewrite statement"),
    # the same two includes deep: the error names the included file, not the one given
    ({"main.rules": "include sub/a.rules;\n", "sub/a.rules": "\ninclude b.rules;\n",
      "sub/b.rules": "a => b;\nc => d;\n\n=> nothing;\n"}, "InvalidRewriteError", "sub/b.rules", 4, None,
     "non-empty match"),
    # an include of a file that is not there: located at the include statement
    ({"main.rules": "a => b;\n\ninclude missing.rules;\n"}, "RewriteFileError", "main.rules", 3, None,
     "missing.rules"),
    # a rule whose text is not UTF-8 could never match: refused at its first bad byte, as every
    # other tool refuses it
    ({"main.rules": b"tv => television;\ncaf\xe9 => coffee;\n"}, "RuleFileEncodingError", "main.rules", 2, 4,
     "^rule file is not UTF-8: ill-formed byte sequence from byte 0xe9$"),
    # the same in an included file, in a comment: the whole file must be UTF-8, not only its rules
    ({"main.rules": "tv => television;\ninclude sub/a.rules;\n",
      "sub/a.rules": b"a => b;\n  # na\xefve\nc => d;\n"}, "RuleFileEncodingError", "sub/a.rules", 2, 7,
     "from byte 0xef"),
]


@pytest.mark.parametrize("files, error_type, error_file, line, column, message", BROKEN_RULES)
@pytest.mark.parametrize("ship_rule_file", [True, False])
def test_a_broken_rule_file_is_reported_on_the_driver_with_its_location(session, frame, tmp_path, files, error_type,
                                                                        error_file, line, column, message,
                                                                        ship_rule_file):
    from korvanta import query, rule_files

    settings = QueryAnalysisSettings(rule_file=str(write_rules(tmp_path, files)))
    tracker = session.sparkContext.statusTracker()
    session.sparkContext.setJobGroup("rules", "rule loading")
    error_class = getattr(rule_files, error_type, None) or getattr(query, error_type)
    with pytest.raises(error_class, match=message) as raised:
        spark.analyze_queries(frame, "text", settings, ship_rule_file=ship_rule_file)
    assert (raised.value.filename, raised.value.lineno) == (str(tmp_path / error_file), line)
    assert getattr(raised.value, "colno", None) == column
    assert tracker.getJobIdsForGroup("rules") == []  # raised before any job, so before any task
    session.sparkContext.setLocalProperty("spark.jobGroup.id", None)


def test_validation_errors_warn_with_the_rules_locations(frame, tmp_path):
    # "the" analyzes to nothing (a stop word): the rule loads but can never fire.
    settings = QueryAnalysisSettings(rule_file=str(write_rules(tmp_path, {
        "main.rules": "tv => television;\ninclude sub/x.rules;\n", "sub/x.rules": "\n\nthe -> article;\n"})))
    with pytest.warns(spark.RuleValidationWarning) as warned:
        result = spark.analyze_queries(frame, "text", settings)
    messages = [str(warning.message) for warning in warned]
    assert len(messages) == 1 and messages[0].startswith(f"{tmp_path / 'sub' / 'x.rules'}:3: error: EMPTY_MATCH_TERMS: ")
    assert result.count() == 3000


def test_the_cluster_docs_give_the_commands_the_cluster_test_runs():
    # docs/spark.md is the recipe scripts/test-spark-cluster.sh runs: each option of its
    # spark-submit line and each packing step must appear in the docs as the script writes it.
    root = Path(__file__).resolve().parents[2]
    script = (root / "scripts" / "test-spark-cluster.sh").read_text()
    daemons = (root / "scripts" / "spark-standalone.sh").read_text()
    docs = (root / "docs" / "spark.md").read_text()
    submit = script[script.index("submit() {"):script.index("\n}\n", script.index("submit() {"))]
    options = [line.strip().rstrip(" \\") for line in submit.splitlines()
               if line.strip().startswith(("--archives", "--conf")) and "spark.ui.enabled" not in line]
    assert len(options) == 3
    steps = ["-m venv env", "pyarrow\n", "-p env -o korvanta-env.tar.gz", "env/bin/pip install pandas",
             '"$SPARK_HOME/bin/spark-submit"', "examples/spark_terms.py", "spark.worker.cleanup.enabled=true"]
    for text in steps:
        assert text in (script + daemons).replace("--quiet ", "").replace("-q --disable-pip-version-check ", ""), text
    for text in options + steps:
        assert text in docs, text


def spark_terms_example():
    spec = importlib.util.spec_from_file_location("spark_terms", ROOT / "examples" / "spark_terms.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def command_line_terms(*arguments):
    """`korvanta terms --json` on the files: each record's (file, line) with its terms."""
    printed = subprocess.run([sys.executable, "-m", "korvanta", "terms", "--json", *arguments],
                             capture_output=True, check=True).stdout
    records = [json.loads(line) for line in printed.splitlines()]
    return {(record["file"], record.get("line")): record["terms"] for record in records}


@pytest.mark.parametrize("flags", [[], ["--per-file", "--min-term-length", "3", "--no-stemming"]])
def test_the_example_gives_each_document_its_source_and_line_as_the_command_line_does(session, tmp_path, flags):
    # One file long enough to be read in several blocks by several tasks, with blank lines, a
    # carriage return, ill-formed bytes and no final line feed; and a short file.
    rng = random.Random(7)
    lines = [" ".join(rng.choice(WORDS) for _ in range(rng.randrange(12))).encode() for _ in range(4000)]
    lines[10:13] = [b"", b"carriage\r return", b"caf\xe9 \xff cats"]
    lines[-1] = b"the last line"
    corpus = tmp_path / "corpus"
    corpus.mkdir()
    (corpus / "long.txt").write_bytes(b"\n".join(lines))
    (corpus / "short.txt").write_bytes(b"The running cats\n\nof 42 houses\n")
    output = tmp_path / "terms.parquet"
    example = spark_terms_example()
    session.conf.set("spark.sql.files.maxPartitionBytes", "8k")
    try:
        example.run(session, example.argument_parser().parse_args([str(corpus), str(output), "--runs", "1", *flags]))
    finally:
        session.conf.unset("spark.sql.files.maxPartitionBytes")
    table = session.read.parquet(str(output)).toArrow()
    got = {(unquote(urlparse(source).path), line): terms for source, line, terms in
           zip(table.column("source").to_pylist(),
               table.column("line").to_pylist() if "line" in table.column_names else [None] * table.num_rows,
               table.column("terms").to_pylist())}
    want = command_line_terms(*flags, *sorted(str(path) for path in corpus.iterdir()))
    assert len(got) == table.num_rows  # no (source, line) twice
    assert got == want
    assert len(want) == (2 if "--per-file" in flags else 4003)


def test_the_terms_column_takes_every_arrow_form_of_strings():
    # Spark hands a string column over as string or large_string, and newer releases as
    # string_view; the column function takes each and gives Spark's list<string>.
    settings = AnalyzerSettings()
    texts = ["The running cats", None, "x" * 40 + " dogs", ""]
    want = [None if text is None else plain.terms(settings, text) for text in texts]
    function = spark.terms_of_column(settings)
    for arrow_type in (pa.string(), pa.large_string(), pa.string_view()):
        result = function(pa.array(texts, arrow_type))
        assert result.type == pa.list_(pa.string()) and result.to_pylist() == want, arrow_type
