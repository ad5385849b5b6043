"""A tour of the _korvanta module: text analysis, term extraction, rule validation and
query analysis with rewrite rules loaded from examples/rules/main.rules."""

import pathlib
import sys

import _korvanta as kv
from _korvanta import query

RULES_FILE = pathlib.Path(__file__).resolve().parent / "rules" / "main.rules"
SAMPLE = "The Cats' toys were running across the Café in São Paulo, 3 times!"
OCCUR_MARKS = {query.SHOULD: " ", query.MUST: "+", query.MUST_NOT: "-"}


def heading(title: str) -> None:
    print()
    print(title)
    print("-" * len(title))


def print_tokens(analyzer: kv.EnglishAnalyzer, text: str) -> None:
    print(f"{'term':<10} {'offsets':>9} {'pos':>4} {'inc':>4}  keyword")
    for token in analyzer.analyze(text):
        offsets = f"[{token.start_offset},{token.end_offset})"
        keyword = "yes" if token.keyword else ""
        print(f"{token.text:<10} {offsets:>9} {token.position:>4} {token.position_increment:>4}  {keyword}")


def show_analysis() -> None:
    heading("Analysis with default options")
    print(f"text: {SAMPLE!r}")
    default = kv.EnglishAnalyzer()
    print_tokens(default, SAMPLE)
    print(f"normalize(): {default.normalize(SAMPLE)!r}")

    options = kv.EnglishAnalyzerOptions()
    options.ascii_folding = True
    options.use_default_stop_words = False
    options.stop_words = {"were", "in", "times"}
    options.stem_exclusion_set = {"running"}
    heading("Analysis with folding, custom stop words and 'running' excluded from stemming")
    print_tokens(kv.EnglishAnalyzer(options), SAMPLE)

    options.stemming = False
    unstemmed = kv.EnglishAnalyzer(options)
    print(f"same without stemming: {unstemmed.analyze_to_string(SAMPLE, separator=' | ')}")
    print(f"normalize(): {unstemmed.normalize(SAMPLE)!r}")


def show_term_extraction() -> None:
    heading("Term extraction")
    analyzer = kv.EnglishAnalyzer()
    settings = [
        ("ANY, length >= 1", 1, True, kv.ANY),
        ("ALPHABETIC, no numbers", 1, False, kv.ALPHABETIC),
        ("ASCII_ALPHABETIC, length >= 4", 4, True, kv.ASCII_ALPHABETIC),
    ]
    for label, min_length, keep_numeric, policy in settings:
        options = kv.TermExtractionOptions()
        options.min_term_length = min_length
        options.keep_numeric_terms = keep_numeric
        options.character_policy = policy
        extractor = kv.TermExtractor(analyzer, options)
        print(f"{label:<31} {extractor.extract(SAMPLE)}")


def show_rules(analyzer: kv.EnglishAnalyzer) -> list[query.RewriteDefinition]:
    rules = query.RewriteLoader().load_file(str(RULES_FILE))
    heading(f"Rules from {RULES_FILE.parent.name}/{RULES_FILE.name} (with its include)")
    report = query.RewriteValidator(analyzer).validate(rules)
    operators = {query.CANONICAL: "->", query.EQUIVALENT: "=>", query.EXPANSION: "~>"}
    for checked in report.rewrites:
        rule = checked.definition
        operator = operators[rule.kind]
        written = f"{rule.match} {operator} {rule.rewrite}"
        analyzed = f"{' '.join(checked.analyzed_match_terms)} {operator} {' '.join(checked.analyzed_rewrite_terms)}"
        print(f"{checked.rule_index}: {written:<30} analyzed: {analyzed}")

    heading("Validation report")
    print(f"errors: {report.has_errors()}, warnings: {report.has_warnings()}")
    for issue in report.issues:
        print(f"{issue.severity.name} {issue.code.name} {list(issue.rule_indices)}: {issue.message}")
    return rules


def show_queries(analyzer: kv.EnglishAnalyzer, rules: list[query.RewriteDefinition]) -> None:
    heading("Query analysis with those rules")
    analyzer_with_rules = query.QueryAnalyzer(analyzer, query.QueryAnalysisOptions(rewrites=rules))
    for text in ['NYC hotels', '+"big apple" -wi-fi', 'cheap laptops', 'TV cellphone']:
        print(f"query: {text}")
        for clause in analyzer_with_rules.analyze(text).clauses:
            shown = f'"{clause.text}"' if clause.quoted else clause.text
            line = f"  {OCCUR_MARKS[clause.occur]}{shown:<14} terms: {' '.join(clause.terms)}"
            for alternative in clause.alternatives:
                line += f"; {alternative.kind.name.lower()}: {' '.join(alternative.terms)}"
            print(line)


def main() -> int:
    show_analysis()
    show_term_extraction()
    analyzer = kv.EnglishAnalyzer()
    rules = show_rules(analyzer)
    show_queries(analyzer, rules)
    return 0


if __name__ == "__main__":
    sys.exit(main())
