"""``korvanta search``: ranked hits from an index made by ``korvanta index``, for a query
analyzed with the index's analyzer options and, with --rules, a rule file."""

from __future__ import annotations

import argparse

from korvanta import search as seam
from korvanta.cli.arguments import hit_count
from korvanta.cli.inputs import text_argument
from korvanta.cli.output import display_path, print_json
from korvanta.cli.parser import Commands, QueryParser
from korvanta.cli.rule_sets import warn_about_rule_errors
from korvanta.rule_files import load_rule_file


def add_command(commands: Commands) -> None:
    parser = commands.add_parser(
        "search", help="search an index made by korvanta index",
        description="Analyze QUERY (words, \"phrases\", +must and -must-not clauses; the query may start with a "
                    "-must-not clause) as korvanta query does, with the rules of --rules and the analyzer options "
                    "recorded in DB, and show the best hits by bm25 with their id (FILE:LINE for a line of "
                    "text) and a snippet, the matched terms [between brackets].")
    parser.__class__ = QueryParser
    parser.add_argument("database", metavar="DB", help="the index made by korvanta index")
    parser.add_argument("query", metavar="QUERY", type=text_argument, help="the query text")
    parser.add_argument("--rules", metavar="FILE", help="a rule file, with its includes")
    parser.add_argument("--limit", type=hit_count, default=10, metavar="N", help="hits to show (default: %(default)s)")
    parser.add_argument("--explain", action="store_true",
                        help="show for each hit which clause and alternative matched, and the rule (FILE:LINE) "
                             "that made the alternative")
    parser.add_argument("--json", action="store_true", help="print the query, MATCH expression and hits as JSON")
    parser.set_defaults(run=run)


def open_index(target: str) -> seam.SearchIndex:
    """The index at ``target``, for reading."""
    return seam.open_index(target)


def hit_name(hit: seam.Hit) -> str:
    # A line of text is shown where it is; a record by its own id.
    if hit.id == f"{hit.file}:{hit.line}":
        return f"{display_path(hit.file)}:{hit.line}"
    return hit.id


def run(arguments: argparse.Namespace) -> int:
    with open_index(arguments.database) as index:
        if arguments.rules:
            # As korvanta query loads them: a load error at its file and line, a warning for
            # rules with validation errors.
            warn_about_rule_errors(load_rule_file(arguments.rules), index.settings.build(), [arguments.rules])
        result = index.search(arguments.query, rules=arguments.rules, limit=arguments.limit,
                              explain=arguments.explain)
    if arguments.json:
        print_json(result.as_json())
        return 0
    print(f"match: {result.match}")
    if not result.hits:
        print("no hits")
    for rank, hit in enumerate(result.hits, start=1):
        print(f"{rank:3d}. {hit_name(hit)}  {hit.score:.3f}  {hit.snippet}")
        for match in hit.matched:
            what = "its terms" if match.alternative < 0 else f"alternative {match.alternative + 1}"
            line = f"       clause {match.clause + 1} ({match.clause_text}) by {what} [{' '.join(match.terms)}]"
            if match.rule is not None:
                file, _, number = match.rule.rpartition(":")
                line += f" from {display_path(file)}:{number}"
            print(line)
    return 0
