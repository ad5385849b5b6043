"""Hostile and malformed arguments: each gives the exception its kind of fault is meant to give.

Arguments with no conversion (wrong types, integers out of range, strings with no UTF-8 form)
raise TypeError; library errors keep their mapped types and their messages, also when those
messages hold bytes that are not UTF-8; results that are not UTF-8 raise UnicodeDecodeError
when they are read.
"""

import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import _korvanta as kv
from _korvanta import query


def raw_analyzer():
    """An analyzer that passes token bytes through: no normalization, lowercasing or folding."""
    options = kv.EnglishAnalyzerOptions()
    options.unicode_normalization = False
    options.lowercase = False
    options.english_possessive = False
    return kv.EnglishAnalyzer(options)


def zero_length_options():
    options = kv.TermExtractionOptions()
    options.min_term_length = 0
    return options


def set_attribute(target, name, value):
    setattr(target, name, value)


analyzer = kv.EnglishAnalyzer()

BAD_CALLS = [
    # Wrong types.
    ("analyze(None)", lambda: analyzer.analyze(None), TypeError),
    ("analyze(float)", lambda: analyzer.analyze(1.5), TypeError),
    ("analyze(memoryview)", lambda: analyzer.analyze(memoryview(b"ab")), TypeError),
    ("analyze_terms(list)", lambda: analyzer.analyze_terms(["a"]), TypeError),
    ("TermExtractor(str)", lambda: kv.TermExtractor("analyzer"), TypeError),
    ("QueryAnalyzer(options=str)", lambda: query.QueryAnalyzer(analyzer, "x"), TypeError),
    ("validate(str)", lambda: query.RewriteValidator(analyzer).validate("ab"), TypeError),
    ("validate([int])", lambda: query.RewriteValidator(analyzer).validate([1]), TypeError),
    ("load_file(Path)", lambda: query.RewriteLoader().load_file(pathlib.Path("x.rules")), TypeError),
    ("stop_words = list", lambda: set_attribute(kv.EnglishAnalyzerOptions(), "stop_words", ["x"]),
     TypeError),
    ("character_policy = int",
     lambda: set_attribute(kv.TermExtractionOptions(), "character_policy", 1), TypeError),
    ("rewrites = [int]", lambda: set_attribute(query.QueryAnalysisOptions(), "rewrites", [1]),
     TypeError),
    # Integers outside the unsigned 64-bit (or enumeration) range.
    ("min_term_length = -1", lambda: set_attribute(kv.TermExtractionOptions(), "min_term_length", -1),
     TypeError),
    ("min_term_length = 2**64",
     lambda: set_attribute(kv.TermExtractionOptions(), "min_term_length", 2**64), TypeError),
    ("rule_indices = [-1]", lambda: query.RewriteValidationIssue(rule_indices=[-1]), TypeError),
    ("rule_indices = [2**64]", lambda: query.RewriteValidationIssue(rule_indices=[2**64]), TypeError),
    ("TermCharacterPolicy(2**31)", lambda: kv.TermCharacterPolicy(2**31), TypeError),
    ("TermExtractor(min_term_length 0)", lambda: kv.TermExtractor(analyzer, zero_length_options()),
     ValueError),
    # Lone surrogates have no UTF-8 form, so no argument conversion takes them.
    ("analyze(lone surrogate)", lambda: analyzer.analyze("ok \ud800"), TypeError),
    ("separator lone surrogate", lambda: analyzer.analyze_to_string("a b", separator="\udc80"),
     TypeError),
    ("stop_words lone surrogate",
     lambda: set_attribute(kv.EnglishAnalyzerOptions(), "stop_words", {"\udfff"}), TypeError),
    ("ParsedQuery(lone surrogate)", lambda: query.ParsedQuery(text="\ud800"), TypeError),
    ("RewriteLoader.parse(lone surrogate)", lambda: query.RewriteLoader().parse("a -> \ud800"),
     TypeError),
    # Ill-formed UTF-8 handed over as bytes and returned unchanged cannot become a str.
    ("RewriteLoader.parse(b'\\xff -> x').match",
     lambda: query.RewriteLoader().parse(b"\xff -> x")[0].match, UnicodeDecodeError),
    ("QueryParser.parse(b'\\xff').text", lambda: query.QueryParser().parse(b"\xff").text,
     UnicodeDecodeError),
    ("raw normalize(b'\\xff')", lambda: raw_analyzer().normalize(b"\xff"), UnicodeDecodeError),
    # Library errors.
    ("faulty rule text", lambda: query.RewriteLoader().parse("x"), ValueError),
    ("include in parse", lambda: query.RewriteLoader().parse('include "a"'), ValueError),
    ("missing rule file", lambda: query.RewriteLoader().load_file("/nonexistent/a.rules"),
     RuntimeError),
]


@pytest.mark.parametrize("name, call, expected", BAD_CALLS, ids=[row[0] for row in BAD_CALLS])
def test_bad_input_raises_the_designed_exception(name, call, expected):
    with pytest.raises(expected) as caught:
        call()
    assert type(caught.value) is expected, name


