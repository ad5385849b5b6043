"""`korvanta terms` inputs and outputs: text lines, JSON Lines and Parquet in and out, compressed
and binary input, -o FILE, term counts, and documents too long for a block (kept once in
memory, written as analyzed, stopped by Ctrl-C). Every result is checked against the per-text
operation and json.dumps."""

import bz2
import collections
import gzip
import json
import lzma
import os
import pathlib
import random
import shutil
import signal
import subprocess
import sys
import time

import pytest

from korvanta import plain
from korvanta.cli import inputs
from korvanta.settings import AnalyzerSettings, TermExtractionSettings

KORVANTA = shutil.which("korvanta", path=str(pathlib.Path(sys.executable).parent))
SETTINGS = TermExtractionSettings(AnalyzerSettings())
WORDS = ["The", "Cats'", "running", "shoes", "café", "Straße", "ＡＢＣ", "東京", "🙂", "42", "a", "of", '"quoted"',
         "back\\slash", "tab\there", "x" * 40, "\x01ctl", "\u2028sep"]
ILL_FORMED = [b"\xff", b"\xc3", b"\xed\xa0\x80", b"\xf0\x9f\x98"]


def run(*arguments, stdin=None, ok=True):
    completed = subprocess.run([KORVANTA, "terms", *map(str, arguments)], input=stdin, capture_output=True,
                               timeout=300)
    if ok:
        assert completed.returncode == 0, completed.stderr
    return completed


def random_texts(seed, count):
    rng = random.Random(seed)
    return [" ".join(rng.choice(WORDS) for _ in range(rng.choice([0, 1, 4, 30]))) for _ in range(count)]


def terms_of(text):
    return plain.extract(SETTINGS, text)


@pytest.fixture(scope="module")
def lines_file(tmp_path_factory):
    """Random lines with ill-formed bytes, in a file whose name JSON must escape."""
    rng = random.Random(5)
    parts = []
    for text in random_texts(1, 3000):
        line = text.encode()
        if rng.random() < 0.05:
            at = rng.randint(0, len(line))
            line = line[:at] + rng.choice(ILL_FORMED) + line[at:]
        parts.append(line)
    path = tmp_path_factory.mktemp("lines") / 'we"ird\\ñame.txt'
    path.write_bytes(b"\n".join(parts) + b"\n")
    return path


def expected_records(path):
    lines = path.read_bytes().decode("utf-8", "replace").split("\n")[:-1]
    return [{"file": str(path), "line": number, "terms": terms_of(line)} for number, line in enumerate(lines, 1)]


# ---- JSON lines -------------------------------------------------------------------------------

def test_json_lines_are_the_bytes_json_dumps_writes_on_any_number_of_jobs(lines_file):
    expected = "".join(json.dumps(record, ensure_ascii=False) + "\n" for record in expected_records(lines_file))
    for jobs in ("1", "2"):
        assert run("--json", "--jobs", jobs, lines_file).stdout.decode() == expected, f"--jobs {jobs}"
    assert run("--output", "jsonl", lines_file).stdout.decode() == expected


# ---- Compressed and binary input --------------------------------------------------------------

COMPRESSORS = {"gzip": gzip.compress, "bzip2": bz2.compress, "xz": lzma.compress}


def zstd_compress(data):
    pyarrow = pytest.importorskip("pyarrow")
    sink = pyarrow.BufferOutputStream()
    with pyarrow.CompressedOutputStream(sink, "zstd") as stream:
        stream.write(data)
    return sink.getvalue().to_pybytes()


@pytest.mark.parametrize("name", [*COMPRESSORS, "zstd"])
def test_compressed_input_is_read_as_its_contents_whatever_its_name(tmp_path, lines_file, name):
    data = lines_file.read_bytes()
    packed = zstd_compress(data) if name == "zstd" else COMPRESSORS[name](data)
    path = tmp_path / "corpus.txt"  # no telling suffix: the first bytes decide
    path.write_bytes(packed)
    expected = run(lines_file).stdout
    assert run(path).stdout == expected
    assert run("-", stdin=packed).stdout == expected
    assert run("--per-file", path).stdout == run("--per-file", lines_file).stdout.replace(
        str(lines_file).encode(), str(path).encode())


