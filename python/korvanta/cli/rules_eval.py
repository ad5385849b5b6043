"""``korvanta rules eval``: judge a rule change on relevance.

Runs every query with the rules of OLD and of NEW against an index and prints, per query and
averaged, nDCG@10, P@10, MRR, Recall@k and Coverage@k for each side and their difference (for
judged queries), the top-k overlap and rank-biased overlap of the two lists, rank movement,
total and zero-result counts, the changed rules behind each query, the changed rules no query
reached, and the validator's issues and hints for NEW.

Exit status: 1 when a --fail-on measure drops by more than its threshold, 0 otherwise, 2 on
bad input (every bad judgement or query line reported at FILE:LINE).
"""

from __future__ import annotations

import argparse
import sys
from dataclasses import dataclass
from typing import TextIO

from korvanta.cli.errors import CommandError
from korvanta.cli.output import display_path, print_json, print_table
from korvanta.cli.parser import Commands
from korvanta.evaluation.backend import BackendError, Index
from korvanta.evaluation.compare import CHANGED, SAME_EXPRESSION, Report, compare, trec_run
from korvanta.evaluation.inputs import InputError, by_query_id, parse_judgements, parse_queries, read_text
from korvanta.evaluation.measures import available, measure_names


@dataclass(frozen=True)
class Threshold:
    measure: str
    drop: float


def cutoff(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"takes a whole number, not {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be 1 or more, not {text!r}")
    return value


def threshold(text: str) -> Threshold:
    name, colon, drop = text.rpartition(":")
    try:
        value = float(drop)
    except ValueError:
        value = -1.0
    if not colon or not name or not value >= 0:
        raise argparse.ArgumentTypeError(f"takes MEASURE:DROP with a drop of 0 or more, such as ndcg@10:0.01, "
                                         f"not {text!r}")
    return Threshold(name.lower(), value)


def add_command(commands: Commands) -> None:
    rules = commands.choices["rules"]
    rule_commands = next(action for action in rules._actions if isinstance(action, argparse._SubParsersAction))
    parser = rule_commands.add_parser(
        "eval", help="judge a rule change on relevance judgements",
        description="Run every query of --queries with the rules of OLD and of NEW against the index --index and "
                    "compare: per query and averaged over the judged queries, nDCG@10, P@10, MRR, Recall@K and "
                    "Coverage@K (the share of the top K that is judged) on each side and their difference; for "
                    "every query the top-K overlap and rank-biased overlap of the two lists, rank movement and "
                    "total matches; the changed rules behind each query (FILE:LINE), the changed rules no query "
                    "reached, and the validator's issues and hints for NEW. A query whose analysis changes but "
                    "whose MATCH expression stays the same is shown as same-expression and not counted as "
                    "changed. Queries: one per line, text or qid<TAB>text. Judgements: TREC qrels (qid 0 docid "
                    "grade) or CSV query,docid,rating; documents are named FILE:LINE as indexed. Exit status: 1 "
                    "when a --fail-on measure drops by more than its threshold, 0 otherwise, 2 on bad input.")
    parser.add_argument("old", metavar="OLD", help="the rule file as it was")
    parser.add_argument("new", metavar="NEW", help="the rule file as changed")
    parser.add_argument("--queries", required=True, metavar="FILE", help="queries: text or qid<TAB>text lines")
    parser.add_argument("--judgements", required=True, metavar="FILE",
                        help="TREC qrels or query,docid,rating CSV")
    parser.add_argument("--index", required=True, metavar="DB", help="an index made by korvanta index")
    parser.add_argument("-k", "--k", type=cutoff, default=10, metavar="K",
                        help="cut-off of Recall, Coverage and overlap (default: %(default)s)")
    parser.add_argument("--fail-on", type=threshold, action="append", default=[], metavar="MEASURE:DROP",
                        help="exit 1 when the mean of MEASURE drops by more than DROP (for example ndcg@10:0.01); "
                             "may be given more than once")
    parser.add_argument("--run", dest="run_prefix", metavar="PREFIX",
                        help="write each side's ranking as a TREC run file, PREFIXold.run and PREFIXnew.run "
                             "(query ids with white space have it replaced by _)")
    parser.add_argument("--json", action="store_true", help="print the report as JSON")
    parser.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    missing = available()
    if missing is not None:
        raise CommandError(f"korvanta rules eval needs {missing}: pip install 'korvanta[eval]'")
    names = measure_names(arguments.k)
    for wanted in arguments.fail_on:
        if wanted.measure not in names:
            raise CommandError(f"--fail-on: unknown measure {wanted.measure!r} (known: {', '.join(names)})")
    try:
        queries = parse_queries(read_text(arguments.queries), arguments.queries)
        judgements = parse_judgements(read_text(arguments.judgements), arguments.judgements)
    except InputError as error:
        for problem in error.problems:
            print(f"{display_path(problem.file)}:{problem.line}: error: {problem.message}", file=sys.stderr)
        return 2
    judgements = by_query_id(judgements, queries)
    asked = {item.id for item in queries}
    strays = [qid for qid in judgements if qid not in asked]
    if strays:
        # Often a sign of judgements made for another query file, or of ids spelled otherwise.
        print(f"korvanta: warning: {len(strays)} judged quer{'y is' if len(strays) == 1 else 'ies are'} not in "
              f"{display_path(arguments.queries)}, for example {strays[0]!r}", file=sys.stderr)
    try:
        with Index(arguments.index) as index:
            report = compare(index, arguments.old, arguments.new, queries, judgements, arguments.k,
                             progress=_progress if sys.stderr.isatty() else None)
    except BackendError as error:
        raise CommandError(str(error)) from None
    finally:
        if sys.stderr.isatty():
            sys.stderr.write("\r\033[K")
    if arguments.run_prefix:
        for side, name in (("before", "old"), ("after", "new")):
            path = f"{arguments.run_prefix}{name}.run"
            with open(path, "w", encoding="utf-8") as file:
                file.write(trec_run(report.queries, side, name))
    failed = [t for t in arguments.fail_on if report.mean_before[t.measure] - report.mean_after[t.measure] > t.drop]
    if arguments.json:
        document = report.as_json()
        document["fail_on"] = [{"measure": t.measure, "drop": t.drop,
                                "failed": t in failed} for t in arguments.fail_on]
        document["status"] = 1 if failed else 0
        print_json(document)
    else:
        print_report(report, failed)
    return 1 if failed else 0


