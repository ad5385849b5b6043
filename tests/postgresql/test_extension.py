"""The extension inside a real server, against the library: to_tsvector('korvanta', ...) gives
the analyzer's terms at its positions (stop words kept as gaps), ts_headline puts the document
back together and marks the analyzer's tokens, a GIN index serves korvanta_tsquery and finds
what a scan finds, korvanta_tsquery finds what the SQLite extension's korvanta_match finds,
options and rules are refused by name with an SQLSTATE, and sessions run side by side."""

import concurrent.futures
import pathlib
import re
import shutil
import subprocess
import sys

import psycopg
import pytest
from psycopg import errors

from korvanta import sqlite as korvanta_sqlite
from korvanta.offsets import offset_converter
from korvanta.settings import AnalyzerSettings
from texts import random_text

KORVANTA = shutil.which("korvanta", path=str(pathlib.Path(sys.executable).parent))


def lexeme(term):
    """The term as a tsquery lexeme (quote doubled, backslash escaped)."""
    return "'" + term.replace("\\", "\\\\").replace("'", "''") + "'"


def tsvector_terms(db, config, texts):
    """For each text, its tsvector's (position, lexeme) pairs in position order."""
    rows = db.execute(
        "SELECT t.i, u.lexeme, p FROM unnest(%s::text[]) WITH ORDINALITY AS t(body, i), "
        "unnest(to_tsvector(%s::regconfig, t.body)) AS u, unnest(u.positions) AS p",
        (texts, config)).fetchall()
    found = [[] for _ in texts]
    for i, term, position in rows:
        found[i - 1].append((position, term))
    return [sorted(pairs) for pairs in found]


def analyzer_terms(analyzer, text):
    """The analyzer's terms as a tsvector holds them: 1-based positions, one entry per term and
    position."""
    return sorted({(token.position + 1, token.text) for token in analyzer.analyze(text)})


# Dictionaries made from the template with options, each beside the settings it stands for.
DICTIONARY_OPTIONS = [
    ("", AnalyzerSettings()),
    ("ascii_folding = 1, stem_exclusion_set = 'running,cats'",
     AnalyzerSettings(ascii_folding=True, stem_exclusion_set=frozenset({"running", "cats"}))),
    ("stemming = off, lowercase = false, use_default_stop_words = 0, stop_words = 'cats, of'",
     AnalyzerSettings(stemming=False, lowercase=False, use_default_stop_words=False,
                      stop_words=frozenset({"cats", "of"}))),
    ("unicode_normalization = 0, english_possessive = 0, stop_filter = 0",
     AnalyzerSettings(unicode_normalization=False, english_possessive=False, stop_filter=False)),
]


@pytest.mark.parametrize("options, settings", DICTIONARY_OPTIONS, ids=lambda value: str(value)[:40])
def test_to_tsvector_gives_the_analyzers_terms_and_positions(db, rng, options, settings):
    config = "korvanta"
    if options:
        db.execute("DROP TEXT SEARCH CONFIGURATION IF EXISTS test_options; "
                   "DROP TEXT SEARCH DICTIONARY IF EXISTS test_options")
        db.execute(f"CREATE TEXT SEARCH DICTIONARY test_options (TEMPLATE = korvanta, {options})")
        db.execute("CREATE TEXT SEARCH CONFIGURATION test_options (PARSER = korvanta); "
                   "ALTER TEXT SEARCH CONFIGURATION test_options ADD MAPPING FOR word WITH test_options")
        config = "test_options"
    analyzer = settings.build()
    texts = [random_text(rng) for _ in range(300)]
    texts += ["", "the of and", "The quick brown foxes jumped over the lazy dogs", "C++ and C# are not c"]
    for text, found in zip(texts, tsvector_terms(db, config, texts)):
        assert found == analyzer_terms(analyzer, text), f"{text!r}; {rng.seed_note}"


def test_stop_words_keep_their_positions_as_gaps(db):
    found = tsvector_terms(db, "korvanta", ["The bank of America, and the cats"])[0]
    assert found == [(2, "bank"), (4, "america"), (7, "cat")]


