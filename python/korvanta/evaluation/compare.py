"""Two rule sets judged on the same queries and index: relevance measures before and after,
how the ranked lists moved, and which changed rules were behind it.

``compare`` is what ``korvanta rules eval`` and the workbench's evaluation page run; it returns
plain records, and each door renders them.
"""

from __future__ import annotations

from collections import Counter
from collections.abc import Callable, Sequence
from dataclasses import dataclass, field
from typing import Any

from _korvanta import query

from korvanta.cli.hints import Hint
from korvanta.cli.output import shown_path
from korvanta.cli.rule_sets import rule_location
from korvanta.cli.rules_check import check_rule_set
from korvanta.evaluation import measures
from korvanta.evaluation.backend import Index, Ranking
from korvanta.evaluation.inputs import Judgements, Query
from korvanta.rule_files import load_rule_file

# What a query's analysis and expression did between the two rule sets.
UNCHANGED = "unchanged"
SAME_EXPRESSION = "same-expression"  # analyzed differently, but the engine is sent the same expression
CHANGED = "changed"


@dataclass(eq=False)  # each change is its own, even where two read alike
class RuleChange:
    """A rule added, removed or changed (the same match side, another operator or rewrite),
    where it is written in each set, and the queries it touched (by id)."""

    change: str
    old: str | None = None
    new: str | None = None
    old_text: str | None = None
    new_text: str | None = None
    queries: list[str] = field(default_factory=list)

    def as_json(self) -> dict[str, Any]:
        return {"change": self.change, "old": self.old, "new": self.new, "old_text": self.old_text,
                "new_text": self.new_text, "queries": self.queries}


@dataclass
class Movement:
    """A document's rank (1-based) in the old and new top lists; None where it is absent."""

    id: str
    before: int | None
    after: int | None

    def as_json(self) -> dict[str, Any]:
        return {"id": self.id, "before": self.before, "after": self.after}


@dataclass
class QueryResult:
    id: str
    text: str
    status: str
    judged: bool
    before: Ranking
    after: Ranking
    metrics_before: dict[str, float] = field(default_factory=dict)
    metrics_after: dict[str, float] = field(default_factory=dict)
    overlap: float = 1.0
    rbo: float = 1.0
    moved: list[Movement] = field(default_factory=list)
    rules: list[str] = field(default_factory=list)  # FILE:LINE of the changed rules that fired
    grades: dict[str, int] = field(default_factory=dict)  # the query's judgements, by document

    def delta(self, name: str) -> float:
        return self.metrics_after[name] - self.metrics_before[name]

    def as_json(self) -> dict[str, Any]:
        entry: dict[str, Any] = {
            "id": self.id, "query": self.text, "status": self.status, "judged": self.judged,
            "before": {"expression": self.before.expression, "total": self.before.total, "top": self.before.ids},
            "after": {"expression": self.after.expression, "total": self.after.total, "top": self.after.ids},
            "overlap": self.overlap, "rbo": self.rbo, "moved": [m.as_json() for m in self.moved],
            "rules": self.rules}
        if self.judged:
            entry["metrics"] = {name: {"before": self.metrics_before[name], "after": self.metrics_after[name],
                                       "delta": self.delta(name)} for name in self.metrics_before}
        return entry