@pytest.mark.parametrize("data, message", [
    # Damaged or cut compressed data ends the command with its reason, never with partial terms.
    (gzip.compress(b"cats\n" * 1000)[:-30], "cannot read"),
    (b"\x1f\x8b" + b"\x00" * 50, "cannot read"),
    (lzma.compress(b"dogs\n" * 100)[:40], "cannot read"),
    # Binary input is refused, naming what it is where it can tell.
    (b"PAR1" + bytes(range(256)), "not text but a Parquet file (read it with --input parquet)"),
    (b"PK\x03\x04" + b"\x00" * 40, "not text but a zip archive"),
    (b"some text\nthen \x00\x01\x02 binary", "not text: a NUL byte at offset 15"),
    (gzip.compress(b"cats\n\x00"), "not text: a NUL byte at offset 5"),
])
def test_damaged_and_binary_input_is_one_line_and_status_2(tmp_path, data, message):
    path = tmp_path / "input.bin"
    path.write_bytes(data)
    completed = run(path, ok=False)
    assert completed.returncode == 2
    stderr = completed.stderr.decode()
    assert stderr.count("\n") == 1 and stderr.startswith("korvanta: error: ") and message in stderr, stderr
    assert b"\x00" not in completed.stdout


# ---- JSON Lines and Parquet input -------------------------------------------------------------

def write_jsonl(path, records):
    path.write_text("".join((json.dumps(record) if isinstance(record, dict) else record) + "\n"
                            for record in records))


def test_json_lines_input_carries_line_numbers_and_ids_into_every_output_format(tmp_path):
    pyarrow = pytest.importorskip("pyarrow")
    import pyarrow.parquet

    texts = random_texts(2, 700)
    records = [{"body": text, "doc": f"d{i}"} for i, text in enumerate(texts)]
    records[3]["body"] = None  # a null text has null terms
    source = tmp_path / "docs.jsonl"
    write_jsonl(source, records[:10] + [""] + records[10:])  # a blank line is no document
    numbers = list(range(1, 11)) + list(range(12, len(records) + 2))
    expected = [None if record["body"] is None else terms_of(record["body"]) for record in records]

    printed = run("--input", "jsonl", "--text-field", "body", "--id-field", "doc", "--json", source).stdout
    assert [json.loads(line) for line in printed.decode().splitlines()] == [
        {"file": str(source), "line": number, "id": record["doc"], "terms": terms}
        for number, record, terms in zip(numbers, records, expected)]

    text = run("--input", "jsonl", "--text-field", "body", "--jobs", "2", source).stdout.decode()
    assert text.split("\n")[:-1] == [" ".join(terms or []) for terms in expected]

    out = tmp_path / "terms.parquet"
    run("--input", "jsonl", "--text-field", "body", "--id-field", "doc", "-o", out, source)
    table = pyarrow.parquet.read_table(out)
    assert table.column_names == ["file", "line", "id", "terms"]
    assert table.column("line").to_pylist() == numbers
    assert table.column("id").to_pylist() == [record["doc"] for record in records]
    assert table.column("terms").to_pylist() == expected


@pytest.mark.parametrize("lines, message", [
    (['{"text": "a"}', "{not json"], "docs.jsonl:2:2: not JSON: Expecting property name enclosed in double quotes"),
    (['["a list"]'], "docs.jsonl:1: not a JSON object"),
    (['{"body": "a"}'], "docs.jsonl:1: no field 'text' (choose one with --text-field)"),
    (['{"text": 3}'], "docs.jsonl:1: field 'text' is not a string but int"),
])
def test_json_lines_that_do_not_fit_are_one_line_naming_the_line(tmp_path, lines, message):
    source = tmp_path / "docs.jsonl"
    write_jsonl(source, lines)
    completed = run("--input", "jsonl", source, ok=False)
    assert completed.returncode == 2
    assert completed.stderr.decode().splitlines() == [f"korvanta: error: {source.parent}/{message}"]


