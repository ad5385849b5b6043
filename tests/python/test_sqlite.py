"""The SQLite extension through a real SQLite: the FTS5 tokenizer "korvanta", korvanta_match
and korvanta_tokenizer_error, loaded into Python (korvanta.sqlite) and into the sqlite3 shell."""

import os
import re
import shutil
import subprocess

import pytest
from hypothesis import given, seed, settings
from hypothesis import strategies as st

import _korvanta
from _korvanta import query
from korvanta import sqlite
from korvanta.offsets import convert_offset
from korvanta.settings import AnalyzerSettings

BACKENDS = ["apsw"] + (["sqlite3"] if hasattr(__import__("sqlite3").Connection, "enable_load_extension") else [])


def replayable(test):
    """A fresh Hypothesis seed each run, printed on failure; KORVANTA_TEST_SEED fixes it."""
    fixed = os.environ.get("KORVANTA_TEST_SEED", "")
    return seed(int(fixed))(test) if fixed.isdigit() else test


@pytest.fixture(params=BACKENDS)
def db(request):
    connection = sqlite.connect(":memory:", backend=request.param)
    yield connection
    connection.close()


@pytest.mark.parametrize("backend", BACKENDS)
def test_a_file_that_cannot_be_opened_or_holds_no_database_is_named(backend, tmp_path):
    notes = tmp_path / "notes.db"
    notes.write_bytes(b"not a database\n" * 100)
    for path, reason in [(tmp_path / "missing" / "docs.db", "unable to open database file"),
                         (notes, "file is not a database")]:
        with pytest.raises(sqlite.DatabaseError) as error:
            sqlite.connect(path, backend=backend)
        assert str(error.value).startswith(f"{path}: ") and reason in str(error.value)


def table(db, texts, arguments=""):
    """A fresh table `docs` holding the texts (str, or bytes stored as they are), rowids from 1."""
    db.execute("DROP TABLE IF EXISTS docs")
    db.execute(f"CREATE VIRTUAL TABLE docs USING fts5(body, tokenize = {sqlite.sql_string('korvanta ' + arguments)})")
    for rowid, text in enumerate(texts, start=1):
        if isinstance(text, bytes):
            db.execute("INSERT INTO docs(rowid, body) VALUES (?, CAST(? AS TEXT))", (rowid, text))
        else:
            db.execute("INSERT INTO docs(rowid, body) VALUES (?, ?)", (rowid, text))
    db.execute("DROP TABLE IF EXISTS vocab")
    db.execute("CREATE VIRTUAL TABLE vocab USING fts5vocab(docs, 'instance')")


def indexed_terms(db, rowid):
    """The terms the index holds for a row, as (position, term), in position order."""
    return sorted(db.execute("SELECT offset, term FROM vocab WHERE doc = ?", (rowid,)))


def expected_terms(analyzer, text):
    """analyze()'s terms with the positions FTS5 gives them: one more for each token that is
    not stacked on the one before."""
    out, position = [], -1
    for token in analyzer.analyze(text):
        if token.position_increment > 0 or position < 0:
            position += 1
        out.append((position, token.text))
    return sorted(out)


def matching(db, expression):
    return sorted(rowid for (rowid,) in db.execute("SELECT rowid FROM docs WHERE docs MATCH ?", (expression,)))


def match_of(db, text, rules=None, arguments=""):
    return db.execute("SELECT korvanta_match(?, ?, ?)", (text, rules, arguments))[0][0]


def check_integrity(db):
    # FTS5 analyzes every row again and compares with what the index holds.
    db.execute("INSERT INTO docs(docs, rank) VALUES ('integrity-check', 1)")


# --- Documents: terms and byte offsets ----------------------------------------------------

NON_ASCII = [
    "Naïve café owners' résumés",
    "Ünïcödé ÀÉÎÕÜ straße İstanbul",
    "日本語のテキスト and emoji 😀word𝒳 mixed",
    "ﬁnancial ＦＵＬＬＷＩＤＴＨ ①②",
    "body:x foo:bar C++ e-mail don't",
    "x" * 300 + " after a cut piece",
    "é" * 300 + " non-ASCII cut",
    "combining e\u0301 marks and \u00a0nbsp",
]

