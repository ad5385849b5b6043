"""``korvanta rules export``: a rule file in another form.

``--text`` writes the rules of a file and its includes as one rule text without includes, the
form korvanta_tsquery takes its rules in (kept in a table, so the server reads no files). The
loader gives the same rules, in the same order, for that text as for the file, and a comment
after each rule names the FILE:LINE it came from.

``--postgres`` writes the rules as rows for PostgreSQL's ``ts_rewrite``, for servers where the
korvanta extension cannot be loaded (managed services).

Each rule becomes one row (target, substitute) of tsqueries over the terms of the "korvanta"
text search configuration: a side is the phrase of its analyzed terms, at the analyzer's
distances (a stop word inside keeps its gap, as in the index). A canonical rule's substitute
is its rewrite; an equivalence's or expansion's is the match OR-ed with the rewrite. Rows keep
the file's order in ``ord``, and ``ts_rewrite`` applies them in that order:

    SELECT ts_rewrite(to_tsquery('korvanta', 'nyc'),
                      'SELECT target, substitute FROM korvanta_rules ORDER BY ord');

What this cannot do that korvanta_tsquery does is written in docs/postgresql.md ("Rules
without the extension"). A rule whose side analyzes to no terms (only stop words, say) is
left out, as the query analyzer leaves it out of matching, and named in a comment.

Exit status: 0, or 2 when the rule file cannot be loaded.
"""

from __future__ import annotations

import argparse
import sys
from typing import Any

from _korvanta import EnglishAnalyzer, query

from korvanta.cli.arguments import add_analyzer_arguments, analyzer_settings
from korvanta.cli.output import print_json
from korvanta.cli.parser import Commands
from korvanta.cli.rule_sets import rule_location
from korvanta.rule_files import load_rule_file


def add_command(commands: Commands) -> None:
    # The "rules" command and its subcommands come from rules_check; export joins them.
    rules = commands.choices["rules"]
    rule_commands = next(action for action in rules._actions if isinstance(action, argparse._SubParsersAction))
    parser = rule_commands.add_parser(
        "export", help="write a rule file as one rule text, or as rows for PostgreSQL's ts_rewrite",
        description="With --text, write the rules of FILE and its includes as one rule text without includes, "
                    "one rule per line, which korvanta_tsquery(query, rules) takes as its rules. With --postgres, "
                    "write them as rows for PostgreSQL's ts_rewrite: SQL that creates the table (--table, default korvanta_rules) with columns "
                    "ord, target, substitute and source (FILE:LINE) if it is missing and replaces its rows with one per rule, terms "
                    "analyzed with the analyzer options given (use those of the indexed documents). Use it "
                    "as ts_rewrite(query, 'SELECT target, substitute FROM korvanta_rules ORDER BY ord'). "
                    "Exit status: 0, or 2 when FILE cannot be loaded.")
    parser.add_argument("file", metavar="FILE", help="the rule file")
    form = parser.add_mutually_exclusive_group(required=True)
    form.add_argument("--text", action="store_true", help="one rule text without includes")
    form.add_argument("--postgres", action="store_true", help="rows for PostgreSQL's ts_rewrite")
    parser.add_argument("--table", default="korvanta_rules", help="the table's name (default: %(default)s)")
    parser.add_argument("--json", action="store_true", help="the rows as JSON instead of SQL")
    add_analyzer_arguments(parser)
    parser.set_defaults(run=run)


def lexeme(term: str) -> str:
    """The term as a tsquery lexeme: quoted, a quote doubled, a backslash escaped."""
    return "'" + term.replace("\\", "\\\\").replace("'", "''") + "'"


def side_tsquery(analyzer: EnglishAnalyzer, text: str) -> str:
    """The phrase of the text's analyzed terms at the analyzer's distances ('' for none)."""
    parts: list[str] = []
    previous = None
    for token in analyzer.analyze(text):
        if previous is not None:
            distance = token.position - previous
            parts.append("<->" if distance == 1 else f"<{distance}>")
        parts.append(lexeme(token.text))
        previous = token.position
    return " ".join(parts)


def sql_string(text: str) -> str:
    return "'" + text.replace("'", "''") + "'"


def sql_identifier(name: str) -> str:
    """The name as a quoted SQL identifier, so no table name can change the statements."""
    return '"' + name.replace('"', '""') + '"'


def export_rows(analyzer: EnglishAnalyzer, rules: list[query.LocatedRewrite]) -> tuple[list[dict[str, Any]], list[str]]:
    """The rows for the rules, and the locations of the rules left out."""
    rows: list[dict[str, Any]] = []
    skipped: list[str] = []
    for rule in rules:
        definition = rule.definition
        target = side_tsquery(analyzer, definition.match)
        rewrite = side_tsquery(analyzer, definition.rewrite)
        if not target or not rewrite:
            skipped.append(rule_location(rule))
            continue
        kind = definition.kind
        substitute = rewrite if kind == query.RewriteKind.CANONICAL else f"{target} | {rewrite}"
        rows.append({"ord": len(rows) + 1, "target": target, "substitute": substitute, "kind": kind.name,
                     "source": rule_location(rule)})
    return rows, skipped


# The rule notation's operators (the library's rewrite_operators, which the module does not
# expose); the tests read every exported text back through the loader.
OPERATORS = {query.RewriteKind.CANONICAL: "->", query.RewriteKind.EQUIVALENT: "=>", query.RewriteKind.EXPANSION: "~>"}


def rule_text(rules: list[query.LocatedRewrite]) -> str:
    """The rules as one rule text, a statement per line. Sides are trimmed and hold no ";" and
    no "#" (the loader cut and stripped those), and the match holds no operator (the first one
    decides), so the loader reads each line back as the same rule. A comment after each names
    the FILE:LINE it came from, so the text keeps where its rules were written."""
    return "".join(f"{rule.definition.match} {OPERATORS[rule.definition.kind]} "
                   f"{rule.definition.rewrite};  # {rule_location(rule).replace(chr(10), ' ')}\n" for rule in rules)


def run(arguments: argparse.Namespace) -> int:
    rules = load_rule_file(arguments.file)
    if arguments.text:
        if arguments.json:
            print_json({"file": arguments.file, "rules": rule_text(rules)})
        else:
            sys.stdout.write(rule_text(rules))
        return 0
    rows, skipped = export_rows(analyzer_settings(arguments).build(), rules)
    if arguments.json:
        print_json({"file": arguments.file, "table": arguments.table, "rows": rows, "skipped": skipped})
        return 0
    table = sql_identifier(arguments.table)
    out = sys.stdout
    out.write(f"-- korvanta rules export --postgres: {len(rows)} rules; use as\n"
              f"-- ts_rewrite(query, 'SELECT target, substitute FROM {table.replace(chr(39), chr(39) * 2)} "
              "ORDER BY ord')\n")
    for location in skipped:
        out.write(f"-- left out, a side without terms: {location.replace(chr(10), ' ')}\n")
    out.write("BEGIN;\n")
    out.write(f"CREATE TABLE IF NOT EXISTS {table} (ord integer PRIMARY KEY, target tsquery NOT NULL, "
              "substitute tsquery NOT NULL, source text);\n")
    out.write(f"DELETE FROM {table};\n")
    for row in rows:
        out.write(f"INSERT INTO {table} (ord, target, substitute, source) VALUES ({row['ord']}, "
                  f"{sql_string(row['target'])}, {sql_string(row['substitute'])}, {sql_string(row['source'])});\n")
    out.write("COMMIT;\n")
    return 0
