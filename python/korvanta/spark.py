"""Analysis of DataFrame columns on Spark.

Each function adds one column to a DataFrame, computed from a string column in Arrow
batches (``mapInArrow``). The work is described by a settings object (``korvanta.settings``),
which pickles; each Python worker process builds the service once from it and reuses it for
every batch and task it runs. A null text gives a null result.

The executors need korvanta and pyarrow (on a cluster, ship them as a packed environment: see
docs/spark.md); the driver needs ``pyspark``, ``pyarrow`` and pandas.
"""

from __future__ import annotations

import dataclasses
import functools
import warnings
from collections.abc import Callable, Iterator
from typing import Any

import pyarrow as pa
from pyspark.sql import DataFrame
from pyspark.sql.types import ArrayType, BooleanType, DataType, LongType, StringType, StructField, StructType

from _korvanta import query as _query

from korvanta import batch, plain, rule_files
from korvanta.settings import RULE_FILE_ANALYZERS_KEPT, AnalyzerSettings, QueryAnalysisSettings, TermExtractionSettings

# Each result type twice: in Arrow for the batches and in Spark for the DataFrame schema.
_TERMS = pa.list_(pa.string())
_SPARK_TERMS = ArrayType(StringType())

_TOKEN = pa.struct([("text", pa.string()), ("start_offset", pa.int64()), ("end_offset", pa.int64()),
                    ("position", pa.int64()), ("position_increment", pa.int64()), ("keyword", pa.bool_())])
_SPARK_TOKEN = StructType([StructField("text", StringType()), StructField("start_offset", LongType()),
                           StructField("end_offset", LongType()), StructField("position", LongType()),
                           StructField("position_increment", LongType()), StructField("keyword", BooleanType())])

_ALTERNATIVE = pa.struct([("kind", pa.string()), ("terms", _TERMS)])
_CLAUSE = pa.struct([("occur", pa.string()), ("text", pa.string()), ("quoted", pa.bool_()), ("terms", _TERMS),
                     ("alternatives", pa.list_(_ALTERNATIVE))])
_QUERY = pa.struct([("text", pa.string()), ("clauses", pa.list_(_CLAUSE))])
# The shape of korvanta.plain.analyzed_query_dict.
SPARK_QUERY = StructType([
    StructField("text", StringType()),
    StructField("clauses", ArrayType(StructType([
        StructField("occur", StringType()), StructField("text", StringType()), StructField("quoted", BooleanType()),
        StructField("terms", _SPARK_TERMS),
        StructField("alternatives", ArrayType(StructType([StructField("kind", StringType()),
                                                          StructField("terms", _SPARK_TERMS)]))),
    ]))),
])


def analyze(frame: DataFrame, column: str, settings: AnalyzerSettings, output: str = "terms",
            tokens: bool = False) -> DataFrame:
    """Adds ``output``: the analyzed terms of ``column`` (``analyze_terms``), or with
    ``tokens=True`` its tokens as structs with the fields of ``Token``."""
    if tokens:
        return _add_column(frame, column, output, pa.list_(_TOKEN), ArrayType(_SPARK_TOKEN),
                           lambda: _tokens_as_dicts(settings))
    return _add_terms_column(frame, column, output, settings)


def extract_terms(frame: DataFrame, column: str, settings: TermExtractionSettings,
                  output: str = "terms") -> DataFrame:
    """Adds ``output``: the terms that ``TermExtractor.extract`` gives for ``column``."""
    return _add_terms_column(frame, column, output, settings)


def analyze_queries(frame: DataFrame, column: str, settings: QueryAnalysisSettings, output: str = "analyzed",
                    ship_rule_file: bool = True) -> DataFrame:
    """Adds ``output``: each query of ``column`` analyzed, as a struct shaped like
    ``korvanta.plain.analyzed_query_dict`` (``SPARK_QUERY``).

    A ``rule_file`` is loaded here, on the driver, with its includes, before any task runs, as
    every korvanta tool loads it (``korvanta.rule_files.load_rule_file``): a file that cannot be
    loaded raises the loader's located error (``InvalidRewriteError`` or ``RewriteFileError``,
    with the file and line; ``RuleFileEncodingError`` also with the byte column for a file that
    is not UTF-8), and each validation error is reported as a ``RuleValidationWarning`` naming
    the rules' ``FILE:LINE``. The loaded rules then travel to the executors inside the job
    itself, so no executor reads the file and no file system needs to be shared; this works with
    every cluster manager. With ``ship_rule_file=False`` the
    executors read the path as given (a file system every node reaches), after the same check
    on the driver."""
    if settings.rule_file is None:
        return _add_column(frame, column, output, _QUERY, SPARK_QUERY, lambda: _query_function(settings))
    rules = load_rule_file(settings)
    if not ship_rule_file:
        return _add_column(frame, column, output, _QUERY, SPARK_QUERY, lambda: _query_function(settings))
    shipped = ShippedRules.of(settings, rules)
    return _add_column(frame, column, output, _QUERY, SPARK_QUERY, shipped.query_function)


# A validation error of a rule file that Spark loaded on the driver: the rules still load and
# the job runs, but the rules named do not do what they say (see ``korvanta rules check``).
RuleValidationWarning = rule_files.RuleValidationWarning