def test_ill_formed_utf8_and_nul_bytes_are_analyzed_not_refused():
    # Each ill-formed sequence is one U+FFFD, which separates words.
    assert analyzer.analyze_terms(b"caf\xff\xfebar") == ["caf", "bar"]
    assert [(t.text, t.start_offset, t.end_offset) for t in analyzer.analyze(b"ab\xe6\x97cd")] == [
        ("ab", 0, 2), ("cd", 3, 5)]
    # A NUL byte is an ordinary non-word character.
    assert analyzer.analyze_terms("dogs\0cats") == ["dog", "cat"]
    assert raw_analyzer().analyze_terms(b"\xffab") == ["ab"]
    rules = query.RewriteLoader().parse("a\0b -> c")
    assert rules[0].match == "a\0b"


def test_ten_megabyte_texts_are_analyzed_whole():
    text = "Running dogs and cats, naïve café. " * 300_000  # about 10.8 MB
    assert len(text.encode()) > 10_000_000
    terms = analyzer.analyze_terms(text)
    assert terms == ["run", "dog", "cat", "naïv", "café"] * 300_000
    extractor = kv.TermExtractor(analyzer)
    assert extractor.extract(text) == terms
    parsed = query.QueryParser().parse(text)
    assert parsed.text == text
    assert len(parsed.clauses) == 6 * 300_000
    assert analyzer.normalize(text) == text.lower()


MESSAGE_CASES = [
    # Rule text and paths in Latin-1: the undecodable byte is shown escaped.
    (lambda: query.RewriteLoader().parse(b"caf\xe9"), ValueError,
     "invalid rewrite statement: caf\\xe9"),
    (lambda: query.RewriteLoader().load_file(b"/nonexistent/\xff.rules"), RuntimeError,
     "failed to open rewrite file: /nonexistent/\\xff.rules"),
    # A NUL byte in a path names no file; the message spells it out.
    (lambda: query.RewriteLoader().load_file("/nonexistent/a.rules\0b"), RuntimeError,
     "failed to open rewrite file: /nonexistent/a.rules\\0b"),
    # Messages that are UTF-8 stay as they are.
    (lambda: query.RewriteLoader().parse("café"), ValueError, "invalid rewrite statement: café"),
]


@pytest.mark.parametrize("call, expected_type, expected_message", MESSAGE_CASES)
def test_error_messages_survive_bytes_that_are_not_utf8(call, expected_type, expected_message):
    with pytest.raises(expected_type) as caught:
        call()
    assert type(caught.value) is expected_type
    assert str(caught.value) == expected_message


def test_latin1_rule_file_names_its_faulty_statement(tmp_path):
    top = tmp_path / "top.rules"
    top.write_bytes(b"caf\xe9 -> cafe;\nna\xefve;\n")
    with pytest.raises(ValueError, match=r"^invalid rewrite statement: na\\xefve$"):
        query.RewriteLoader().load_file(str(top))


def test_rule_paths_that_are_not_regular_files_are_refused(tmp_path):
    (tmp_path / "real.rules").write_text("real -> r")
    fifo = tmp_path / "fifo.rules"
    os.mkfifo(fifo)
    top = tmp_path / "top.rules"
    for target, shown in [("fifo.rules", str(fifo)), ("/dev/zero", "/dev/zero"),
                          (str(tmp_path), str(tmp_path))]:
        top.write_text(f'a -> b; include "{target}"')
        with pytest.raises(RuntimeError) as caught:
            query.RewriteLoader().load_file(str(top))
        assert str(caught.value) == f"failed to open rewrite file: {shown}"
    with pytest.raises(RuntimeError):
        query.RewriteLoader().load_file(str(tmp_path / "real.rules") + "\0")


def test_rule_file_larger_than_the_memory_limit_raises_memory_error(tmp_path):
    # A sparse 2 GiB file under a 1.5 GiB address-space limit, in a child interpreter so the
    # limit stays there. Reading must fail as a whole rather than keep the first rule.
    huge = tmp_path / "huge.rules"
    with open(huge, "wb") as file:
        file.write(b"a -> b;#")
        file.truncate(2 << 30)
        file.seek((2 << 30) - 8)
        file.write(b"\nc -> d;")
    script = textwrap.dedent(f"""
        import resource, sys
        from _korvanta import query
        limit = 3 << 29
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        try:
            rules = query.RewriteLoader().load_file({str(huge)!r})
        except MemoryError:
            sys.exit(0)
        sys.exit(4 if len(rules) == 2 else 1)
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            timeout=300)
    if result.returncode == 4:
        pytest.skip("the address-space limit had no effect here")
    assert result.returncode == 0, result.stderr


def test_located_load_errors_escape_bytes_that_are_not_utf8(tmp_path):
    directory = tmp_path / "r\xe9gles".encode("latin-1").decode("utf-8", "surrogateescape")
    os.mkdir(os.fsencode(directory))
    top = os.fsencode(directory) + b"/top.rules"
    with open(top, "wb") as file:
        file.write(b"caf\xe9 -> cafe;\nna\xefve;\n")
    with pytest.raises(ValueError) as caught:
        query.RewriteLoader().load_file_with_sources(top)
    error = caught.value
    assert type(error) is query.InvalidRewriteError
    assert error.statement == "na\\xefve"
    assert error.filename == str(tmp_path) + "/r\\xe9gles/top.rules"
    assert "na\\xefve" in str(error)