def _progress(done: int, total: int) -> None:
    sys.stderr.write(f"\rqueries: {done} of {total}")
    sys.stderr.flush()


def _number(value: float) -> str:
    return f"{value:.4f}"


def _signed(value: float) -> str:
    return f"{value:+.4f}" if abs(value) >= 5e-5 else "0"


def print_report(report: Report, failed: list[Threshold], stream: TextIO | None = None) -> None:
    out = stream or sys.stdout
    # nDCG@10 on both sides, the other measures by their difference alone: the JSON has them all.
    first, others = report.measures[0], report.measures[1:]
    header = ["query", "status", f"{first} old", "new", "delta", *(f"d {name}" for name in others), "total old", "new",
              "moved", f"overlap@{report.k}", "rbo", "rules"]
    rows = []
    for result in report.queries:
        metric = ([_number(result.metrics_before[first]), _number(result.metrics_after[first]),
                   _signed(result.delta(first)), *(_signed(result.delta(name)) for name in others)]
                  if result.judged else ["-"] * (3 + len(others)))
        rows.append([result.id, result.status, *metric, result.before.total, result.after.total, len(result.moved),
                     f"{result.overlap:.2f}", f"{result.rbo:.2f}", " ".join(display_rule(r) for r in result.rules)])
    print_table(header, rows, out)
    print(file=out)
    judged = len(report.judged())
    print(f"mean over {judged} judged queries:", file=out)
    print_table(["measure", "old", "new", "delta"],
                [[name, _number(report.mean_before[name]), _number(report.mean_after[name]),
                  _signed(report.mean_delta(name))] for name in report.measures], out)
    moved = [result for result in report.queries if result.moved]
    print(f"\n{report.count(CHANGED)} of {len(report.queries)} queries changed; {report.count(SAME_EXPRESSION)} "
          f"more analyze differently but send the same expression (not counted); {len(moved)} with rank movement; "
          f"zero-result queries {report.zero_results('before')} -> {report.zero_results('after')}; total matches "
          f"{sum(r.before.total for r in report.queries)} -> {sum(r.after.total for r in report.queries)}",
          file=out)
    if report.rule_changes:
        print(f"\nchanged rules ({len(report.rule_changes)}):", file=out)
        for change in report.rule_changes:
            where = " -> ".join(display_rule(loc) for loc in (change.old, change.new) if loc)
            text = " -> ".join(t for t in (change.old_text, change.new_text) if t)
            count = len(change.queries)
            reached = f"{count} {'query' if count == 1 else 'queries'}" if count else "no query"
            print(f"  {change.change} {where}: {text}  [{reached}]", file=out)
    untouched = report.untouched_rules()
    if untouched:
        print(f"changed rules no query touched: "
              f"{', '.join(display_rule(c.new or c.old or '') for c in untouched)}", file=out)
    for issue in report.issues:
        where = ", ".join(display_rule(f"{r.source.file}:{r.source.line}")
                          for r in (report.new_rules[i] for i in issue.rule_indices))
        print(f"{where}: {issue.severity.name.lower()}: {issue.code.name}: {issue.message}", file=out)
    for hint in report.hints:
        print(f"{hint.location()}: hint: {hint.name}: {hint.message}", file=out)
    for wanted in failed:
        print(f"{wanted.measure} dropped by {report.mean_before[wanted.measure] - report.mean_after[wanted.measure]:.4f}"
              f", more than {wanted.drop}", file=out)


def display_rule(location: str) -> str:
    file, _, line = location.rpartition(":")
    return f"{display_path(file)}:{line}"
