"""``korvanta query``: how queries are analyzed and rewritten, and with --explain which rules
fired, named by file and line."""

from __future__ import annotations

import argparse
from typing import Any

from _korvanta import query

from korvanta.cli.arguments import add_analyzer_arguments, analyzer_settings
from korvanta.cli.inputs import text_argument
from korvanta.cli.parser import Commands
from korvanta.cli.output import print_json
from korvanta.cli.rule_sets import load_rules, readable_paths, rule_json, rule_location, warn_about_rule_errors

def add_command(commands: Commands) -> None:
    parser = commands.add_parser(
        "query", help="analyze queries with rewrite rules",
        description="Analyze each QUERY with the rules of the --rules files (in the order given) and show "
                    "each clause: its occurrence, its terms after canonical rewriting and its alternatives.")
    parser.add_argument("queries", nargs="+", type=text_argument, metavar="QUERY", help="a query, for example '+nyc -\"cheap hotels\"'; put -- before the queries "
                             "when the first starts with -")
    parser.add_argument("--rules", action="append", default=[], metavar="FILE",
                        help="a rule file, with its includes, or - for standard input; may be given several "
                             "times. A warning on standard error says when the rules have validation errors")
    parser.add_argument("--explain", action="store_true",
                        help="also show the rules that fired, as FILE:LINE")
    parser.add_argument("--deduplicate-alternatives", action=argparse.BooleanOptionalAction, default=True,
                        help="drop alternatives that repeat the clause's terms or an earlier alternative "
                             "(default: on)")
    parser.add_argument("--json", action="store_true", help="print the analyzed queries as JSON")
    add_analyzer_arguments(parser)
    parser.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    with readable_paths(arguments.rules) as paths:
        rules = load_rules(paths)
        options = query.QueryAnalysisOptions(rewrites=[rule.definition for rule in rules],
                                             deduplicate_alternatives=arguments.deduplicate_alternatives)
        base = analyzer_settings(arguments).build()
        warn_about_rule_errors(rules, base, arguments.rules, arguments.deduplicate_alternatives)
        return _print(arguments, query.QueryAnalyzer(base, options), rules)


def _print(arguments: argparse.Namespace, analyzer: query.QueryAnalyzer, rules: list[query.LocatedRewrite]) -> int:
    explanations = [analyzer.explain(text) for text in arguments.queries]
    if arguments.json:
        print_json([query_json(explanation, rules, arguments.explain) for explanation in explanations])
        return 0
    for explanation in explanations:
        print_query(explanation, rules, arguments.explain)
    return 0


def print_query(explanation: query.QueryExplanation, rules: list[query.LocatedRewrite], explain: bool) -> None:
    print(f"query: {explanation.query.text}")
    for clause, why in zip(explanation.query.clauses, explanation.clauses):
        text = f'"{clause.text}"' if clause.quoted else clause.text
        print(f"  {clause.occur.name} {text}: {' '.join(clause.terms)}")
        if explain and why.canonical_rules:
            fired = ", ".join(f"{rule_location(rules[index])}" for index in why.canonical_rules)
            print(f"    analyzed: {' '.join(why.analyzed_terms)}; canonical rules: {fired}")
        for position, alternative in enumerate(clause.alternatives):
            line = f"    {alternative.kind.name}: {' '.join(alternative.terms)}"
            if explain:
                line += f"  ({rule_location(rules[why.alternative_rules[position]])})"
            print(line)


def query_json(explanation: query.QueryExplanation, rules: list[query.LocatedRewrite],
               explain: bool) -> dict[str, Any]:
    clauses = []
    for clause, why in zip(explanation.query.clauses, explanation.clauses):
        alternatives: list[dict[str, Any]] = [{"kind": a.kind.name, "terms": a.terms} for a in clause.alternatives]
        entry: dict[str, Any] = {"occur": clause.occur.name, "text": clause.text, "quoted": clause.quoted,
                                 "terms": clause.terms, "alternatives": alternatives}
        if explain:
            entry["analyzed_terms"] = why.analyzed_terms
            entry["canonical_rules"] = [rule_json(index, rules[index]) for index in why.canonical_rules]
            for alternative, index in zip(alternatives, why.alternative_rules):
                alternative["rule"] = rule_json(index, rules[index])
        clauses.append(entry)
    return {"query": explanation.query.text, "clauses": clauses}