@dataclass
class Report:
    old: str
    new: str
    k: int
    depth: int
    measures: list[str]
    queries: list[QueryResult]
    mean_before: dict[str, float]
    mean_after: dict[str, float]
    rule_changes: list[RuleChange]
    issues: list[query.RewriteValidationIssue]
    new_rules: list[query.LocatedRewrite]
    hints: list[Hint]

    def mean_delta(self, name: str) -> float:
        return self.mean_after[name] - self.mean_before[name]

    def count(self, status: str) -> int:
        return sum(result.status == status for result in self.queries)

    def zero_results(self, side: str) -> int:
        return sum(getattr(result, side).total == 0 for result in self.queries)

    def untouched_rules(self) -> list[RuleChange]:
        return [change for change in self.rule_changes if not change.queries]

    def judged(self) -> list[QueryResult]:
        return [result for result in self.queries if result.judged]

    def as_json(self) -> dict[str, Any]:
        judged = self.judged()
        unjudged = [result for result in self.queries if not result.judged]
        return {
            "old": shown_path(self.old), "new": shown_path(self.new), "k": self.k, "depth": self.depth,
            "measures": self.measures,
            "summary": {
                "queries": len(self.queries), "judged": len(judged), "changed": self.count(CHANGED),
                "same_expression": self.count(SAME_EXPRESSION),
                "zero_results": {"before": self.zero_results("before"), "after": self.zero_results("after")},
                "total_matches": {"before": sum(r.before.total for r in self.queries),
                                  "after": sum(r.after.total for r in self.queries)},
                "mean": {name: {"before": self.mean_before[name], "after": self.mean_after[name],
                                "delta": self.mean_delta(name)} for name in self.measures},
                "unjudged_mean": {"overlap": _average([r.overlap for r in unjudged]),
                                  "rbo": _average([r.rbo for r in unjudged])},
            },
            "queries": [result.as_json() for result in self.queries],
            "rule_changes": [change.as_json() for change in self.rule_changes],
            "untouched_rules": [change.as_json() for change in self.untouched_rules()],
            "issues": [{"severity": issue.severity.name, "code": issue.code.name, "message": issue.message,
                        "rules": [rule_location(self.new_rules[index]) for index in issue.rule_indices]}
                       for issue in self.issues],
            "hints": [{"name": hint.name, "at": hint.location(), "message": hint.message} for hint in self.hints],
        }


def _average(values: Sequence[float]) -> float | None:
    return sum(values) / len(values) if values else None


def _definition(rule: query.LocatedRewrite) -> tuple[str, str, str]:
    definition = rule.definition
    return definition.kind.name, definition.match, definition.rewrite


def rule_changes(old: Sequence[query.LocatedRewrite],
                 new: Sequence[query.LocatedRewrite]) -> tuple[list[RuleChange], dict[int, RuleChange],
                                                            dict[int, RuleChange]]:
    """The rules that differ between the sets, and which change each old and new rule (by
    index) belongs to. A rule counts as the same where kind, match and rewrite are; where it was
    written does not matter. A removed and an added rule with the same match side are one
    change."""
    remaining = Counter(_definition(rule) for rule in new)
    removed = []
    for index, rule in enumerate(old):
        key = _definition(rule)
        if remaining[key]:
            remaining[key] -= 1
        else:
            removed.append(index)
    remaining = Counter(_definition(rule) for rule in old)
    added = []
    for index, rule in enumerate(new):
        key = _definition(rule)
        if remaining[key]:
            remaining[key] -= 1
        else:
            added.append(index)
    changes: list[RuleChange] = []
    by_old: dict[int, RuleChange] = {}
    by_new: dict[int, RuleChange] = {}
    unpaired = list(added)
    for index in removed:
        match = old[index].definition.match
        partner = next((a for a in unpaired if new[a].definition.match == match), None)
        change = RuleChange("changed" if partner is not None else "removed", old=rule_location(old[index]),
                            old_text=old[index].source.statement)
        if partner is not None:
            unpaired.remove(partner)
            change.new, change.new_text = rule_location(new[partner]), new[partner].source.statement
            by_new[partner] = change
        by_old[index] = change
        changes.append(change)
    for index in unpaired:
        change = RuleChange("added", new=rule_location(new[index]), new_text=new[index].source.statement)
        by_new[index] = change
        changes.append(change)
    return changes, by_old, by_new


def _fired(explanation: query.QueryExplanation) -> set[int]:
    fired: set[int] = set()
    for why in explanation.clauses:
        fired.update(why.canonical_rules)
        fired.update(why.alternative_rules)
    return fired


def _analysis(explanation: query.QueryExplanation) -> Any:
    # What the engine is given, without where the rules were written.
    return [(clause.occur.name, clause.terms, [(a.kind.name, a.terms) for a in clause.alternatives])
            for clause in explanation.query.clauses]


