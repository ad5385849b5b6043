"""Queries and relevance judgements as relevance engineers keep them.

Queries: one per line, either the query text alone (its id is then the text itself) or
``qid<TAB>text``. Blank lines and lines starting with ``#`` are skipped.

Judgements: TREC qrels (``qid 0 docid grade``, fields separated by white space) or CSV
``query,docid,rating`` (a header line naming the columns is allowed); the query column holds a
query's id or, for queries given as plain text, its text. A grade is a whole number; 1 or more
is relevant, as trec_eval counts it. Every line that fits neither form is reported at
``FILE:LINE``, all of them at once.
"""

from __future__ import annotations

import csv
import io
import re
from dataclasses import dataclass, field

Judgements = dict[str, dict[str, int]]  # query id -> document id -> grade


@dataclass(frozen=True)
class Query:
    id: str
    text: str


@dataclass(frozen=True)
class BadLine:
    file: str
    line: int
    message: str

    def __str__(self) -> str:
        return f"{self.file}:{self.line}: {self.message}"


@dataclass
class InputError(ValueError):
    """Lines of an input file that could not be read."""

    problems: list[BadLine] = field(default_factory=list)

    def __str__(self) -> str:
        return "; ".join(str(problem) for problem in self.problems)


def _content_lines(text: str) -> list[tuple[int, str]]:
    return [(number, line.rstrip("\r")) for number, line in enumerate(text.split("\n"), start=1)
            if line.strip() and not line.lstrip().startswith("#")]


def parse_queries(text: str, name: str) -> list[Query]:
    queries: list[Query] = []
    seen: dict[str, int] = {}
    problems = []
    for number, line in _content_lines(text):
        if "\t" in line:
            qid, _, query_text = line.partition("\t")
            qid, query_text = qid.strip(), query_text.strip()
            if not qid or not query_text:
                problems.append(BadLine(name, number, "expected 'qid<TAB>query text'"))
                continue
        else:
            qid = query_text = line.strip()
        if qid in seen:
            problems.append(BadLine(name, number, f"query id {qid!r} was given on line {seen[qid]} already"))
            continue
        seen[qid] = number
        queries.append(Query(qid, query_text))
    if problems:
        raise InputError(problems)
    return queries


_GRADE = re.compile(r"[+-]?[0-9]+\Z")
_CSV_HEADER = ("query", "docid", "rating")


def parse_judgements(text: str, name: str) -> Judgements:
    lines = _content_lines(text)
    # One form per file, told by its first line: qrels never hold a comma-separated triple.
    as_csv = bool(lines) and _looks_like_csv(lines[0][1])
    judgements: Judgements = {}
    problems = []
    for position, (number, line) in enumerate(lines):
        if as_csv:
            fields = next(csv.reader(io.StringIO(line)))
            if position == 0 and tuple(f.strip().lower() for f in fields) == _CSV_HEADER:
                continue
            if len(fields) != 3:
                problems.append(BadLine(name, number, f"expected 'query,docid,rating', found {len(fields)} fields"))
                continue
            qid, docid, grade = (f.strip() for f in fields)
        else:
            fields = line.split()
            if len(fields) != 4:
                problems.append(BadLine(name, number, f"expected 'qid 0 docid grade', found {len(fields)} fields"))
                continue
            qid, _, docid, grade = fields
        if not qid or not docid:
            problems.append(BadLine(name, number, "empty query or document id"))
            continue
        if not _GRADE.match(grade):
            problems.append(BadLine(name, number, f"the grade must be a whole number, not {grade!r}"))
            continue
        judgements.setdefault(qid, {})[docid] = int(grade)
    if problems:
        raise InputError(problems)
    return judgements


def by_query_id(judgements: Judgements, queries: list[Query]) -> Judgements:
    """The judgements keyed by the queries' ids: a key that is no query's id but some query's
    text (CSV judgements of queries given with ids) names that query."""
    ids = {item.id for item in queries}
    by_text = {item.text: item.id for item in queries}
    return {qid if qid in ids else by_text.get(qid, qid): grades for qid, grades in judgements.items()}


def _looks_like_csv(line: str) -> bool:
    return "," in line and len(line.split()) != 4


def read_text(path: str) -> str:
    with open(path, "rb") as file:
        return file.read().decode("utf-8", "replace")