def test_headline_rebuilds_the_document_and_marks_the_analyzers_tokens(db, rng):
    analyzer = AnalyzerSettings().build()
    checked = 0
    for _ in range(200):
        text = random_text(rng)
        tokens = analyzer.analyze(text)
        if not tokens or "⟦" in text or "⟧" in text:
            continue
        terms = sorted({token.text for token in tokens})
        wanted = set(rng.sample(terms, rng.randint(1, len(terms))))
        query = " | ".join(lexeme(term) for term in sorted(wanted))
        marked = db.execute(
            "SELECT ts_headline('korvanta', %s, %s::tsquery, 'HighlightAll=true, StartSel=⟦, StopSel=⟧')",
            (text, query)).fetchone()[0]
        spans, plain, at = [], [], 0
        for piece in re.split("(⟦|⟧)", marked):
            if piece == "⟦":
                start = at
            elif piece == "⟧":
                spans.append((start, at))
            else:
                plain.append(piece)
                at += len(piece)
        assert "".join(plain) == text, f"{text!r}; {rng.seed_note}"
        to_codepoint = offset_converter(text, "codepoint")
        expected = [(to_codepoint(token.start_offset), to_codepoint(token.end_offset))
                    for token in tokens if token.text in wanted]
        assert spans == expected, f"{text!r}, {query}; {rng.seed_note}"
        checked += 1
    assert checked > 50


def test_headline_keeps_a_long_run_of_punctuation(db):
    text = "start " + "-" * 5000 + "é" * 3000 + " end"
    marked = db.execute("SELECT ts_headline('korvanta', %s, 'end'::tsquery, 'HighlightAll=true')",
                        (text,)).fetchone()[0]
    assert marked == text.replace(" end", " <b>end</b>")


# Queries with rules, each with the tsquery it gives.
TSQUERIES = [
    # Clauses are phrases; must clauses AND-ed, should clauses OR-ed, must-not taken away.
    ("running dogs", "", "'run' | 'dog'"),
    ('"running dogs" cats', "", "'run' <-> 'dog' | 'cat'"),
    ("+dogs +cats -mice birds", "", "'dog' & 'cat' & !'mice'"),
    ("dogs -mice -rats", "", "'dog' & !( 'mice' | 'rat' )"),
    # A stop word inside a phrase keeps its distance, as the index keeps its gap.
    ('"bank of america"', "", "'bank' <2> 'america'"),
    # Rules: equivalents and expansions are OR-ed alternatives, canonical rules replace.
    ("nyc pizza", "nyc => new york", "'nyc' | 'new' <-> 'york' | 'pizza'"),
    ("nyc", "nyc ~> new york city", "'nyc' | 'new' <-> 'york' <-> 'citi'"),
    ("nyc", "nyc -> new york", "'new' <-> 'york'"),
    # Terms reach the tsquery as they are (a quote doubled), never analyzed again ('abus' stays).
    ("o'neil abuse", "", "'o''neil' | 'abus'"),
]


@pytest.mark.parametrize("query, rules, expected", TSQUERIES)
def test_tsquery_of_the_query_analyzer(db, query, rules, expected):
    found = db.execute("SELECT korvanta_tsquery(%s, %s)::text", (query, rules)).fetchone()[0]
    assert found == expected


def test_tsquery_that_can_match_nothing_is_empty(db):
    for query in ["", "the of", "-dogs", "  "]:
        found = db.execute("SELECT korvanta_tsquery(%s, ''), to_tsvector('korvanta', 'dogs the of') "
                           "@@ korvanta_tsquery(%s, '')", (query, query)).fetchone()
        assert found == ("", False), query


def test_options_of_the_tsquery_analyzer_as_text_or_from_a_dictionary(db):
    found = db.execute("SELECT korvanta_tsquery('Cafés running', '', 'ascii_folding 1 stemming 0')::text").fetchone()
    assert found[0] == "'cafes' | 'running'"
    db.execute("DROP TEXT SEARCH DICTIONARY IF EXISTS query_options; "
               "CREATE TEXT SEARCH DICTIONARY query_options (TEMPLATE = korvanta, ascii_folding = 1, stemming = 0)")
    from_dictionary = "SELECT korvanta_tsquery('Cafés running', '', 'query_options'::regdictionary)::text"
    assert db.execute(from_dictionary).fetchone()[0] == "'cafes' | 'running'"
    # A changed dictionary is a new analyzer, not the one prepared before.
    db.execute("ALTER TEXT SEARCH DICTIONARY query_options (stemming = 1)")
    assert db.execute(from_dictionary).fetchone()[0] == "'cafe' | 'run'"


# A corpus and queries with rules that both backends run: without phrases across stop words,
# the one place where their indexes differ (FTS5 positions have no gaps).
CORPUS = ["New York pizza is the best", "I love NYC in the summer", "big apple pie recipe",
          "The dogs are running in the park", "a dog ran past the cats", "Cafés of Paris",
          "new pizza places in york", "running shoes for dogs", "nyc subway map", "pie charts and graphs"]