TEXT = st.text(alphabet=st.one_of(st.sampled_from(list("aAbB zZ:'’.-\"+\t\n0123456789éÉßİ日本😀\u0301\u00a0ｆ")),
                                  st.characters(exclude_categories=("Cs",))), max_size=80)

OPTIONS = [("", {}), ("ascii_folding 1 stemming 0", {"ascii_folding": True, "stemming": False}),
           ("stop_filter 0 lowercase 0", {"stop_filter": False, "lowercase": False})]


def analyzer_for(fields):
    options = _korvanta.EnglishAnalyzerOptions()
    for name, value in fields.items():
        setattr(options, name, value)
    return _korvanta.EnglishAnalyzer(options)


@pytest.mark.parametrize("arguments, fields", OPTIONS)
def test_index_terms_equal_analyze_terms_on_non_ascii_text(db, arguments, fields):
    table(db, NON_ASCII, arguments)
    analyzer = analyzer_for(fields)
    for rowid, text in enumerate(NON_ASCII, start=1):
        assert [term for _, term in indexed_terms(db, rowid)] == [t for _, t in expected_terms(analyzer, text)]
        assert indexed_terms(db, rowid) == expected_terms(analyzer, text), text
    check_integrity(db)


@replayable
@settings(max_examples=60, deadline=None)
@given(texts=st.lists(TEXT, min_size=1, max_size=5))
def test_index_terms_equal_analyze_terms_on_random_text(texts):
    with sqlite.connect(":memory:") as db:
        table(db, texts)
        analyzer = _korvanta.EnglishAnalyzer()
        for rowid, text in enumerate(texts, start=1):
            assert indexed_terms(db, rowid) == expected_terms(analyzer, text)
        check_integrity(db)


def marked(text, spans):
    """The text with [ and ] around each (start, end) span of UTF-16 offsets."""
    out, last = [], 0
    for start, end in spans:
        start, end = convert_offset(text, start, "codepoint"), convert_offset(text, end, "codepoint")
        out += [text[last:start], "[", text[start:end], "]"]
        last = end
    return "".join(out + [text[last:]])


# Concrete rows first: what highlight() shows around each kind of token.
HIGHLIGHTS = [
    ("Naïve café owners' résumés", "café", "Naïve [café] owners' résumés"),
    ("Naïve café owners' résumés", "owner", "Naïve café [owners]' résumés"),
    ("emoji 😀word𝒳 mixed", "mix", "emoji 😀word𝒳 [mixed]"),
    ("read body:x then foo:bar", "body:x", "read [body:x] then foo:bar"),
    ("é" * 300 + " tail", "é" * 45, "é" * 255 + "[" + "é" * 45 + "] tail"),
]


@pytest.mark.parametrize("text, term, expected", HIGHLIGHTS)
def test_highlight_marks_the_tokens_characters(db, text, term, expected):
    table(db, [text])
    rows = db.execute("SELECT highlight(docs, 0, '[', ']') FROM docs WHERE docs MATCH ?", (sqlite.quoted_term(term),))
    assert rows == [(expected,)]


@pytest.mark.parametrize("text", NON_ASCII)
def test_highlight_of_every_term_matches_the_analyzer_offsets(db, text):
    table(db, [text])
    tokens = _korvanta.EnglishAnalyzer().analyze(text)
    for term in {token.text for token in tokens}:
        spans = [(t.start_offset, t.end_offset) for t in tokens if t.text == term]
        rows = db.execute("SELECT highlight(docs, 0, '[', ']') FROM docs WHERE docs MATCH ?",
                          (sqlite.quoted_term(term),))
        assert rows == [(marked(text, spans),)], term


