"""``korvanta rules diff``: what changing a rule file does to queries, and with an index to
their hits.

Exit status: 0 when every query analyzes alike with both files, 1 when one does not, 2 when a
file cannot be loaded.
"""

from __future__ import annotations

import argparse
import contextlib
from typing import Any

from _korvanta import query

from korvanta.cli.arguments import add_analyzer_arguments, analyzer_settings, hit_count
from korvanta.cli.inputs import read_file_text
from korvanta.cli.output import display_path, print_json
from korvanta.cli.parser import Commands
from korvanta.cli.rule_sets import rule_location, warn_about_rule_errors
from korvanta.cli.search import open_index
from korvanta.rule_files import load_rule_file


def add_command(commands: Commands) -> None:
    # The "rules" command and its subcommands come from rules_check; diff joins them.
    rules = commands.choices["rules"]
    rule_commands = next(action for action in rules._actions if isinstance(action, argparse._SubParsersAction))
    parser = rule_commands.add_parser(
        "diff", help="show what a rule change does to queries and their hits",
        description="Analyze every query of --queries (one per line; blank lines and lines starting with # are "
                    "skipped) with the rules of OLD and of NEW, and for each query that analyzes differently "
                    "show its changed clauses before and after, with the rule (FILE:LINE) behind each "
                    "alternative; with --index, also the hits gained and lost in the top --limit. Exit status: "
                    "0 when nothing differs, 1 when something does, 2 when a file cannot be loaded.")
    parser.add_argument("old", metavar="OLD", help="the rule file as it was")
    parser.add_argument("new", metavar="NEW", help="the rule file as changed")
    parser.add_argument("--queries", required=True, metavar="FILE", help="queries, one per line")
    parser.add_argument("--index", metavar="DB",
                        help="an index made by korvanta index; its analyzer options replace the flags below")
    parser.add_argument("--limit", type=hit_count, default=10, metavar="N", help="hits compared per query (default: "
                                                                          "%(default)s)")
    parser.add_argument("--json", action="store_true", help="print the differences as JSON")
    add_analyzer_arguments(parser)
    parser.set_defaults(run=run)


def clause_side(clause: query.AnalyzedClause, why: query.ClauseExplanation,
                rules: list[query.LocatedRewrite]) -> dict[str, Any]:
    return {"terms": clause.terms,
            "canonical_rules": [rule_location(rules[index]) for index in why.canonical_rules],
            "alternatives": [{"kind": alternative.kind.name, "terms": alternative.terms,
                              "rule": rule_location(rules[index])}
                             for alternative, index in zip(clause.alternatives, why.alternative_rules)]}


def comparable(side: dict[str, Any]) -> Any:
    # Where a rule was written is not part of what it does.
    return side["terms"], [(a["kind"], a["terms"]) for a in side["alternatives"]]


def side_text(side: dict[str, Any]) -> str:
    rewritten = f" (rewritten by {', '.join(side['canonical_rules'])})" if side["canonical_rules"] else ""
    parts = [f"[{' '.join(side['terms'])}]{rewritten}"]
    parts += [f"{a['kind']} [{' '.join(a['terms'])}] ({a['rule']})" for a in side["alternatives"]]
    return " | ".join(parts)


def run(arguments: argparse.Namespace) -> int:
    old_rules = load_rule_file(arguments.old)
    new_rules = load_rule_file(arguments.new)
    lines = read_file_text(arguments.queries).splitlines()
    texts = [line.strip() for line in lines if line.strip() and not line.lstrip().startswith("#")]
    with contextlib.ExitStack() as stack:
        db = stack.enter_context(open_index(arguments.index)) if arguments.index else None
        settings = db.settings if db is not None else analyzer_settings(arguments)
        analyzer = settings.build()
        warn_about_rule_errors(old_rules, analyzer, [arguments.old])
        warn_about_rule_errors(new_rules, analyzer, [arguments.new])
        old = query.QueryAnalyzer(analyzer, query.QueryAnalysisOptions(rewrites=[r.definition for r in old_rules]))
        new = query.QueryAnalyzer(analyzer, query.QueryAnalysisOptions(rewrites=[r.definition for r in new_rules]))
        changed: list[dict[str, Any]] = []
        for text in texts:
            before, after = old.explain(text), new.explain(text)
            clauses = []
            for number, (b, wb, a, wa) in enumerate(zip(before.query.clauses, before.clauses,
                                                         after.query.clauses, after.clauses)):
                old_side, new_side = clause_side(b, wb, old_rules), clause_side(a, wa, new_rules)
                if comparable(old_side) != comparable(new_side):
                    clauses.append({"clause": number, "text": b.text, "occur": b.occur.name,
                                    "before": old_side, "after": new_side})
            if not clauses:
                continue
            entry: dict[str, Any] = {"query": text, "clauses": clauses}
            if db is not None:
                old_hits = db.search(text, rules=arguments.old, limit=arguments.limit).hits
                new_hits = db.search(text, rules=arguments.new, limit=arguments.limit).hits
                old_ids = {hit.rowid for hit in old_hits}
                new_ids = {hit.rowid for hit in new_hits}
                entry["gained"] = [hit.as_json() for hit in new_hits if hit.rowid not in old_ids]
                entry["lost"] = [hit.as_json() for hit in old_hits if hit.rowid not in new_ids]
            changed.append(entry)
    summary: dict[str, Any] = {"queries": len(texts), "changed": len(changed)}
    if db is not None:
        summary["gained"] = sum(len(entry["gained"]) for entry in changed)
        summary["lost"] = sum(len(entry["lost"]) for entry in changed)
    if arguments.json:
        print_json({"old": arguments.old, "new": arguments.new, "changed": changed, "summary": summary})
    else:
        for entry in changed:
            print(f"query: {entry['query']}")
            for clause in entry["clauses"]:
                print(f"  clause {clause['clause'] + 1} {clause['occur']} {clause['text']}")
                print(f"    before: {side_text(clause['before'])}")
                print(f"    after:  {side_text(clause['after'])}")
            for key in ("gained", "lost") if db is not None else ():
                hits = ", ".join(f"{display_path(h['file'])}:{h['line']}" for h in entry[key]) or "none"
                print(f"  hits {key}: {hits}")
        line = f"{summary['changed']} of {summary['queries']} queries analyze differently"
        if db is not None:
            line += f"; top {arguments.limit} hits gained {summary['gained']}, lost {summary['lost']}"
        print(line)
    return 1 if changed else 0