RULES = "nyc => new york; big apple ~> new york; puppy -> dog; cafe => coffee shop"
MATCH_QUERIES = ["nyc", '"new york"', "pizza nyc", "+pizza -york", "puppy", "+running +dogs", "big apple",
                 "-nyc pizza", '"apple pie"', "cafe", "dogs -cats -park", "the", "cats OR pie"]


def test_tsquery_finds_what_the_sqlite_extension_finds(db, tmp_path):
    rule_file = tmp_path / "rules.txt"
    rule_file.write_text(RULES)
    lite = korvanta_sqlite.connect(":memory:").raw
    lite.execute("CREATE VIRTUAL TABLE docs USING fts5(body, tokenize = 'korvanta')")
    lite.executemany("INSERT INTO docs(rowid, body) VALUES (?, ?)", list(enumerate(CORPUS, 1)))
    for query in MATCH_QUERIES:
        expected = sorted(row[0] for row in lite.execute(
            "SELECT rowid FROM docs WHERE docs MATCH korvanta_match(?, ?)", (query, str(rule_file))))
        found = sorted(row[0] for row in db.execute(
            "SELECT i FROM unnest(%s::text[]) WITH ORDINALITY AS d(body, i) "
            "WHERE to_tsvector('korvanta', body) @@ korvanta_tsquery(%s, %s)", (CORPUS, query, RULES)))
        assert found == expected, query


def test_gin_index_serves_the_query_and_finds_what_a_scan_finds(db, rng):
    db.execute("DROP TABLE IF EXISTS gin_docs")
    db.execute("CREATE TABLE gin_docs (id serial PRIMARY KEY, body text)")
    with db.cursor() as cursor:
        cursor.executemany("INSERT INTO gin_docs (body) VALUES (%s)", [(random_text(rng),) for _ in range(3000)])
    db.execute("CREATE INDEX gin_docs_terms ON gin_docs USING gin (to_tsvector('korvanta', body))")
    db.execute("ANALYZE gin_docs")
    select = ("SELECT id FROM gin_docs WHERE to_tsvector('korvanta', body) @@ korvanta_tsquery(%s, %s) "
              "ORDER BY id")
    for query in ["cats", "+running -shoes", '"happiness relational"', "café naive"]:
        with db.transaction():
            db.execute("SET LOCAL enable_seqscan = off")
            plan = "\n".join(row[0] for row in db.execute("EXPLAIN " + select, (query, "")))
            assert "Bitmap Index Scan on gin_docs_terms" in plan
            indexed = db.execute(select, (query, "")).fetchall()
        with db.transaction():
            db.execute("SET LOCAL enable_bitmapscan = off; SET LOCAL enable_indexscan = off")
            scanned = db.execute(select, (query, "")).fetchall()
        assert indexed == scanned and indexed, f"{query}; {rng.seed_note}"


# Refused parameters: the statement, the SQLSTATE class and what the message says.
REFUSALS = [
    ("CREATE TEXT SEARCH DICTIONARY refused (TEMPLATE = korvanta, stemm = 1)",
     errors.InvalidParameterValue, "unknown option: 'stemm'"),
    ("CREATE TEXT SEARCH DICTIONARY refused (TEMPLATE = korvanta, stemming = maybe)",
     errors.InvalidParameterValue, "option stemming takes 1 or 0, not 'maybe'"),
    ("SELECT korvanta_tsquery('dogs', '', 'stemming')",
     errors.InvalidParameterValue, "option stemming needs a value"),
    ("SELECT korvanta_tsquery('dogs', '', 'bogus 1')", errors.InvalidParameterValue, "unknown option: 'bogus'"),
    ("SELECT korvanta_tsquery('dogs', '', 'english_stem'::regdictionary)",
     errors.InvalidParameterValue, "dictionary english_stem is not made from the korvanta template"),
    ("SELECT korvanta_tsquery('dogs', 'nyc new york')",
     errors.InvalidTextRepresentation, "invalid rewrite statement: nyc new york"),
    ("SELECT korvanta_tsquery('dogs', 'include \"/etc/passwd\"')",
     errors.InvalidTextRepresentation, "include statements are only supported when loading from a file"),
    ("SELECT korvanta_tsquery('dogs', 'nyc => ')",
     errors.InvalidTextRepresentation, "non-empty match and rewrite text"),
]


@pytest.mark.parametrize("statement, error, message", REFUSALS)
def test_refused_parameters(db, statement, error, message):
    with pytest.raises(error, match=re.escape(message)):
        db.execute(statement)
    # The session goes on.
    assert db.execute("SELECT to_tsvector('korvanta', 'dogs')::text").fetchone()[0] == "'dog':1"


