// The query analyzer with rules taken from the input: a settings byte (deduplication, which
// analyzer, how many rules), then one line per rule, "match<TAB>rewrite" with the kind given
// by the line's first byte, then the query. The analysis of the text must equal the analysis
// of its parse; each clause keeps its parsed occurrence, text and quoting; its terms are the
// canonical rewriting of the clause text's terms; and its alternatives are exactly those of
// the matching equivalence and expansion rules in rule order, deduplicated when asked.
#include "fuzz_checks.hpp"
#include "fuzz_input.hpp"

#include <korvanta/english_analyzer.hpp>
#include <korvanta/query/query_analyzer.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using korvanta::fuzz::check;
using korvanta::fuzz::FuzzInput;
using korvanta::query::AnalyzedAlternative;
using korvanta::query::AnalyzedClause;
using korvanta::query::AnalyzedQuery;
using korvanta::query::RewriteDefinition;
using korvanta::query::RewriteKind;
using Terms = std::vector<std::string>;

RewriteDefinition rule_from_line(std::string_view line) {
    RewriteDefinition rule;
    if (line.empty()) return rule;
    rule.kind = static_cast<RewriteKind>(static_cast<unsigned char>(line.front()) % 3);
    line.remove_prefix(1);
    const std::size_t tab = line.find('\t');
    rule.match = std::string(line.substr(0, tab));
    if (tab != std::string_view::npos) rule.rewrite = std::string(line.substr(tab + 1));
    return rule;
}

struct AnalyzedRule {
    Terms match;
    Terms rewrite;
    RewriteKind kind;
};

// The alternatives a clause with these terms should get: every usable equivalence or
// expansion rule whose match terms equal them, in rule order.
std::vector<AnalyzedAlternative> expected_alternatives(const std::vector<AnalyzedRule>& rules,
                                                       const Terms& terms, bool deduplicate) {
    std::vector<AnalyzedAlternative> alternatives;
    for (const AnalyzedRule& rule : rules) {
        if (rule.kind == RewriteKind::CANONICAL || rule.match.empty() || rule.rewrite.empty() ||
            rule.match != terms) {
            continue;
        }
        if (deduplicate &&
            (rule.rewrite == terms ||
             std::any_of(alternatives.begin(), alternatives.end(),
                         [&](const AnalyzedAlternative& held) { return held.terms == rule.rewrite; }))) {
            continue;
        }
        alternatives.push_back({rule.rewrite, rule.kind});
    }
    return alternatives;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const korvanta::EnglishAnalyzer english;
    static const korvanta::EnglishAnalyzer keep_all([] {
        korvanta::EnglishAnalyzerOptions options;
        options.stop_filter = false;
        options.stemming = false;
        return options;
    }());

    FuzzInput input(data, size);
    const std::uint8_t settings = input.byte();
    const korvanta::Analyzer& analyzer = FuzzInput::flag(settings, 1) ? keep_all : english;
    korvanta::query::QueryAnalysisOptions options;
    options.deduplicate_alternatives = FuzzInput::flag(settings, 0);
    for (const std::string& line : input.lines(settings >> 4)) options.rewrites.push_back(rule_from_line(line));
    const std::string_view text = input.rest();

    const korvanta::query::QueryAnalyzer queries(analyzer, options);
    const AnalyzedQuery analyzed = queries.analyze(text);
    const korvanta::query::ParsedQuery parsed = queries.parse(text);
    check(queries.analyze(parsed) == analyzed);
    check(analyzed.text == text && analyzed.clauses.size() == parsed.clauses.size());

    std::vector<AnalyzedRule> rules;
    for (const RewriteDefinition& rule : options.rewrites) {
        rules.push_back({analyzer.analyze_terms(rule.match), analyzer.analyze_terms(rule.rewrite), rule.kind});
    }
    for (std::size_t i = 0; i < analyzed.clauses.size(); ++i) {
        const AnalyzedClause& clause = analyzed.clauses[i];
        check(clause.occur == parsed.clauses[i].occur && clause.text == parsed.clauses[i].text &&
              clause.quoted == parsed.clauses[i].quoted);
        check(clause.terms == queries.apply_canonical_rewrites(analyzer.analyze_terms(clause.text)));
        check(clause.alternatives ==
              expected_alternatives(rules, clause.terms, options.deduplicate_alternatives));
    }
    return 0;
}
