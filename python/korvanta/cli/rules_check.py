"""``korvanta rules check``: load rule files with their includes, validate them as one rule set
(as ``korvanta query`` loads them; with --each, each file as a rule set of its own), and report
every issue at the file and line of each rule it concerns, with hints from lint checks of the
tool's own.

Exit status: 0 without errors (with --strict, without warnings either), 1 otherwise, 2 when
a file cannot be loaded (a file that is not UTF-8 included).
"""

from __future__ import annotations

import argparse
from dataclasses import dataclass, field
from typing import Any

from _korvanta import Analyzer, query

from korvanta.cli.arguments import add_analyzer_arguments, analyzer_settings
from korvanta.cli.hints import Hint, file_hints, rule_hints
from korvanta.cli.parser import Commands
from korvanta.cli.output import print_json, shown_path
from korvanta.cli.rule_sets import LoadFailure, indented, readable_paths, rule_json, rule_location
from korvanta.rule_files import load_rule_set


@dataclass
class RuleSetReport:
    """The files of one rule set, in load order, and what checking them found."""

    paths: list[str]
    rules: list[query.LocatedRewrite] = field(default_factory=list)
    issues: list[query.RewriteValidationIssue] = field(default_factory=list)
    hints: list[Hint] = field(default_factory=list)
    failures: list[LoadFailure] = field(default_factory=list)

    def count(self, severity: query.RewriteValidationSeverity) -> int:
        return sum(issue.severity == severity for issue in self.issues)


def add_command(commands: Commands) -> None:
    rules = commands.add_parser("rules", help="work with rule files",
                                description="Work with rewrite rule files.")
    rule_commands = rules.add_subparsers(dest="rules_command", metavar="COMMAND", required=True)
    parser = rule_commands.add_parser(
        "check", help="load and validate rule files",
        description="Load the FILEs with their includes, in the order given, and validate them as one rule set "
                    "against the analyzer, as 'korvanta query --rules FILE ...' loads them (with --each, each "
                    "FILE as a rule set of its own). A FILE of - is standard input; its includes resolve "
                    "against the working directory. Prints each issue as FILE:LINE: error|warning: CODE: "
                    "message [the rules it concerns, as rule N: FILE:LINE], once for every rule it concerns, "
                    "then hints from further checks, then a summary. A rule file that is not UTF-8 is an "
                    "error FILE:LINE:COLUMN: error: INVALID_UTF8 at its first bad byte. Exit status: 0 without "
                    "errors (with --strict, without warnings either), 1 otherwise, 2 when a file cannot be "
                    "loaded. Hints never change the exit status.")
    parser.add_argument("files", nargs="+", metavar="FILE", help="rule files; - for standard input")
    parser.add_argument("--each", action="store_true", help="check each FILE as a rule set of its own")
    parser.add_argument("--strict", action="store_true", help="fail on warnings too")
    parser.add_argument("--deduplicate-alternatives", action=argparse.BooleanOptionalAction, default=True,
                        help="validate as for query analysis with deduplication of alternatives (default: on)")
    parser.add_argument("--json", action="store_true", help="print the reports as JSON")
    add_analyzer_arguments(parser)
    parser.set_defaults(run=run)


def check_rule_set(paths: list[str], analyzer: Analyzer, deduplicate: bool) -> RuleSetReport:
    report = RuleSetReport(paths)
    files: dict[str, None] = {}
    for path in paths:
        try:
            loaded = load_rule_set(path)
        except (query.InvalidRewriteError, query.RewriteFileError) as error:
            failure = LoadFailure.of(error)
            report.failures.append(failure)
            if failure.filename is not None:
                files.setdefault(failure.filename, None)
            continue
        report.rules += loaded.rules
        files.update(dict.fromkeys(stamp.file for stamp in loaded.files))
    report.hints += file_hints(sorted(files))
    if report.failures:
        return report
    options = query.QueryAnalysisOptions([rule.definition for rule in report.rules], deduplicate)
    validation = query.RewriteValidator(analyzer).validate(options)
    report.issues = validation.issues
    report.hints += rule_hints(report.rules, validation, query.QueryAnalyzer(analyzer, options))
    return report


def run(arguments: argparse.Namespace) -> int:
    analyzer = analyzer_settings(arguments).build()
    with readable_paths(arguments.files) as paths:
        rule_sets = [[path] for path in paths] if arguments.each else [paths]
        reports = [check_rule_set(rule_set, analyzer, arguments.deduplicate_alternatives) for rule_set in rule_sets]
        return _report(arguments, reports)


def _report(arguments: argparse.Namespace, reports: list[RuleSetReport]) -> int:
    errors = sum(report.count(query.ERROR) for report in reports)
    warnings = sum(report.count(query.WARNING) for report in reports)
    hints = sum(len(report.hints) for report in reports)
    failed = sum(len(report.failures) for report in reports)
    status = 2 if failed else 1 if errors or (arguments.strict and warnings) else 0

    if arguments.json:
        print_json({"rule_sets": [report_json(report) for report in reports], "errors": errors,
                    "warnings": warnings, "hints": hints, "unloadable_files": failed, "status": status})
        return status
    for report in reports:
        print_report(report)
    files = sum(len(report.paths) for report in reports)
    rules = sum(len(report.rules) for report in reports)
    summary = (f"{_count(files, 'file')}, {_count(rules, 'rule')}: {_count(errors, 'error')}, "
               f"{_count(warnings, 'warning')}, {_count(hints, 'hint')}")
    if failed:
        summary += f"; {_count(failed, 'file')} could not be loaded"
    print(summary)
    return status


def _count(number: int, noun: str) -> str:
    return f"{number} {noun}{'' if number == 1 else 's'}"


def concerned_rules(issue: query.RewriteValidationIssue, rules: list[query.LocatedRewrite]) -> str:
    """The rules an issue concerns, by the numbers its message uses and where they were written."""
    return "; ".join(f"rule {index}: {rule_location(rules[index])}" for index in issue.rule_indices)


def print_report(report: RuleSetReport) -> None:
    for failure in report.failures:
        print(failure.line())
        if failure.statement:
            print(indented(failure.statement))
    for issue in report.issues:
        located = f"{issue.message} [{concerned_rules(issue, report.rules)}]"
        for index in issue.rule_indices:
            rule = report.rules[index]
            print(f"{rule_location(rule)}: {issue.severity.name.lower()}: {issue.code.name}: {located}")
            print(indented(rule.source.statement))
    for hint in report.hints:
        print(f"{hint.location()}: hint: {hint.name}: {hint.message}")


def report_json(report: RuleSetReport) -> dict[str, Any]:
    return {
        "files": [shown_path(path) for path in report.paths],
        "loaded": not report.failures,
        "load_errors": [failure.as_json() for failure in report.failures],
        "rules": [rule_json(index, rule) | {"match": rule.definition.match, "rewrite": rule.definition.rewrite,
                                            "kind": rule.definition.kind.name}
                  for index, rule in enumerate(report.rules)],
        "issues": [{"severity": issue.severity.name, "code": issue.code.name, "message": issue.message,
                    "rule_indices": issue.rule_indices,
                    "rules": [{"index": index, "file": shown_path(report.rules[index].source.file),
                               "line": report.rules[index].source.line} for index in issue.rule_indices]}
                   for issue in report.issues],
        "hints": [{"name": hint.name, "file": shown_path(hint.file), "line": hint.line, "message": hint.message}
                  for hint in report.hints],
    }