def test_alter_dictionary_checks_the_new_options(db):
    db.execute("DROP TEXT SEARCH DICTIONARY IF EXISTS altered; "
               "CREATE TEXT SEARCH DICTIONARY altered (TEMPLATE = korvanta, stemming = 0)")
    assert db.execute("SELECT ts_lexize('altered', 'Running')").fetchone()[0] == ["running"]
    with pytest.raises(errors.InvalidParameterValue, match="unknown option: 'folding'"):
        db.execute("ALTER TEXT SEARCH DICTIONARY altered (folding = 1)")
    db.execute("ALTER TEXT SEARCH DICTIONARY altered (stemming = 1)")
    assert db.execute("SELECT ts_lexize('altered', 'Running'), ts_lexize('altered', 'the')").fetchone() == (
        ["run"], [])


def test_sessions_side_by_side(server_dsn, rng):
    analyzer = AnalyzerSettings().build()
    batches = [[random_text(rng) for _ in range(100)] for _ in range(6)]
    rule_sets = ["", "nyc => new york", "cats -> dogs", "running ~> jogging"]

    def run(index):
        with psycopg.connect(server_dsn, autocommit=True) as session:
            for _ in range(3):
                found = tsvector_terms(session, "korvanta", batches[index])
                queries = [session.execute("SELECT korvanta_tsquery('nyc cats running', %s)::text",
                                           (rules,)).fetchone()[0] for rules in rule_sets]
            return found, queries

    with concurrent.futures.ThreadPoolExecutor(len(batches)) as pool:
        results = list(pool.map(run, range(len(batches))))
    for batch, (found, queries) in zip(batches, results):
        assert found == [analyzer_terms(analyzer, text) for text in batch], rng.seed_note
        assert queries == results[0][1]
    assert results[0][1][2] == "'nyc' | 'dog' | 'run'"


def test_exported_rules_rewrite_single_words_as_the_extension_does(db, tmp_path):
    rule_file = tmp_path / "rules.txt"
    rule_file.write_text(RULES)
    exported = subprocess.run([KORVANTA, "rules", "export", "--postgres", str(rule_file)], capture_output=True,
                              text=True, check=True).stdout
    db.execute(exported)
    rewrite = "SELECT target, substitute FROM korvanta_rules ORDER BY ord"
    # (to_tsquery input, the same query for korvanta_tsquery)
    for word, same in [("nyc", "nyc"), ("puppy", "puppy"), ("pizza", "pizza"), ("big <-> apple", '"big apple"'),
                       ("dogs", "dogs")]:
        with_rules = db.execute(
            "SELECT array_agg(i ORDER BY i) FROM unnest(%s::text[]) WITH ORDINALITY AS d(body, i) "
            "WHERE to_tsvector('korvanta', body) @@ ts_rewrite(to_tsquery('korvanta', %s), %s)",
            (CORPUS, word, rewrite)).fetchone()[0]
        expected = db.execute(
            "SELECT array_agg(i ORDER BY i) FROM unnest(%s::text[]) WITH ORDINALITY AS d(body, i) "
            "WHERE to_tsvector('korvanta', body) @@ korvanta_tsquery(%s, %s)", (CORPUS, same, RULES)).fetchone()[0]
        assert with_rules == expected and expected, word


def test_a_database_that_is_not_utf8_is_refused(db, server_dsn):
    db.execute("DROP DATABASE IF EXISTS korvanta_latin1")
    db.execute("CREATE DATABASE korvanta_latin1 TEMPLATE template0 ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C'")
    try:
        with psycopg.connect(server_dsn.replace("dbname=postgres", "dbname=korvanta_latin1"),
                             autocommit=True) as latin1:
            latin1.execute("CREATE EXTENSION korvanta")
            for statement in ["SELECT to_tsvector('korvanta', 'dogs')", "SELECT korvanta_tsquery('dogs', '')",
                              "SELECT ts_lexize('korvanta', 'dogs')"]:
                with pytest.raises(errors.FeatureNotSupported, match="needs a UTF8 database, not LATIN1"):
                    latin1.execute(statement)
    finally:
        db.execute("DROP DATABASE korvanta_latin1")


def test_a_term_too_long_for_a_tsvector_is_left_out_with_a_notice(db):
    # NFKC spells U+FDFA out in 18 characters, so 200 of them make a term of over 6,000 bytes.
    text = "first " + "\ufdfa" * 200 + " last"
    assert len(AnalyzerSettings().build().analyze_terms(text)[1].encode()) > 2047
    notices = []
    db.add_notice_handler(lambda notice: notices.append(notice.message_primary))
    assert tsvector_terms(db, "korvanta", [text])[0] == [(1, "first"), (3, "last")]
    assert notices == ["word is too long to be indexed"]
