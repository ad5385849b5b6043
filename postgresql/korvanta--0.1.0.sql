-- korvanta inside PostgreSQL's full-text search.
\echo Use "CREATE EXTENSION korvanta" to load this file. \quit

-- The parser: word tokens as the korvanta tokenizer cuts them, and the text between them as
-- blanks, so ts_headline puts the document back together byte for byte.
CREATE FUNCTION korvanta_parser_start(internal, integer) RETURNS internal
    AS 'MODULE_PATHNAME' LANGUAGE C STRICT;
CREATE FUNCTION korvanta_parser_token(internal, internal, internal) RETURNS internal
    AS 'MODULE_PATHNAME' LANGUAGE C STRICT;
CREATE FUNCTION korvanta_parser_end(internal) RETURNS void
    AS 'MODULE_PATHNAME' LANGUAGE C STRICT;
CREATE FUNCTION korvanta_parser_lextype(internal) RETURNS internal
    AS 'MODULE_PATHNAME' LANGUAGE C STRICT;

CREATE TEXT SEARCH PARSER korvanta (
    START = korvanta_parser_start,
    GETTOKEN = korvanta_parser_token,
    END = korvanta_parser_end,
    HEADLINE = pg_catalog.prsd_headline,
    LEXTYPES = korvanta_parser_lextype
);

-- The dictionary template: the English steps, with the analyzer's option names as parameters
-- (CREATE TEXT SEARCH DICTIONARY mine (TEMPLATE = korvanta, ascii_folding = 1)).
CREATE FUNCTION korvanta_dictionary_init(internal) RETURNS internal
    AS 'MODULE_PATHNAME' LANGUAGE C STRICT;
CREATE FUNCTION korvanta_dictionary_lexize(internal, internal, internal, internal) RETURNS internal
    AS 'MODULE_PATHNAME' LANGUAGE C STRICT;

CREATE TEXT SEARCH TEMPLATE korvanta (
    INIT = korvanta_dictionary_init,
    LEXIZE = korvanta_dictionary_lexize
);

CREATE TEXT SEARCH DICTIONARY korvanta (TEMPLATE = korvanta);
COMMENT ON TEXT SEARCH DICTIONARY korvanta IS 'korvanta English analysis with the default options';

CREATE TEXT SEARCH CONFIGURATION korvanta (PARSER = korvanta);
ALTER TEXT SEARCH CONFIGURATION korvanta ADD MAPPING FOR word WITH korvanta;
COMMENT ON TEXT SEARCH CONFIGURATION korvanta IS 'korvanta English analysis: the terms of analyze_terms';

-- The query analyzer's tsquery for a query with rewrite rules given as text (no server files).
-- Options are written as the SQLite tokenizer's arguments: 'ascii_folding 1 stemming 0'.
CREATE FUNCTION korvanta_tsquery(query text, rules text, options text DEFAULT '') RETURNS tsquery
    AS 'MODULE_PATHNAME', 'korvanta_tsquery' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

-- The same, analyzed as a dictionary made from the korvanta template analyzes its words, so a
-- query meets documents indexed through that dictionary: korvanta_tsquery(q, rules,
-- 'korvanta_folded'::regdictionary). Stable, since ALTER TEXT SEARCH DICTIONARY can change it.
CREATE FUNCTION korvanta_tsquery(query text, rules text, dictionary regdictionary) RETURNS tsquery
    AS 'MODULE_PATHNAME', 'korvanta_tsquery_dictionary' LANGUAGE C STABLE STRICT PARALLEL SAFE;
