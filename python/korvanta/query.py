"""Query parsing, query analysis with rewrite rules, rule loading and rule validation.

The names of the extension's ``_korvanta.query`` submodule, importable as a regular module
(``from korvanta.query import RewriteLoader``); the classes are the extension's own.
"""

from _korvanta import query as _query

ClauseOccur = _query.ClauseOccur
RewriteKind = _query.RewriteKind
RewriteValidationSeverity = _query.RewriteValidationSeverity
RewriteValidationCode = _query.RewriteValidationCode
ParsedClause = _query.ParsedClause
ParsedQuery = _query.ParsedQuery
RewriteDefinition = _query.RewriteDefinition
QueryAnalysisOptions = _query.QueryAnalysisOptions
AnalyzedAlternative = _query.AnalyzedAlternative
AnalyzedClause = _query.AnalyzedClause
AnalyzedQuery = _query.AnalyzedQuery
ValidatedRewrite = _query.ValidatedRewrite
RewriteValidationIssue = _query.RewriteValidationIssue
RewriteValidationResult = _query.RewriteValidationResult
QueryParser = _query.QueryParser
RewriteLoader = _query.RewriteLoader
RewriteValidator = _query.RewriteValidator
QueryAnalyzer = _query.QueryAnalyzer
ClauseExplanation = _query.ClauseExplanation
QueryExplanation = _query.QueryExplanation
IncludeSite = _query.IncludeSite
RewriteSource = _query.RewriteSource
LocatedRewrite = _query.LocatedRewrite
InvalidRewriteError = _query.InvalidRewriteError
RewriteFileError = _query.RewriteFileError
RuleFileEncodingError = _query.RuleFileEncodingError
RuleLoadLimitError = _query.RuleLoadLimitError
RuleLoadLimits = _query.RuleLoadLimits
RuleFileStamp = _query.RuleFileStamp
RuleFileSet = _query.RuleFileSet
RuleFileLoader = _query.RuleFileLoader
RuleHint = _query.RuleHint
MatchBranch = _query.MatchBranch
MatchClause = _query.MatchClause
MatchPlan = _query.MatchPlan
current_stamps = _query.current_stamps
rule_files_changed = _query.rule_files_changed
validation_error_warning = _query.validation_error_warning
rule_hints = _query.rule_hints
file_hints = _query.file_hints
rule_file_hints = _query.rule_file_hints
plan_match = _query.plan_match
SHOULD = _query.SHOULD
MUST = _query.MUST
MUST_NOT = _query.MUST_NOT
CANONICAL = _query.CANONICAL
EQUIVALENT = _query.EQUIVALENT
EXPANSION = _query.EXPANSION
WARNING = _query.WARNING
ERROR = _query.ERROR
EMPTY_MATCH_TERMS = _query.EMPTY_MATCH_TERMS
EMPTY_REWRITE_TERMS = _query.EMPTY_REWRITE_TERMS
NO_OP_CANONICAL_RULE = _query.NO_OP_CANONICAL_RULE
CONFLICTING_CANONICAL_TARGET = _query.CONFLICTING_CANONICAL_TARGET
CANONICAL_CYCLE = _query.CANONICAL_CYCLE
SHADOWED_CANONICAL_RULE = _query.SHADOWED_CANONICAL_RULE
DUPLICATE_ALTERNATIVE_RULE = _query.DUPLICATE_ALTERNATIVE_RULE
SHADOWED_ALTERNATIVE_RULE = _query.SHADOWED_ALTERNATIVE_RULE

__all__ = [
    "AnalyzedAlternative",
    "AnalyzedClause",
    "AnalyzedQuery",
    "CANONICAL",
    "CANONICAL_CYCLE",
    "ClauseExplanation",
    "ClauseOccur",
    "CONFLICTING_CANONICAL_TARGET",
    "current_stamps",
    "DUPLICATE_ALTERNATIVE_RULE",
    "EMPTY_MATCH_TERMS",
    "EMPTY_REWRITE_TERMS",
    "EQUIVALENT",
    "ERROR",
    "EXPANSION",
    "IncludeSite",
    "file_hints",
    "InvalidRewriteError",
    "LocatedRewrite",
    "MatchBranch",
    "MatchClause",
    "MatchPlan",
    "MUST",
    "MUST_NOT",
    "NO_OP_CANONICAL_RULE",
    "ParsedClause",
    "ParsedQuery",
    "plan_match",
    "QueryAnalysisOptions",
    "QueryAnalyzer",
    "QueryExplanation",
    "QueryParser",
    "RewriteDefinition",
    "RewriteFileError",
    "RewriteKind",
    "RewriteLoader",
    "RewriteSource",
    "RewriteValidationCode",
    "RewriteValidationIssue",
    "RewriteValidationResult",
    "RewriteValidationSeverity",
    "RewriteValidator",
    "rule_files_changed",
    "rule_hints",
    "rule_file_hints",
    "RuleFileEncodingError",
    "RuleFileLoader",
    "RuleFileSet",
    "RuleFileStamp",
    "RuleHint",
    "RuleLoadLimitError",
    "RuleLoadLimits",
    "SHADOWED_ALTERNATIVE_RULE",
    "SHADOWED_CANONICAL_RULE",
    "SHOULD",
    "ValidatedRewrite",
    "validation_error_warning",
    "WARNING",
]