def load_rule_file(settings: QueryAnalysisSettings) -> list[_query.LocatedRewrite]:
    """The rules of ``settings.rule_file`` with their sources, loaded as every korvanta tool
    loads them (``korvanta.rule_files.load_rule_file``: the loader's located errors, and
    ``RuleFileEncodingError`` at ``FILE:LINE`` and byte column for a file that is not UTF-8),
    then validated against the settings' analyzer: each validation error warns with
    ``RuleValidationWarning``."""
    if settings.rule_file is None:
        raise ValueError("the settings name no rule file")
    rules = rule_files.load_rule_file(settings.rule_file)
    options = _query.QueryAnalysisOptions([rule.definition for rule in rules], settings.deduplicate_alternatives)
    validation = _query.RewriteValidator(settings.analyzer.build()).validate(options)
    for issue in validation.issues:
        if issue.severity == _query.ERROR:
            places = ", ".join(_rule_location(rules[index]) for index in issue.rule_indices)
            warnings.warn(RuleValidationWarning(f"{places}: error: {issue.code.name}: {issue.message}"), stacklevel=3)
    return rules


@dataclasses.dataclass(frozen=True)
class ShippedRules:
    """Query analysis settings with the rules loaded on the driver in place of their file: plain
    values that pickle into the job, so executors build the same analyzer without the file."""

    analyzer: AnalyzerSettings
    rules: tuple[tuple[str, str, str], ...]  # match, rewrite, kind name, in rule order
    deduplicate_alternatives: bool = True

    @classmethod
    def of(cls, settings: QueryAnalysisSettings, rules: list[_query.LocatedRewrite]) -> ShippedRules:
        return cls(settings.analyzer, tuple(_definition_texts(rule) for rule in rules),
                   settings.deduplicate_alternatives)

    def build(self) -> _query.QueryAnalyzer:
        return _build_shipped(self)

    def query_function(self) -> Callable[[str], dict[str, Any]]:
        analyzer = self.build()
        return lambda text: plain.analyzed_query_dict(analyzer.analyze(text))


# One analyzer per distinct shipped rule set in each Python worker, reused by its later tasks,
# as settings.build() does for settings, and likewise bounded.
@functools.lru_cache(maxsize=RULE_FILE_ANALYZERS_KEPT)
def _build_shipped(shipped: ShippedRules) -> _query.QueryAnalyzer:
    definitions = [_query.RewriteDefinition(match=match, rewrite=rewrite, kind=_query.RewriteKind.__members__[kind])
                   for match, rewrite, kind in shipped.rules]
    options = _query.QueryAnalysisOptions(definitions, shipped.deduplicate_alternatives)
    return _query.QueryAnalyzer(shipped.analyzer.build(), options)


def _definition_texts(rule: _query.LocatedRewrite) -> tuple[str, str, str]:
    definition = rule.definition
    return definition.match, definition.rewrite, definition.kind.name


def _rule_location(rule: _query.LocatedRewrite) -> str:
    return f"{rule.source.file}:{rule.source.line}"


def _tokens_as_dicts(settings: AnalyzerSettings) -> Callable[[str], list[dict[str, Any]]]:
    analyzer = settings.build()
    return lambda text: [dict(zip(plain.TOKEN_FIELDS, plain.token_tuple(token))) for token in analyzer.analyze(text)]


def _query_function(settings: QueryAnalysisSettings) -> Callable[[str], dict[str, Any]]:
    analyzer = settings.build()
    return lambda text: plain.analyzed_query_dict(analyzer.analyze(text))


def terms_of_column(settings: AnalyzerSettings | TermExtractionSettings) -> Callable[[pa.Array], pa.Array]:
    """The function that gives a column's terms as a list<string> array: the batch module
    reads the column's buffers (string, large_string or string_view, as Spark hands them over)
    and builds the result column, with no Python object per row. Spark runs one task per core,
    so each task analyzes on one thread of its own."""

    def terms(texts: pa.Array) -> pa.Array:
        if isinstance(settings, TermExtractionSettings):
            return batch.extract(texts, settings, threads=1)
        return batch.analyze_terms(texts, settings, threads=1)

    return terms


def _add_terms_column(frame: DataFrame, column: str, output: str,
                      settings: AnalyzerSettings | TermExtractionSettings) -> DataFrame:
    return _add_column(frame, column, output, _TERMS, _SPARK_TERMS,
                       make_column_function=lambda: terms_of_column(settings))


def _add_column(frame: DataFrame, column: str, output: str, arrow_type: pa.DataType, spark_type: DataType,
                make_function: Callable[[], Callable[[str], Any]] | None = None,
                make_column_function: Callable[[], Callable[[pa.Array], pa.Array]] | None = None) -> DataFrame:
    """One of the two makers: of a function of one text, or of a function of a whole column."""
    schema = frame.schema
    if column not in schema.fieldNames():
        raise ValueError(f"no column named {column!r}")
    if not isinstance(schema[column].dataType, StringType):
        raise TypeError(f"column {column!r} must hold strings, not {schema[column].dataType.simpleString()}")
    if output in schema.fieldNames():
        raise ValueError(f"the DataFrame already has a column named {output!r}")
    output_schema = StructType([*schema.fields, StructField(output, spark_type)])

    def map_batches(batches: Iterator[pa.RecordBatch]) -> Iterator[pa.RecordBatch]:
        # Runs in the Python worker: the service is built (or found in the process cache)
        # once per task, not per batch or row.
        function = make_function() if make_function is not None else None
        column_function = make_column_function() if make_column_function is not None else None
        for record_batch in batches:
            texts = record_batch.column(record_batch.schema.get_field_index(column))
            if column_function is not None:
                values = column_function(texts)
            else:
                assert function is not None
                values = pa.array([None if text is None else function(text) for text in texts.to_pylist()],
                                  type=arrow_type)
            yield pa.RecordBatch.from_arrays(record_batch.columns + [values],
                                             schema=record_batch.schema.append(pa.field(output, arrow_type)))

    return frame.mapInArrow(map_batches, output_schema)
