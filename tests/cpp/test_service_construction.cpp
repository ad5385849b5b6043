// The services keep a reference to their analyzer. Built from a temporary analyzer they would
// keep a dangling one, so that construction must not compile; from a named analyzer, const or
// not, it must.

#include <korvanta/english_analyzer.hpp>
#include <korvanta/query/query_analyzer.hpp>
#include <korvanta/query/rewrite_validator.hpp>
#include <korvanta/term_extractor.hpp>

#include <gtest/gtest.h>

#include <type_traits>

namespace korvanta {
namespace {

using query::QueryAnalysisOptions;
using query::QueryAnalyzer;
using query::RewriteValidator;

// A prvalue, an xvalue and a const xvalue, of the derived and of the base type.
template <typename Service, typename... Rest>
constexpr bool refuses_temporaries() {
    return !std::is_constructible_v<Service, EnglishAnalyzer, Rest...> &&
           !std::is_constructible_v<Service, EnglishAnalyzer&&, Rest...> &&
           !std::is_constructible_v<Service, const EnglishAnalyzer&&, Rest...> &&
           !std::is_constructible_v<Service, Analyzer&&, Rest...> &&
           !std::is_constructible_v<Service, const Analyzer&&, Rest...>;
}

template <typename Service, typename... Rest>
constexpr bool accepts_named_analyzers() {
    return std::is_constructible_v<Service, EnglishAnalyzer&, Rest...> &&
           std::is_constructible_v<Service, const EnglishAnalyzer&, Rest...> &&
           std::is_constructible_v<Service, const Analyzer&, Rest...>;
}

static_assert(refuses_temporaries<TermExtractor>());
static_assert(refuses_temporaries<TermExtractor, TermExtractionOptions>());
static_assert(refuses_temporaries<QueryAnalyzer, QueryAnalysisOptions>());
static_assert(refuses_temporaries<RewriteValidator>());

static_assert(accepts_named_analyzers<TermExtractor>());
static_assert(accepts_named_analyzers<TermExtractor, TermExtractionOptions>());
static_assert(accepts_named_analyzers<QueryAnalyzer, QueryAnalysisOptions>());
static_assert(accepts_named_analyzers<RewriteValidator>());

// Copies of a service refer to the same named analyzer and are still allowed.
static_assert(std::is_copy_constructible_v<TermExtractor>);
static_assert(std::is_copy_constructible_v<RewriteValidator>);

TEST(ServiceConstruction, ServicesBuiltFromANamedAnalyzerUseIt) {
    const EnglishAnalyzer analyzer;
    const TermExtractor extractor(analyzer);
    EXPECT_EQ(extractor.extract("Running dogs"), (std::vector<std::string>{"run", "dog"}));

    QueryAnalysisOptions options;
    options.rewrites.push_back({"dogs", "hounds", query::RewriteKind::CANONICAL});
    const QueryAnalyzer queries(analyzer, options);
    EXPECT_EQ(queries.analyze("dog").clauses.at(0).terms, (std::vector<std::string>{"hound"}));

    const RewriteValidator validator(analyzer);
    EXPECT_EQ(validator.validate(options.rewrites).rewrites.at(0).analyzed_match_terms,
              (std::vector<std::string>{"dog"}));
}

}  // namespace
}  // namespace korvanta
