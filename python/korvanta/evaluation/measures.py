"""Relevance measures of ranked lists against judgements, and comparisons of two ranked lists.

The judged measures are computed by ir-measures (trec_eval's own code, through
pytrec-eval-terrier, for nDCG, P, RR and R; ir-measures' own for Judged), so that every number
agrees with what trec_eval prints. A judged query that found nothing scores 0 on every
measure, as ``trec_eval -c`` counts it, rather than dropping out of the mean. Coverage@k is
the share of the top k that is judged, or of all the query found where that is fewer.

For a query without judgements there is only the two lists to compare: the share of the top k
they have in common, and rank-biased overlap (Webber, Moffat and Zobel 2010), extrapolated.
"""

from __future__ import annotations

from collections.abc import Mapping, Sequence
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    import ir_measures

Run = Mapping[str, Sequence[tuple[str, float]]]  # query id -> (document id, score), best first

NDCG = "ndcg@10"
PRECISION = "p@10"
MRR = "mrr"


def available() -> str | None:
    """None when the measures can be computed, else the name of the missing package."""
    try:
        import ir_measures  # noqa: F401
        import pytrec_eval  # noqa: F401
    except ImportError as error:
        return error.name or "ir_measures"
    return None


def measure_names(k: int) -> list[str]:
    """The names of the judged measures, in the order they are shown; ``k`` is the cut-off of
    recall and coverage."""
    return [NDCG, PRECISION, MRR, f"recall@{k}", f"coverage@{k}"]


def _library_measures(k: int) -> dict[str, "ir_measures.Measure"]:
    # Imported here: the package and its other commands work without the eval extra.
    from ir_measures import RR, Judged, P, R, nDCG

    return dict(zip(measure_names(k), [nDCG @ 10, P @ 10, RR, R @ k, Judged @ k]))


def evaluate(judgements: Mapping[str, Mapping[str, int]], run: Run, k: int) -> dict[str, dict[str, float]]:
    """Each judged query's value of every measure. Queries in ``run`` without judgements are
    left out; judged queries missing from ``run`` (or with an empty list) score 0."""
    measures = _library_measures(k)
    names = {str(measure): name for name, measure in measures.items()}
    values = {qid: dict.fromkeys(measures, 0.0) for qid in judgements}
    qrels = {qid: dict(grades) for qid, grades in judgements.items() if grades}
    scored = {qid: _trec_ordered(ranked) for qid, ranked in run.items() if qid in qrels and ranked}
    if qrels and scored:
        import ir_measures

        for metric in ir_measures.iter_calc(list(measures.values()), qrels, scored):
            values[metric.query_id][names[str(metric.measure)]] = float(metric.value)
    return values


def _trec_ordered(ranked: Sequence[tuple[str, float]]) -> dict[str, float]:
    # trec_eval ranks by score and breaks ties by document id, both descending; ir-measures'
    # own measures break ties the other way. Scores by that rank give every measure one order.
    ordered = sorted(ranked, key=lambda item: (item[1], item[0]), reverse=True)
    return {doc: float(len(ordered) - rank) for rank, (doc, _) in enumerate(ordered)}


def mean(values: Mapping[str, Mapping[str, float]], names: Sequence[str]) -> dict[str, float]:
    count = len(values)
    return {name: (sum(v[name] for v in values.values()) / count if count else 0.0) for name in names}


def overlap(before: Sequence[str], after: Sequence[str], k: int) -> float:
    """The share of the top k that both lists hold (1 when both are empty)."""
    top_before, top_after = before[:k], after[:k]
    size = max(len(top_before), len(top_after))
    return len(set(top_before) & set(top_after)) / size if size else 1.0


def rank_biased_overlap(before: Sequence[str], after: Sequence[str], p: float = 0.9) -> float:
    """Extrapolated rank-biased overlap (the paper's RBO_ext for two lists of one depth) of two rankings
    without repeats: 1 for the same list, 0 for lists with nothing in common. Both lists are
    cut at the same depth, so a shorter list is one that ends there (the engine found no more),
    not one cut short: it is taken as going on with documents the other does not hold. Two
    empty lists agree."""
    depth = max(len(before), len(after))
    if depth == 0:
        return 1.0
    seen_before: set[str] = set()
    seen_after: set[str] = set()
    common = 0
    total = 0.0
    for d in range(1, depth + 1):
        b = before[d - 1] if d <= len(before) else None
        a = after[d - 1] if d <= len(after) else None
        if b is not None and b == a:
            common += 1
        else:
            common += (b is not None and b in seen_after) + (a is not None and a in seen_before)
        if b is not None:
            seen_before.add(b)
        if a is not None:
            seen_after.add(a)
        total += common / d * p ** d
    return (1 - p) / p * total + common / depth * p ** depth
