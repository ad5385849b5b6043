/*
 * Turns an analyzed query into a match expression string and keeps, beside it, the pieces it was
 * built from. Each term is quoted, the terms of a branch are chained into a phrase, the branches
 * of a clause are joined with OR, and the clauses are then combined according to their occur
 * value. The second planning overload builds the same plan and then adds which rewrite rule
 * produced each alternative. The text dump prints what the plan stores and computes no expression
 * of its own.
 */
#include <korvanta/query/match_plan.hpp>

#include <utility>

namespace korvanta::query {
namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        // The separator depends on what has been written so far, not on the position, so leading
        // empty parts add no separator, while an empty part after text does.
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

MatchBranch branch_of(std::int64_t alternative, RewriteKind kind, const std::vector<std::string>& terms) {
    MatchBranch branch;
    branch.alternative = alternative;
    branch.kind = kind;
    branch.terms = terms;
    branch.phrase = phrase(terms);
    return branch;
}

MatchClause clause_of(const AnalyzedClause& clause) {
    MatchClause planned;
    planned.occur = clause.occur;
    planned.text = clause.text;
    planned.quoted = clause.quoted;
    // The clause's own terms always form branch 0, marked with -1; the alternative at index i
    // follows as branch i + 1. The code below relies on this order.
    planned.branches.push_back(branch_of(-1, RewriteKind::CANONICAL, clause.terms));
    for (std::size_t index = 0; index < clause.alternatives.size(); ++index) {
        const AnalyzedAlternative& alternative = clause.alternatives[index];
        planned.branches.push_back(branch_of(static_cast<std::int64_t>(index), alternative.kind, alternative.terms));
    }
    // A clause without terms is left out, alternatives and all.
    if (!planned.branches.front().phrase.empty()) {
        // An alternative with an empty phrase stays in the branch list but adds no OR operand:
        // phrases A, empty and B give "(A OR B)". The parentheses keep the ORs together when
        // clauses are joined with AND.
        std::string out = planned.branches.front().phrase;
        for (std::size_t index = 1; index < planned.branches.size(); ++index) {
            if (!planned.branches[index].phrase.empty()) out += " OR " + planned.branches[index].phrase;
        }
        planned.expression = "(" + out + ")";
    }
    return planned;
}

std::string expression_of(const std::vector<MatchClause>& clauses) {
    std::vector<std::string> must;
    std::vector<std::string> should;
    std::vector<std::string> must_not;
    for (const MatchClause& clause : clauses) {
        // A clause without terms constrains nothing, even a required one; treating it as an
        // operand would leave a bare operator in the expression.
        if (clause.expression.empty()) continue;
        switch (clause.occur) {
            case ClauseOccur::MUST: must.push_back(clause.expression); break;
            case ClauseOccur::MUST_NOT: must_not.push_back(clause.expression); break;
            default: should.push_back(clause.expression); break;
        }
    }
    // Once there is a required clause, optional clauses no longer appear in the expression, though
    // they stay in the plan. Required A and B with optional C give "(A) AND (B)".
    std::string positive = must.empty() ? joined(should, " OR ") : joined(must, " AND ");
    // NOT needs a left operand, so a query that is empty or made only of exclusions becomes the
    // match-nothing expression.
    if (positive.empty()) return std::string(match_nothing_expression);
    if (must_not.empty()) return positive;
    // Both sides are wrapped so that NOT applies to the whole positive part: required A and B with
    // excluded C give "((A) AND (B)) NOT ((C))".
    return "(" + positive + ") NOT (" + joined(must_not, " OR ") + ")";
}

}  // namespace

std::string quoted_term(std::string_view term) {
    std::string out = "\"";
    out += verbatim_term_marker;
    for (char c : term) {
        out += c;
        // An embedded quote is doubled so it does not end the string early: a"b is written as
        // a""b, after the marker and inside the outer quotes.
        if (c == '"') out += '"';
    }
    out += '"';
    return out;
}

std::string phrase(const std::vector<std::string>& terms) {
    std::string out;
    for (const std::string& term : terms) {
        // Empty terms are dropped, so a list holding nothing else gives an empty phrase, which
        // clause_of takes as having no terms.
        if (term.empty()) continue;
        if (!out.empty()) out += " + ";
        out += quoted_term(term);
    }
    return out;
}

MatchPlan plan_match(const AnalyzedQuery& query) {
    MatchPlan plan;
    plan.query = query.text;
    plan.clauses.reserve(query.clauses.size());
    for (const AnalyzedClause& clause : query.clauses) plan.clauses.push_back(clause_of(clause));
    plan.expression = expression_of(plan.clauses);
    return plan;
}

MatchPlan plan_match(const QueryExplanation& explanation, const std::vector<LocatedRewrite>& sources) {
    MatchPlan plan = plan_match(explanation.query);
    // Clauses and explanations are paired by position, and the shorter list ends the loop; clauses
    // beyond it keep their plain plan.
    for (std::size_t index = 0; index < plan.clauses.size() && index < explanation.clauses.size(); ++index) {
        MatchClause& clause = plan.clauses[index];
        const ClauseExplanation& why = explanation.clauses[index];
        clause.canonical_rules = why.canonical_rules;
        for (MatchBranch& branch : clause.branches) {
            // The clause's own terms come from no single alternative rule; the canonical rules are
            // recorded on the clause instead.
            if (branch.alternative < 0) continue;
            const auto alternative = static_cast<std::size_t>(branch.alternative);
            if (alternative >= why.alternative_rules.size()) continue;
            const std::size_t rule = why.alternative_rules[alternative];
            branch.rule = static_cast<std::int64_t>(rule);
            // The rule number is set even when the source list is too short to cover it; the dump
            // then shows the number without file and line.
            if (rule < sources.size()) {
                branch.rule_file = sources[rule].source.file;
                branch.rule_line = sources[rule].source.line;
            }
        }
    }
    return plan;
}

std::string to_string(const MatchPlan& plan) {
    std::string out;
    for (const MatchClause& clause : plan.clauses) {
        switch (clause.occur) {
            case ClauseOccur::MUST: out += "+"; break;
            case ClauseOccur::MUST_NOT: out += "-"; break;
            default: break;
        }
        out += clause.quoted ? "\"" + clause.text + "\"" : clause.text;
        out += ": " + (clause.expression.empty() ? std::string("(no terms)") : clause.expression) + "\n";
        for (const MatchBranch& branch : clause.branches) {
            out += "  ";
            // Alternatives are printed counting from 1, so stored index 0 reads "alternative 1",
            // whereas rule numbers are printed as stored, from 0.
            out += branch.alternative < 0 ? std::string("terms") : "alternative " + std::to_string(branch.alternative + 1);
            out += " [" + joined(branch.terms, " ") + "]";
            if (branch.rule >= 0) {
                out += " rule " + std::to_string(branch.rule);
                if (!branch.rule_file.empty()) out += " (" + branch.rule_file + ":" + std::to_string(branch.rule_line) + ")";
            }
            out += "\n";
        }
    }
    return out + "match: " + plan.expression;
}

}  // namespace korvanta::query