@pytest.fixture(scope="module")
def parquet_file(tmp_path_factory):
    pyarrow = pytest.importorskip("pyarrow")
    import pyarrow.parquet

    from korvanta.cli import documents

    texts = random_texts(3, documents.PARQUET_BATCH_ROWS + 900)  # more than one record batch
    texts[5] = None
    texts[documents.PARQUET_BATCH_ROWS] = None  # a null at a batch's start
    table = pyarrow.table({"id": pyarrow.array(range(len(texts)), pyarrow.int64()),
                           "body": pyarrow.array(texts, pyarrow.string())})
    path = tmp_path_factory.mktemp("parquet") / "docs.parquet"
    pyarrow.parquet.write_table(table, path, row_group_size=5000)
    return path, texts


def test_parquet_in_and_out_give_each_rows_terms_with_its_row_and_id(tmp_path, parquet_file):
    import pyarrow.parquet

    source, texts = parquet_file
    expected = [None if text is None else terms_of(text) for text in texts]
    out = tmp_path / "out.parquet"
    run("--input", "parquet", "--column", "body", "--id-column", "id", "--jobs", "2", "-o", out, source)
    table = pyarrow.parquet.read_table(out)
    assert table.column_names == ["file", "row", "id", "terms"]
    assert table.column("row").to_pylist() == list(range(len(texts)))
    assert table.column("id").to_pylist() == list(range(len(texts)))
    assert table.column("terms").to_pylist() == expected
    assert set(table.column("file").to_pylist()) == {str(source)}

    printed = run("--input", "parquet", "--column", "body", source).stdout.decode()
    assert printed.split("\n")[:-1] == [" ".join(terms or []) for terms in expected]


def test_text_lines_to_parquet_equal_the_text_output(tmp_path, lines_file):
    import pyarrow.parquet

    out = tmp_path / "out.parquet"
    run("-o", out, lines_file)
    table = pyarrow.parquet.read_table(out)
    assert table.column_names == ["file", "line", "terms"]
    assert table.column("terms").to_pylist() == [record["terms"] for record in expected_records(lines_file)]
    assert table.column("line").to_pylist() == list(range(1, table.num_rows + 1))


@pytest.mark.parametrize("arguments, message", [
    (["--input", "parquet", "--column", "text"], "no column 'text' (choose one with --column; it has 'id', 'body')"),
    (["--input", "parquet", "--column", "id"], "column 'id' holds int64, not text"),
    (["--input", "parquet", "--column", "body", "--id-column", "key"], "no column 'key'"),
])
def test_parquet_columns_that_do_not_fit_are_one_line(parquet_file, arguments, message):
    source, _ = parquet_file
    completed = run(*arguments, source, ok=False)
    assert completed.returncode == 2
    assert completed.stderr.decode().count("\n") == 1 and message in completed.stderr.decode()


@pytest.mark.parametrize("arguments, message", [
    (["--id-field", "id"], "--id-field needs --input jsonl or parquet"),
    (["--json", "--output", "parquet"], "two formats"),
    (["--input", "jsonl", "--per-file"], "does not go with --input jsonl"),
    (["--input", "parquet", "-"], "Parquet is not read from standard input"),
])
def test_options_that_do_not_go_together_are_usage_errors(arguments, message):
    completed = run(*arguments, stdin=b"x", ok=False)
    assert completed.returncode == 2 and message in completed.stderr.decode()


@pytest.mark.parametrize("arguments, what", [
    (["--input", "parquet", "{parquet}"], "reading Parquet"),
    (["-o", "{tmp}/out.parquet", "{lines}"], "writing Parquet"),
    (["{zstd}"], "reading zstd"),
])
def test_without_pyarrow_parquet_and_zstd_say_what_to_install(tmp_path, lines_file, parquet_file, arguments, what):
    zstd = tmp_path / "lines.zst"
    zstd.write_bytes(zstd_compress(b"cats\n"))
    names = {"parquet": parquet_file[0], "tmp": tmp_path, "lines": lines_file, "zstd": zstd}
    # The interpreter as it is where pyarrow is not installed: importing it fails.
    program = ("import sys; sys.modules['pyarrow'] = None; from korvanta.cli import main; "
               "sys.exit(main(sys.argv[1:]))")
    completed = subprocess.run([sys.executable, "-c", program, "terms", *(a.format(**names) for a in arguments)],
                               capture_output=True, timeout=120)
    assert completed.returncode == 2
    message = completed.stderr.decode()
    assert message.count("\n") == 1 and f"{what} needs pyarrow, which is not installed: pip install pyarrow" in message
    assert not (tmp_path / "out.parquet").exists()