def movements(before: Sequence[str], after: Sequence[str]) -> list[Movement]:
    """Every document whose rank differs, in the order of the new list and then the dropped."""
    old_rank = {doc: rank for rank, doc in enumerate(before, start=1)}
    new_rank = {doc: rank for rank, doc in enumerate(after, start=1)}
    moved = [Movement(doc, old_rank.get(doc), rank) for doc, rank in new_rank.items() if old_rank.get(doc) != rank]
    moved += [Movement(doc, rank, None) for doc, rank in old_rank.items() if doc not in new_rank]
    return moved


def compare(index: Index, old: str, new: str, queries: Sequence[Query], judgements: Judgements, k: int = 10,
            progress: Callable[[int, int], None] | None = None) -> Report:
    """Runs every query with both rule files against the index. Raises the rule loader's
    errors for a file that cannot be loaded."""
    old_rules, new_rules = load_rule_file(old), load_rule_file(new)
    analyzer = index.settings.build()
    old_analyzer = query.QueryAnalyzer(analyzer, query.QueryAnalysisOptions([r.definition for r in old_rules]))
    new_analyzer = query.QueryAnalyzer(analyzer, query.QueryAnalysisOptions([r.definition for r in new_rules]))
    changes, by_old, by_new = rule_changes(old_rules, new_rules)
    depth = max(10, k)
    results = []
    for number, item in enumerate(queries):
        before_why, after_why = old_analyzer.explain(item.text), new_analyzer.explain(item.text)
        before, after = index.rank(item.text, old, depth), index.rank(item.text, new, depth)
        if before.expression != after.expression:
            status = CHANGED
        elif _analysis(before_why) != _analysis(after_why):
            status = SAME_EXPRESSION
        else:
            status = UNCHANGED
        touched = [by_old[i] for i in sorted(_fired(before_why)) if i in by_old]
        touched += [by_new[i] for i in sorted(_fired(after_why)) if i in by_new]
        locations = []
        for change in dict.fromkeys(touched):  # once each, in order
            change.queries.append(item.id)
            locations.append(change.new or change.old or "")
        results.append(QueryResult(item.id, item.text, status, judged=item.id in judgements, before=before,
                                   after=after, overlap=measures.overlap(before.ids, after.ids, k),
                                   rbo=measures.rank_biased_overlap(before.ids, after.ids),
                                   moved=movements(before.ids, after.ids), rules=locations,
                                   grades=dict(judgements.get(item.id, {}))))
        if progress is not None:
            progress(number + 1, len(queries))
    names = measures.measure_names(k)
    asked = {item.id for item in queries}
    judged = {qid: grades for qid, grades in judgements.items() if qid in asked}
    values_before = measures.evaluate(judged, _run(results, "before"), k)
    values_after = measures.evaluate(judged, _run(results, "after"), k)
    for result in results:
        if result.judged:
            result.metrics_before, result.metrics_after = values_before[result.id], values_after[result.id]
    check = check_rule_set([new], analyzer, True)
    return Report(old, new, k, depth, names, results, measures.mean(values_before, names),
                  measures.mean(values_after, names), changes, check.issues, check.rules, check.hints)


def _run(results: Sequence[QueryResult], side: str) -> dict[str, list[tuple[str, float]]]:
    # Scores by rank, so that trec_eval (which sorts by score, and ties by document id) sees the
    # engine's own order, ties included.
    run = {}
    for result in results:
        ids = getattr(result, side).ids
        run[result.id] = [(doc, float(len(ids) - rank)) for rank, doc in enumerate(ids)]
    return run


def trec_run(results: Sequence[QueryResult], side: str, tag: str) -> str:
    """The side's ranked lists as a TREC run file (``qid Q0 docid rank score tag``); white space
    in a query id (the text of a query given without one) becomes ``_``."""
    lines = []
    for qid, ranked in _run(results, side).items():
        name = "_".join(qid.split())
        lines += [f"{name} Q0 {doc} {rank} {score:g} {tag}" for rank, (doc, score) in enumerate(ranked, start=1)]
    return "".join(line + "\n" for line in lines)