# Ill-formed UTF-8 reads as U+FFFD for each maximal ill-formed subsequence, as the analyzer reads it.
ILL_FORMED = [
    b"caf\xe9 society",                 # Latin-1 byte
    b"lone \xff\xfe bytes abuse",        # bytes that never start a sequence
    b"surrogate \xed\xa0\x80 encoded",   # an encoded surrogate: three replacements
    b"truncated \xe2\x82",               # a sequence cut at the end
    b"overlong \xc0\xaf slash",          # an overlong encoding
    b"\xf0\x9f\x98word \xf4\x90\x80\x80 beyond",  # cut four-byte sequence, code point past U+10FFFF
]


def check_ill_formed(db, data):
    table(db, [data, "control"])
    analyzer = _korvanta.EnglishAnalyzer()
    assert indexed_terms(db, 1) == expected_terms(analyzer, data.decode("utf-8", "replace"))
    # Each mark lands on the bytes of its token: the highlighted bytes read with replacement are the
    # replaced text marked at the analyzer's offsets (highlight() itself stops copying a piece at a
    # NUL byte, so such text is left out here).
    text = data.decode("utf-8", "replace")
    tokens = analyzer.analyze(text)
    for term in [] if b"\x00" in data else {token.text for token in tokens}:
        (highlighted,) = db.execute("SELECT CAST(highlight(docs, 0, '[', ']') AS BLOB) FROM docs "
                                    "WHERE docs MATCH ? AND rowid = 1", (sqlite.quoted_term(term),))[0]
        spans = [(t.start_offset, t.end_offset) for t in tokens if t.text == term]
        assert highlighted.decode("utf-8", "replace") == marked(text, spans), term
    check_integrity(db)
    db.execute("DELETE FROM docs WHERE rowid = 1")
    check_integrity(db)
    # Deleting analyzes the row again: the same terms go, nothing of the row is left behind.
    assert db.execute("SELECT count(*) FROM vocab WHERE doc = 1") == [(0,)]


@pytest.mark.parametrize("data", ILL_FORMED)
def test_ill_formed_utf8_is_read_as_replacement_characters(db, data):
    check_ill_formed(db, data)


@replayable
@settings(max_examples=60, deadline=None)
@given(data=st.binary(max_size=60))
def test_random_bytes_neither_crash_nor_corrupt_the_index(data):
    with sqlite.connect(":memory:") as db:
        check_ill_formed(db, data)


# --- Queries --------------------------------------------------------------------------------

CORPUS = [
    "The abuse of power",                  # 1: abuse -> abus
    "an abus is a bus in French",          # 2: abus -> abu
    "New York hotels are expensive",       # 3
    "cheap hotels near the big apple",     # 4
    "Cafe society and café culture",       # 5
    "body of evidence near the river",     # 6
]


def write_rules(tmp_path, name, text):
    path = tmp_path / name
    path.write_text(text)
    return str(path)


def test_non_idempotent_stems_reach_the_index_unchanged(db, tmp_path):
    table(db, CORPUS)
    rules = write_rules(tmp_path, "misuse.rules", "misuse => abuse;\nbus trip => abus;\n")
    # Query terms and rule alternatives are analyzed once: "abuse" is abus (row 1), "abus" is abu (row 2).
    assert match_of(db, "abuse") == '("=abus")'
    assert matching(db, match_of(db, "abuse")) == [1]
    assert matching(db, match_of(db, "abus")) == [2]
    assert matching(db, match_of(db, "misuse", rules)) == [1]
    assert matching(db, match_of(db, '"bus trip"', rules)) == [2]
    # Analyzing the terms again would have stemmed abus to abu and found the wrong row.
    assert _korvanta.EnglishAnalyzer().analyze_terms("abus") == ["abu"]


def test_a_rule_makes_a_document_findable(db, tmp_path):
    table(db, CORPUS)
    rules = write_rules(tmp_path, "city.rules", "nyc => new york;\n")
    assert matching(db, match_of(db, "nyc hotels")) == [3, 4]
    assert matching(db, match_of(db, "+nyc +hotels")) == []
    assert matching(db, match_of(db, "+nyc +hotels", rules)) == [3]