# ---- -o FILE and counts -----------------------------------------------------------------------

def test_an_output_file_holds_what_standard_output_would_and_a_failed_run_leaves_none(tmp_path, lines_file):
    out = tmp_path / "terms.txt"
    run("-o", out, lines_file)
    assert out.read_bytes() == run(lines_file).stdout
    json_out = tmp_path / "terms.jsonl"  # the name picks the format
    run("-o", json_out, lines_file)
    assert json_out.read_bytes() == run("--json", lines_file).stdout
    failed = tmp_path / "failed.txt"
    bad = tmp_path / "bad.bin"
    bad.write_bytes(b"cats\n" * 10 + b"\x00")
    assert run("-o", failed, lines_file, bad, ok=False).returncode == 2
    assert not failed.exists()
    # An input named as the output is refused before the output empties it.
    before = out.read_bytes()
    completed = run("-o", out, out, ok=False)
    assert completed.returncode == 2 and "is an input as well as the output" in completed.stderr.decode()
    assert out.read_bytes() == before


def expected_counts(texts):
    documents, occurrences = collections.Counter(), collections.Counter()
    for text in texts:
        terms = terms_of(text)
        documents.update(set(terms))
        occurrences.update(terms)
    return {term: (documents[term], occurrences[term]) for term in documents}


def test_counts_are_document_and_term_frequencies_in_the_order_asked(tmp_path, lines_file):
    texts = lines_file.read_bytes().decode("utf-8", "replace").split("\n")[:-1]
    expected = expected_counts(texts)
    for order, key in [("df", lambda row: (-row[1], -row[2], row[0])),
                       ("tf", lambda row: (-row[2], -row[1], row[0])),
                       ("term", lambda row: row[0])]:
        printed = run("--counts", "--sort", order, "--jobs", "2", lines_file).stdout.decode().splitlines()
        assert printed[0] == "term\tdf\ttf"
        rows = [(term, int(df), int(tf)) for term, df, tf in (line.split("\t") for line in printed[1:])]
        assert {term: (df, tf) for term, df, tf in rows} == expected
        assert rows == sorted(rows, key=key), order
    # Documents repeat terms: the two frequencies differ somewhere, so neither stands in for the other.
    assert any(df != tf for df, tf in expected.values())
    as_json = [json.loads(line) for line in run("--counts", "--json", lines_file).stdout.decode().splitlines()]
    assert {row["term"]: (row["df"], row["tf"]) for row in as_json} == expected
    assert [(row["term"], row["df"], row["tf"]) for row in as_json] == sorted(
        ((row["term"], row["df"], row["tf"]) for row in as_json), key=lambda row: (-row[1], -row[2], row[0]))


def test_counts_as_parquet_and_from_parquet(tmp_path, parquet_file):
    import pyarrow.parquet

    source, texts = parquet_file
    out = tmp_path / "counts.parquet"
    run("--input", "parquet", "--column", "body", "--counts", "-o", out, source)
    table = pyarrow.parquet.read_table(out)
    assert table.column_names == ["term", "df", "tf"]
    got = {term: (df, tf) for term, df, tf in zip(*(table.column(name).to_pylist() for name in table.column_names))}
    assert got == expected_counts([text for text in texts if text is not None])


# ---- Lines too long for a block ---------------------------------------------------------------

def test_line_pieces_keep_every_line_whole_and_alone_when_long():
    rng = random.Random(11)
    for _ in range(200):
        lines = [bytes(rng.choice(b"ab \xff\xc3\xa9") for _ in range(rng.choice([0, 3, 20, 70])))
                 for _ in range(rng.randint(1, 12))]
        data = b"\n".join(lines) + rng.choice([b"", b"\n"])
        cuts = sorted(rng.sample(range(1, len(data)), min(len(data) - 1, rng.randint(0, 8)))) if len(data) > 1 else []
        blocks = [data[a:b] for a, b in zip([0, *cuts], [*cuts, len(data)])]
        got = []
        for piece in inputs.line_pieces(blocks, long_line=50):
            if isinstance(piece, inputs.LongLine):
                assert len(piece.text) >= 40 and b"\n" not in piece.text  # 50 bytes, less replacements
                got.append(bytes(piece.text))
            else:
                text = inputs.well_formed(piece)
                got.extend(text[:-1].split(b"\n") if text.endswith(b"\n") else text.split(b"\n"))
        expected = inputs.well_formed(data)
        expected = expected[:-1] if expected.endswith(b"\n") else expected
        assert got == (expected.split(b"\n") if data else []), (blocks, got)


