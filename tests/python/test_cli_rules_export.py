"""korvanta rules export --postgres: one ts_rewrite row per rule, sides as phrases of analyzed
terms at the analyzer's distances, in file order with their FILE:LINE; rules with a side without
terms left out by name; the table name quoted so no name changes the statements. (The rows
against a server: tests/postgresql.)"""

import json

from test_cli import run, write

RULES = """nyc => new york;   # a comment
bank of america -> boa;
the -> a;
big apple ~> big    city;
o'neil => oneil;
"""


def export(tmp_path, *arguments):
    write(tmp_path, {"rules.txt": RULES, "inner.txt": "puppies -> dog;", "outer.txt": 'include "inner.txt";'})
    return run("rules", "export", "--postgres", *arguments)


def test_rows_for_each_rule_kind(tmp_path):
    result = export(tmp_path, str(tmp_path / "rules.txt"), "--json")
    assert result.returncode == 0, result.stderr
    found = json.loads(result.stdout)
    rows = [(row["ord"], row["kind"], row["target"], row["substitute"], row["source"].rsplit(":", 1)[1])
            for row in found["rows"]]
    assert rows == [
        (1, "EQUIVALENT", "'nyc'", "'nyc' | 'new' <-> 'york'", "1"),
        # A stop word inside a side keeps its distance; a canonical rule's substitute is its rewrite.
        (2, "CANONICAL", "'bank' <2> 'america'", "'boa'", "2"),
        (3, "EXPANSION", "'big' <-> 'appl'", "'big' <-> 'appl' | 'big' <-> 'citi'", "4"),
        (4, "EQUIVALENT", "'o''neil'", "'o''neil' | 'oneil'", "5"),
    ]
    assert [location.rsplit(":", 1)[1] for location in found["skipped"]] == ["3"]


def test_analyzer_options_and_includes(tmp_path):
    result = export(tmp_path, str(tmp_path / "outer.txt"), "--no-stemming", "--json")
    assert result.returncode == 0, result.stderr
    row = json.loads(result.stdout)["rows"][0]
    assert (row["target"], row["substitute"], row["source"].rsplit("/", 1)[1]) == ("'puppies'", "'dog'", "inner.txt:1")


def test_sql_quotes_the_table_name_and_the_values(tmp_path):
    result = export(tmp_path, str(tmp_path / "rules.txt"), "--table", 'x"; DROP TABLE y; --')
    assert result.returncode == 0, result.stderr
    statements = [line for line in result.stdout.splitlines() if not line.startswith("--")]
    assert statements[1].startswith('CREATE TABLE IF NOT EXISTS "x""; DROP TABLE y; --" (')
    assert statements[-2] == ("INSERT INTO \"x\"\"; DROP TABLE y; --\" (ord, target, substitute, source) VALUES "
                              f"(4, '''o''''neil''', '''o''''neil'' | ''oneil''', '{tmp_path / 'rules.txt'}:5');")
    assert (statements[0], statements[-1]) == ("BEGIN;", "COMMIT;")


def test_refusals(tmp_path):
    missing = export(tmp_path, str(tmp_path / "missing.txt"))
    assert missing.returncode == 2 and missing.stderr.count("\n") == 1 and "missing.txt" in missing.stderr
    write(tmp_path, {"bad.txt": "nyc new york;"})
    bad = run("rules", "export", "--postgres", str(tmp_path / "bad.txt"))
    assert bad.returncode == 2 and "bad.txt:1" in bad.stderr and "invalid rewrite statement" in bad.stderr
    no_format = run("rules", "export", str(tmp_path / "rules.txt"))
    assert no_format.returncode == 2 and "one of the arguments --text --postgres is required" in no_format.stderr
    both = run("rules", "export", "--text", "--postgres", str(tmp_path / "rules.txt"))
    assert both.returncode == 2 and "not allowed with" in both.stderr
    assert run("rules", "export", "--help").returncode == 0


def test_text_of_a_file_with_includes_loads_as_the_same_rules(tmp_path):
    from _korvanta import query

    files = {"main.txt": 'a-b -> c; include "sub/more.txt";  # note\n x=y  => >z ;\nnew\nyork ~> nyc=>ny;',
             "sub/more.txt": "big apple => new york;\n~tilde -> -minus-;"}
    write(tmp_path, files)
    result = run("rules", "export", "--text", str(tmp_path / "main.txt"))
    assert result.returncode == 0, result.stderr
    loaded = query.RewriteLoader().load_file(str(tmp_path / "main.txt"))
    again = query.RewriteLoader().parse(result.stdout)
    assert [(r.match, r.rewrite, r.kind) for r in again] == [(r.match, r.rewrite, r.kind) for r in loaded]
    assert len(again) == 5 and "include" not in result.stdout
    # Each rule's line names where it was written.
    assert [line.rsplit("# ", 1)[1].rsplit("/", 1)[1] for line in result.stdout.splitlines() if "#" in line] == [
        "main.txt:1", "more.txt:1", "more.txt:2", "main.txt:2", "main.txt:3"]
