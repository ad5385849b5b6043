"""Rule files as the korvanta package loads them: located errors on every path, files that are
not UTF-8 refused, and settings that notice an edited rule file."""

import os
import pickle

import pytest

from _korvanta import query

from korvanta import plain
from korvanta import settings as settings_module
from korvanta.rule_files import RuleFileEncodingError, load_rule_file, load_rule_set
from korvanta.settings import QueryAnalysisSettings


def write(path, content):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content.encode() if isinstance(content, str) else content)
    return path


@pytest.mark.parametrize("content, expected", [
    (b"", None),
    ("naïve => naive; 😀 => smile;".encode(), None),
    (b"caf\xe9 => coffee;", (1, 4, 0xE9)),
    # Columns count bytes, as rule sources do; lines count line feeds.
    ("a;\r\nné\n\n ".encode() + b"\xc0\xaf", (4, 2, 0xC0)),  # an overlong form
    (b"x\n\xed\xa0\x80", (2, 1, 0xED)),  # an encoded surrogate
    (b"ok \xf0\x9f\x98", (1, 4, 0xF0)),  # cut short at the end
])
def test_the_first_bad_byte_is_located_as_python_decodes(tmp_path, content, expected):
    # The library's check and Python's own decoding agree on what is UTF-8 and where it ends.
    path = write(tmp_path / "t.rules", content)
    try:
        content.decode("utf-8")
    except UnicodeDecodeError as decoding:
        assert decoding.start == content.rfind(b"\n", 0, decoding.start) + expected[1]
    if expected is None:
        load_rule_set(path)
        return
    with pytest.raises(RuleFileEncodingError) as raised:
        load_rule_set(path)
    assert (raised.value.lineno, raised.value.column, str(raised.value)[-4:]) == (
        expected[0], expected[1], f"0x{expected[2]:02x}")


def test_a_rule_file_that_is_not_utf8_is_a_located_load_error(tmp_path):
    top = write(tmp_path / "top.rules", "nyc -> new york;\ninclude sub/leaf.rules;\n")
    write(tmp_path / "sub" / "leaf.rules", "tv => television;\n".encode() + "café => coffee;".encode("latin-1"))
    settings = QueryAnalysisSettings(rule_file=str(top))
    for load in (settings.build, lambda: plain.analyze_query(settings, "café"), lambda: load_rule_file(top)):
        with pytest.raises(RuleFileEncodingError) as raised:
            load()
        error = raised.value
        assert isinstance(error, query.InvalidRewriteError)  # caught wherever the loader's errors are
        assert (error.filename, error.lineno, error.colno) == (str(tmp_path / "sub" / "leaf.rules"), 2, 4)
        assert str(error) == "rule file is not UTF-8: ill-formed byte sequence from byte 0xe9"
    # The extension's loader itself keeps passing the bytes through.
    assert len(query.RewriteLoader().load_file(str(top))) == 3


def test_settings_load_errors_name_their_file_and_line(tmp_path):
    top = write(tmp_path / "top.rules", "nyc -> new york;\ninclude leaf.rules;\n")
    write(tmp_path / "leaf.rules", "tv => television;\n\nbroken;\n")
    settings = QueryAnalysisSettings(rule_file=str(top))
    for load in (settings.build, lambda: plain.analyze_query(settings, "tv")):
        with pytest.raises(query.InvalidRewriteError, match="invalid rewrite statement: broken") as raised:
            load()
        assert (raised.value.filename, raised.value.lineno) == (str(tmp_path / "leaf.rules"), 3)


def test_the_files_read_are_named_in_load_order_once_each(tmp_path):
    top = write(tmp_path / "top.rules", "include a/only_includes.rules;\nx => y;\ninclude c.rules;\ninclude b.rules")
    write(tmp_path / "a" / "only_includes.rules", "# nothing but an include\ninclude ../b.rules;\n")
    write(tmp_path / "b.rules", "b => c;\n")
    write(tmp_path / "c.rules", "# only comments\n")
    assert [stamp.file for stamp in load_rule_set(top).files] == [
        str(tmp_path / name) for name in ("top.rules", "a/only_includes.rules", "b.rules", "c.rules")]


def alternatives(settings, text):
    return [alternative["terms"] for clause in plain.analyze_query(settings, text)["clauses"]
            for alternative in clause["alternatives"]]


def test_built_settings_notice_an_edited_rule_file(tmp_path, monkeypatch):
    monkeypatch.setattr(settings_module, "RULE_FILE_CHECK_SECONDS", 0.0)  # look at every build()
    top = write(tmp_path / "top.rules", "include leaf.rules;\n")
    leaf = write(tmp_path / "leaf.rules", "tv => television;\n")
    settings = QueryAnalysisSettings(rule_file=str(top))
    first = settings.build()
    assert settings.build() is first  # unchanged files: the same analyzer
    assert alternatives(settings, "tv") == [["televis"]]

    write(leaf, "tv => telly;\n")  # an included file, now shorter
    assert alternatives(settings, "tv") == [["telli"]]
    second = settings.build()
    assert second is not first and settings.build() is second

    # The same size, a later modification time.
    write(leaf, "tv => tellx;\n")
    stamp = os.stat(leaf).st_mtime_ns + 1_000_000_000
    os.utime(leaf, ns=(stamp, stamp))
    assert alternatives(settings, "tv") == [["tellx"]]

    # The top file edited; an equal settings value (as a worker unpickles it) shares the analyzer.
    write(top, "tv => tube;\n")
    copy = pickle.loads(pickle.dumps(settings))
    assert alternatives(copy, "tv") == [["tube"]]
    assert copy.build() is settings.build()

    # A file that went away is noticed too: the next build reports it.
    leaf.unlink()
    write(top, "include leaf.rules;\n")
    with pytest.raises(query.RewriteFileError, match="failed to open rewrite file"):
        settings.build()


def test_built_settings_look_at_their_files_at_most_once_a_second(tmp_path, monkeypatch):
    clock = [1000.0]
    monkeypatch.setattr(settings_module.time, "monotonic", lambda: clock[0])
    rules = write(tmp_path / "top.rules", "tv => television;\n")
    settings = QueryAnalysisSettings(rule_file=str(rules))
    first = settings.build()
    write(rules, "tv => telly;\n")
    clock[0] += 0.5
    assert settings.build() is first
    clock[0] += 0.6
    assert settings.build() is not first
    assert alternatives(settings, "tv") == [["telli"]]
