"""Judging rule sets on relevance: queries and judgements read from files, measures of ranked
lists, and two rule sets compared on one index. All access to the index goes through
``korvanta.evaluation.backend``."""
