"""``korvanta rules check``: load rule files with their includes, validate each as one rule
set, and report every issue at the file and line of each rule it concerns, with hints from
lint checks of the tool's own.

Exit status: 0 without errors (with --strict, without warnings either), 1 otherwise, 2 when
a file cannot be loaded.
"""

from __future__ import annotations

import argparse
import os
from dataclasses import dataclass, field
from typing import Any

from _korvanta import Analyzer, query

from korvanta.cli.arguments import add_analyzer_arguments, analyzer_settings
from korvanta.cli.hints import Hint, analysis_hints, file_hints, statement_hints
from korvanta.cli.parser import Commands
from korvanta.cli.output import display_path, print_json
from korvanta.cli.rule_sets import LoadFailure, indented, rule_json, rule_location


@dataclass
class FileReport:
    path: str
    rules: list[query.LocatedRewrite] = field(default_factory=list)
    issues: list[query.RewriteValidationIssue] = field(default_factory=list)
    hints: list[Hint] = field(default_factory=list)
    failure: LoadFailure | None = None

    def count(self, severity: query.RewriteValidationSeverity) -> int:
        return sum(issue.severity == severity for issue in self.issues)


def add_command(commands: Commands) -> None:
    rules = commands.add_parser("rules", help="work with rule files",
                                description="Work with rewrite rule files.")
    rule_commands = rules.add_subparsers(dest="rules_command", metavar="COMMAND", required=True)
    parser = rule_commands.add_parser(
        "check", help="load and validate rule files",
        description="Load each FILE with its includes and validate it as one rule set against the analyzer. "
                    "Prints each issue as FILE:LINE: error|warning: CODE: message, once for every rule it "
                    "concerns, then hints from further checks, then a summary. Exit status: 0 without errors "
                    "(with --strict, without warnings either), 1 otherwise, 2 when a file cannot be loaded. "
                    "Hints never change the exit status.")
    parser.add_argument("files", nargs="+", metavar="FILE", help="rule files")
    parser.add_argument("--strict", action="store_true", help="fail on warnings too")
    parser.add_argument("--deduplicate-alternatives", action=argparse.BooleanOptionalAction, default=True,
                        help="validate as for query analysis with deduplication of alternatives (default: on)")
    parser.add_argument("--json", action="store_true", help="print the reports as JSON")
    add_analyzer_arguments(parser)
    parser.set_defaults(run=run)


def check_file(path: str, analyzer: Analyzer, deduplicate: bool) -> FileReport:
    report = FileReport(path)
    try:
        report.rules = query.RewriteLoader().load_file_with_sources(path)
    except (query.InvalidRewriteError, query.RewriteFileError) as error:
        report.failure = LoadFailure.of(error)
    # The loader names files by absolute, lexically normalized paths; so does this set.
    files = {os.path.normpath(os.path.abspath(path))} | {rule.source.file for rule in report.rules}
    files |= {site.file for rule in report.rules for site in rule.source.include_chain}
    if report.failure is not None and report.failure.filename is not None:
        files.add(report.failure.filename)
    for name in sorted(files):
        try:
            with open(name, "rb") as file:
                report.hints += file_hints(name, file.read())
        except OSError:
            pass  # the loader has said what it could not read
    if report.failure is not None:
        return report
    options = query.QueryAnalysisOptions([rule.definition for rule in report.rules], deduplicate)
    validation = query.RewriteValidator(analyzer).validate(options)
    report.issues = validation.issues
    report.hints += statement_hints(report.rules)
    report.hints += analysis_hints(report.rules, validation, query.QueryAnalyzer(analyzer, options))
    return report


def run(arguments: argparse.Namespace) -> int:
    analyzer = analyzer_settings(arguments).build()
    reports = [check_file(path, analyzer, arguments.deduplicate_alternatives) for path in arguments.files]
    errors = sum(report.count(query.ERROR) for report in reports)
    warnings = sum(report.count(query.WARNING) for report in reports)
    hints = sum(len(report.hints) for report in reports)
    failed = sum(report.failure is not None for report in reports)
    status = 2 if failed else 1 if errors or (arguments.strict and warnings) else 0

    if arguments.json:
        print_json({"files": [report_json(report) for report in reports], "errors": errors,
                    "warnings": warnings, "hints": hints, "unloadable_files": failed, "status": status})
        return status
    for report in reports:
        print_report(report)
    rules = sum(len(report.rules) for report in reports)
    summary = (f"{_count(len(reports), 'file')}, {_count(rules, 'rule')}: {_count(errors, 'error')}, "
               f"{_count(warnings, 'warning')}, {_count(hints, 'hint')}")
    if failed:
        summary += f"; {_count(failed, 'file')} could not be loaded"
    print(summary)
    return status


def _count(number: int, noun: str) -> str:
    return f"{number} {noun}{'' if number == 1 else 's'}"


def print_report(report: FileReport) -> None:
    if report.failure is not None:
        # A path taken from a statement may hold line feeds; the error stays on one line.
        message = report.failure.message.replace("\n", "\\n")
        print(f"{report.failure.location()}: error: {message}")
        if report.failure.statement:
            print(indented(report.failure.statement))
    for issue in report.issues:
        for index in issue.rule_indices:
            rule = report.rules[index]
            print(f"{rule_location(rule)}: {issue.severity.name.lower()}: {issue.code.name}: {issue.message}")
            print(indented(rule.source.statement))
    for hint in report.hints:
        print(f"{hint.location()}: hint: {hint.name}: {hint.message}")


def report_json(report: FileReport) -> dict[str, Any]:
    return {
        "file": report.path,
        "loaded": report.failure is None,
        "load_error": report.failure.as_json() if report.failure is not None else None,
        "rules": [rule_json(index, rule) | {"match": rule.definition.match, "rewrite": rule.definition.rewrite,
                                            "kind": rule.definition.kind.name}
                  for index, rule in enumerate(report.rules)],
        "issues": [{"severity": issue.severity.name, "code": issue.code.name, "message": issue.message,
                    "rule_indices": issue.rule_indices} for issue in report.issues],
        "hints": [{"name": hint.name, "file": hint.file, "line": hint.line, "message": hint.message}
                  for hint in report.hints],
    }