def test_a_line_longer_than_a_document_may_be_is_refused_once_that_much_is_read(monkeypatch):
    monkeypatch.setattr(inputs, "MAX_DOCUMENT", 100)
    blocks = [b"short\n" + b"x" * 30] + [b"y" * 30] * 3 + [b"z" * 30 + b"\nafter\n"]
    pieces = inputs.line_pieces(iter(blocks), long_line=50, path="big.txt")
    assert next(pieces) == b"short\n"
    with pytest.raises(inputs.CommandError, match=r"^big.txt: the document that starts at byte 6 reaches 101 bytes"):
        list(pieces)
    # Exactly the most a document may hold passes.
    assert [bytes(piece.text) if isinstance(piece, inputs.LongLine) else piece
            for piece in inputs.line_pieces([b"x" * 60, b"y" * 40 + b"\n"], long_line=50)] == [b"x" * 60 + b"y" * 40]


def long_document(size, seed=9):
    rng = random.Random(seed)
    piece = " ".join(rng.choice(WORDS) for _ in range(4000)).encode() + b" \xff "
    return (piece * (size // len(piece) + 1))[:size]


@pytest.mark.parametrize("flags", [[], ["--json"], ["--counts"], ["--output", "parquet"], ["--per-file"],
                                   ["--per-file", "--json"], ["--per-file", "--counts"]])
def test_long_documents_give_what_short_ones_give(tmp_path, monkeypatch, capfdbinary, flags):
    """The long-document path (forced here by a small threshold) against the block path."""
    from korvanta import cli

    path = tmp_path / "docs.txt"
    path.write_bytes(b"short one\n" + long_document(300_000) + b"\nshort two\n" + long_document(200_000, 3))
    cli.main(["terms", *flags, str(path)])
    block_path = capfdbinary.readouterr().out
    monkeypatch.setattr(inputs, "LONG_LINE", 100_000)
    cli.main(["terms", *flags, str(path)])
    assert capfdbinary.readouterr().out == block_path


def peak_kilobytes(arguments):
    process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    assert process.returncode == 0, process.stderr.read()
    return usage.ru_maxrss


@pytest.mark.parametrize("flags", [[], ["--json"], ["--per-file"]])
def test_one_long_document_takes_about_its_size_in_memory_once(tmp_path, flags):
    size = 96 << 20
    path = tmp_path / "long.txt"
    path.write_bytes(long_document(size).replace(b"\xff", b"") + b"\n")
    small = tmp_path / "small.txt"
    small.write_bytes(b"cats\n")
    base = peak_kilobytes([KORVANTA, "terms", *flags, str(small)])
    peak = peak_kilobytes([KORVANTA, "terms", *flags, str(path)])
    # The text once, a growing buffer's spare room and a piece of output; joined blocks, a
    # decoded copy or the whole output held at once would each add another size.
    assert (peak - base) * 1024 < 1.6 * size, f"{(peak - base) / 1024:.0f} MB for {size >> 20} MB"


def test_ctrl_c_stops_a_long_document_within_a_second(tmp_path):
    path = tmp_path / "long.txt"
    path.write_bytes(long_document(200 << 20) + b"\n")
    process = subprocess.Popen([KORVANTA, "terms", str(path)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        # The first output of the document shows that its analysis is under way.
        first = process.stdout.read(1)
        assert first, process.stderr.read()
        process.send_signal(signal.SIGINT)
        sent = time.monotonic()
        process.stdout.read()
        process.wait(timeout=60)
        elapsed = time.monotonic() - sent
    finally:
        process.kill()
    assert process.returncode == 130
    assert process.stderr.read().decode().splitlines() == ["korvanta: error: interrupted"]
    assert elapsed < 1.0, f"exited {elapsed:.2f} s after SIGINT"