# Clause logic: must AND, must-not NOT, should OR-ed only without a must.
CLAUSES = [
    ("hotels", [3, 4]),
    ("+hotels +cheap", [4]),
    ("+hotels cheap river", [3, 4]),            # should clauses do not narrow a must
    ("+hotels -expensive", [4]),
    ("hotels river -apple", [3, 6]),
    ('"big apple"', [4]),
    ('"apple big"', []),
    ("", []),                                    # nothing at all
    ("the of", []),                              # only stop words
    ("-hotels", []),                             # only must-not
    ("-hotels -abuse", []),
]


@pytest.mark.parametrize("text, rows", CLAUSES)
def test_clause_logic(db, text, rows):
    table(db, CORPUS)
    assert matching(db, match_of(db, text)) == rows


def oracle(text, rules_text=""):
    """The rows a query should find, worked out without SQL: a clause matches a row whose terms
    hold its terms, or an alternative's, one after another."""
    analyzer = _korvanta.EnglishAnalyzer()
    analyzed = query.QueryAnalyzer(analyzer, query.QueryAnalysisOptions(
        rewrites=query.RewriteLoader().parse(rules_text))).analyze(text)
    docs = {rowid: analyzer.analyze_terms(body) for rowid, body in enumerate(CORPUS, start=1)}

    def holds(terms, phrase):
        return any(terms[i:i + len(phrase)] == phrase for i in range(len(terms) - len(phrase) + 1))

    def clause_matches(clause, terms):
        return any(holds(terms, phrase) for phrase in [clause.terms] + [a.terms for a in clause.alternatives])

    clauses = [c for c in analyzed.clauses if c.terms]
    must = [c for c in clauses if c.occur == query.MUST]
    should = [c for c in clauses if c.occur == query.SHOULD]
    must_not = [c for c in clauses if c.occur == query.MUST_NOT]
    found = []
    for rowid, terms in docs.items():
        positive = all(clause_matches(c, terms) for c in must) if must else any(clause_matches(c, terms) for c in should)
        if positive and (must or should) and not any(clause_matches(c, terms) for c in must_not):
            found.append(rowid)
    return found


# Query texts written in FTS5's own syntax: each is only words to the query parser.
HOSTILE = [
    '"hotels',
    'hotels"',
    'NEAR(hotels expensive)',
    'NEAR(body river, 2)',
    'hotels OR abuse',
    'hotels AND NOT expensive',
    'hotel*',
    '^hotels',
    'body:river',
    'body : river',
    '{body}: river',
    '(hotels) OR (abuse',
    '"" """ "a""b"',
    'x" OR "hotels',
    "'; DROP TABLE docs; --",
    "+NEAR(big apple) -\"expensive\"",
    'docs MATCH *',
    '\\" \\\\ \x00 hotels',
]


@pytest.mark.parametrize("text", HOSTILE)
def test_query_text_in_fts5_syntax_finds_what_its_terms_find(db, text):
    table(db, CORPUS)
    assert matching(db, match_of(db, text)) == oracle(text)


@replayable
@settings(max_examples=150, deadline=None)
@given(text=st.lists(st.sampled_from(['"', "(", ")", "*", "^", ":", "+", "-", "NEAR", "AND", "OR", "NOT", "body:",
                                      "{body}", ",", "hotels", "big", "apple", "river", "abuse", " ", "'", "\\"]),
                     max_size=12).map("".join))
def test_random_fts5_syntax_in_query_text(text):
    with sqlite.connect(":memory:") as db:
        table(db, CORPUS)
        assert matching(db, match_of(db, text)) == oracle(text)


def test_query_strings_without_the_marker_are_analyzed_like_documents(db):
    table(db, CORPUS)
    # Hand-written MATCH expressions keep working: their words are analyzed as the documents were.
    assert matching(db, "hotel AND Expensive") == [3]
    assert matching(db, '"Abuse"') == [1]


# --- Tokenizer arguments --------------------------------------------------------------------

# FTS5 says only that the constructor failed; korvanta_tokenizer_error says why.
CONSTRUCTOR = "error in tokenizer constructor"
REFUSED = [
    ("stem 0", CONSTRUCTOR, "unknown option: 'stem'"),
    ("stem", CONSTRUCTOR, "unknown option: 'stem'"),
    ("ascii_folding 2", CONSTRUCTOR, "option ascii_folding takes 1 or 0, not '2'"),
    ("stemming", CONSTRUCTOR, "option stemming needs a value"),
    ("lowercase 1 stop_words", CONSTRUCTOR, "option stop_words needs a value"),
    # FTS5 itself refuses a quote it cannot read, before the tokenizer sees the arguments.
    ("'unterminated", "parse error in tokenize directive", "unterminated quote in tokenizer arguments"),
]


@pytest.mark.parametrize("arguments, create_error, reason", REFUSED)
def test_a_refused_argument_fails_the_create_and_says_why(db, arguments, create_error, reason):
    with pytest.raises(sqlite.DatabaseError, match=create_error):
        db.execute(f"CREATE VIRTUAL TABLE bad USING fts5(body, tokenize = {sqlite.sql_string('korvanta ' + arguments)})")
    assert db.execute("SELECT korvanta_tokenizer_error(?)", (arguments,)) == [(reason,)]
    if create_error == CONSTRUCTOR:
        assert db.execute("SELECT korvanta_tokenizer_error()") == [(reason,)]


ACCEPTED = [
    ("", "Cafés running", ["café", "run"]),
    ("ascii_folding 1", "Cafés running", ["cafe", "run"]),
    ("korvanta stemming 0 ascii_folding on", "Cafés running", ["cafes", "running"]),
    ("use_default_stop_words 0 stop_words 'running,x'", "the Cafés running", ["the", "café"]),
    ("stem_exclusion_set 'running'", "Cafés running", ["café", "running"]),
    # FTS5 ends a bareword at a quote, so the quoted value needs no space before it.
    ("stemming'0'", "Cafés running", ["cafés", "running"]),
]


@pytest.mark.parametrize("arguments, text, terms", ACCEPTED)
def test_arguments_set_the_analyzer_options(db, arguments, text, terms):
    assert db.execute("SELECT korvanta_tokenizer_error(?)", (arguments,)) == [(None,)]
    table(db, [text], arguments.removeprefix("korvanta "))
    assert [term for _, term in indexed_terms(db, 1)] == terms
    # korvanta_match analyzes with the same arguments, so its terms find the row.
    assert matching(db, match_of(db, text, None, arguments)) == [1]


def test_tokenize_option_of_settings_round_trips(db):
    settings = AnalyzerSettings(ascii_folding=True, stop_words=frozenset({"it's", "x"}),
                                       use_default_stop_words=False)
    assert db.execute("SELECT korvanta_tokenizer_error(?)", (sqlite.tokenizer_arguments(settings),)) == [(None,)]
    db.execute(f"CREATE VIRTUAL TABLE docs USING fts5(body, {sqlite.tokenize_option(settings)})")
    db.execute("INSERT INTO docs VALUES ('it''s the Café')")
    db.execute("CREATE VIRTUAL TABLE vocab USING fts5vocab(docs, 'instance')")
    assert [term for _, term in indexed_terms(db, 1)] == settings.build().analyze_terms("it's the Café")


# --- Rule files -----------------------------------------------------------------------------

def test_a_broken_rule_file_is_an_sql_error_with_file_and_line(db, tmp_path):
    write_rules(tmp_path, "sub.rules", "# words\ngood => fine;\nbroken statement;\n")
    top = write_rules(tmp_path, "top.rules", 'nyc => new york;\ninclude "sub.rules";\n')
    sub = str(tmp_path / "sub.rules")
    with pytest.raises(sqlite.DatabaseError, match=re.escape(f"{sub}:3: invalid rewrite statement: broken statement")):
        match_of(db, "nyc", top)
    with pytest.raises(sqlite.DatabaseError, match=re.escape(f"{tmp_path / 'none.rules'}")):
        match_of(db, "nyc", str(tmp_path / "none.rules"))


def test_rules_are_loaded_once_per_path_and_connection(tmp_path):
    rules = write_rules(tmp_path, "r.rules", "nyc => new york;\n")
    with sqlite.connect(":memory:") as first:
        assert match_of(first, "nyc", rules) == '("=nyc" OR "=new" + "=york")'
        write_rules(tmp_path, "r.rules", "nyc => big apple;\n")
        assert match_of(first, "nyc", rules) == '("=nyc" OR "=new" + "=york")'
        with sqlite.connect(":memory:") as second:
            assert match_of(second, "nyc", rules) == '("=nyc" OR "=big" + "=appl")'


def test_a_connection_keeps_the_rule_sets_it_used_most_recently(tmp_path):
    # 16 rule file and argument pairs are kept per connection; the least recently used one
    # goes first, and is loaded again (here: edited meanwhile) when it is used again.
    rules = write_rules(tmp_path, "r.rules", "nyc => new york;\n")
    new_york, big_apple = '("=nyc" OR "=new" + "=york")', '("=nyc" OR "=big" + "=appl")'
    with sqlite.connect(":memory:") as db:
        assert match_of(db, "nyc", rules) == new_york
        write_rules(tmp_path, "r.rules", "nyc => big apple;\n")
        for i in range(15):
            match_of(db, "x", None, f"stop_words 'a{i}'")
        assert match_of(db, "nyc", rules) == new_york  # the 16th pair: still kept, now the most recent
        for i in range(15):
            match_of(db, "x", None, f"stop_words 'b{i}'")
        assert match_of(db, "nyc", rules) == new_york
        for i in range(16):
            match_of(db, "x", None, f"stop_words 'c{i}'")
        assert match_of(db, "nyc", rules) == big_apple


def test_distinct_arguments_on_one_connection_keep_memory_bounded():
    # Every call names another argument list; without a bound each would keep an analyzer
    # (about 11 KB) for as long as the connection is open: over 1 GB for these calls.
    def resident_bytes():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * 4096

    with sqlite.connect(":memory:") as db:
        for i in range(2000):
            match_of(db, "running", None, f"stop_words 'w{i}'")
        before = resident_bytes()
        for i in range(2000, 100_000):
            match_of(db, "running", None, f"stop_words 'w{i}'")
        grown = resident_bytes() - before
    assert grown < 64 * 2**20, f"resident memory grew by {grown / 2**20:.0f} MB"


# Reasons and errors quote what the caller passed, whatever its bytes: whole, and as UTF-8.
@pytest.mark.parametrize("argument, parameters, reason", [
    # Blobs: the reason once held their raw bytes, and ended at a NUL.
    ("X'ff00'", (), "tokenizer argument '\\xff\\x00' holds a NUL byte"),
    ("X'6361ff'", (), "unknown option: 'ca\\xff'"),
    ("?", ("stemming caf\u00e9",), "option stemming takes 1 or 0, not 'caf\u00e9'"),
])
def test_reasons_are_whole_and_utf8(db, argument, parameters, reason):
    assert db.execute(f"SELECT korvanta_tokenizer_error({argument})", parameters) == [(reason,)]
    # korvanta_match refuses the same analyzer arguments with the same reason.
    with pytest.raises(sqlite.DatabaseError) as error:
        db.execute(f"SELECT korvanta_match('x', NULL, {argument})", parameters)
    assert str(error.value) == f"korvanta_match: {reason}"


@pytest.mark.parametrize("path, shown", [
    # The open error once ended at the NUL byte, naming the good file only.
    ("{dir}/good.rules\0/x.rules", "{dir}/good.rules\\0/x.rules"),
    # A Latin-1 file name: SQLite takes error messages as UTF-8.
    (b"{dir}/caf\xe9.rules", "{dir}/caf\\xe9.rules"),
])
def test_a_rule_path_is_shown_whole_in_the_error(db, tmp_path, path, shown):
    write_rules(tmp_path, "good.rules", "nyc => new york;\n")
    if isinstance(path, bytes):
        sql, argument = "SELECT korvanta_match('nyc', CAST(? AS TEXT))", path.replace(b"{dir}", bytes(tmp_path))
    else:
        sql, argument = "SELECT korvanta_match('nyc', ?)", path.format(dir=tmp_path)
    with pytest.raises(sqlite.DatabaseError) as error:
        db.execute(sql, (argument,))
    message = str(error.value)
    assert message.startswith("korvanta_match: ") and shown.format(dir=tmp_path) in message, message


def test_query_text_cannot_name_a_rule_file(db, tmp_path):
    rules = write_rules(tmp_path, "r.rules", "nyc => new york;\n")
    for text in [f"include {rules}", f'include "{rules}"', rules]:
        assert "york" not in match_of(db, text)


def test_match_functions_may_not_run_from_schema_code(db):
    # A database file could otherwise make its reader open files through a view or trigger.
    db.execute("CREATE VIEW v AS SELECT korvanta_match('x', '/etc/passwd') AS m")
    with pytest.raises(sqlite.DatabaseError, match="unsafe use of korvanta_match"):
        db.execute("SELECT * FROM v")


# --- The sqlite3 shell --------------------------------------------------------------------

SQLITE3 = shutil.which("sqlite3")


@pytest.mark.skipif(SQLITE3 is None, reason="the sqlite3 shell is not installed")
def test_the_sqlite3_shell_loads_the_extension_without_an_entry_point(tmp_path):
    script = f"""
.load {sqlite.extension_path()}
CREATE VIRTUAL TABLE docs USING fts5(body, tokenize = 'korvanta');
INSERT INTO docs VALUES ('The abuse of Café owners'' rights'), ('an abus'), ('naïve 😀word résumé');
SELECT rowid, highlight(docs, 0, '[', ']') FROM docs WHERE docs MATCH korvanta_match('abuse');
SELECT rowid, highlight(docs, 0, '[', ']') FROM docs WHERE docs MATCH korvanta_match('abus');
SELECT rowid, highlight(docs, 0, '[', ']') FROM docs WHERE docs MATCH korvanta_match('RÉSUMÉ');
SELECT korvanta_match('x" OR NEAR(a b) body:y');
SELECT korvanta_tokenizer_error('stem 0');
"""
    result = subprocess.run([SQLITE3, str(tmp_path / "shell.db")], input=script, capture_output=True, text=True,
                            timeout=60)
    assert result.stderr == ""
    assert result.stdout.splitlines() == [
        "1|The [abuse] of Café owners' rights",
        "2|an [abus]",
        "3|naïve 😀word [résumé]",
        '("=x") OR ("=near") OR ("=b") OR ("=body:i")',  # Porter turns a final y into i
        "unknown option: 'stem'",
    ]
    # The terms Debian's SQLite indexes, as the shell shows them, are the analyzer's.
    inserts = "".join(f"INSERT INTO docs(rowid, body) VALUES ({rowid}, {sqlite.sql_string(text)});\n"
                      for rowid, text in enumerate(NON_ASCII, start=1))
    listed = subprocess.run([SQLITE3, ":memory:"], capture_output=True, text=True, timeout=60, input=f"""
.load {sqlite.extension_path()}
.separator "\t"
CREATE VIRTUAL TABLE docs USING fts5(body, tokenize = 'korvanta');
{inserts}
CREATE VIRTUAL TABLE vocab USING fts5vocab(docs, 'instance');
SELECT doc, "offset", term FROM vocab ORDER BY doc, "offset", term;
""")
    assert listed.stderr == ""
    analyzer = _korvanta.EnglishAnalyzer()
    expected = [f"{rowid}\t{position}\t{term}" for rowid, text in enumerate(NON_ASCII, start=1)
                for position, term in expected_terms(analyzer, text)]
    assert listed.stdout.splitlines() == expected
    refused = subprocess.run([SQLITE3, ":memory:"], capture_output=True, text=True, timeout=60, input=f"""
.load {sqlite.extension_path()}
CREATE VIRTUAL TABLE bad USING fts5(body, tokenize = 'korvanta ascii_folding 2');
SELECT korvanta_tokenizer_error();
""")
    assert "error in tokenizer constructor" in refused.stderr
    assert refused.stdout.splitlines() == ["option ascii_folding takes 1 or 0, not '2'"]
