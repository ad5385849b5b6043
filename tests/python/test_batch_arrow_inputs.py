"""korvanta.batch on every kind of Arrow input (views, dictionaries, record batches, streams
from pyarrow, polars and DuckDB) and on lists with None: the same terms, nulls and first
failure as the per-text operations, with the result in the form the texts came in."""

import random
import struct
import sys

import duckdb
import polars as pl
import pyarrow as pa
import pytest

from korvanta import batch
from korvanta.settings import AnalyzerSettings, TermExtractionSettings
from test_batch import check_same, fresh_seed, random_text, run_batch

SETTINGS = [AnalyzerSettings(), TermExtractionSettings(min_term_length=2, keep_numeric_terms=False)]


def as_bytes(texts):
    return [text.encode() if isinstance(text, str) else text for text in texts]


def texts_with_nulls(rng, count, ill_formed_share=0.0, pool=None):
    """Random texts (str, or bytes when ill-formed) with about a tenth None; drawn from a pool
    of that many distinct texts when pool is given, so that values repeat."""
    distinct = [random_text(rng, rng.random() < ill_formed_share) for _ in range(pool or count)]
    return [None if rng.random() < 0.1 else rng.choice(distinct) if pool else distinct[i] for i in range(count)]


def views(texts, string):
    """A string_view (or binary_view) array of the texts; ill-formed bytes are reinterpreted
    as strings unchecked, as a producer that does not validate hands them over."""
    binary = pa.array(as_bytes(texts), type=pa.binary_view())
    return binary.view(pa.string_view()) if string else binary


def dictionary(texts, index_type=pa.int32(), value_type=pa.binary()):
    """A dictionary array of the texts whose dictionary also holds values no row uses: an
    ill-formed one (which must not fail the batch) and a repeat of a used one."""
    distinct = list(dict.fromkeys(text for text in as_bytes(texts) if text is not None))
    values = distinct + [b"\xff\xfe unused", distinct[0] if distinct else b"x"]
    place = {text: index for index, text in enumerate(distinct)}
    if index_type == pa.int8() and len(values) > 127:
        index_type = pa.int16()  # the narrowest that holds them
    indices = pa.array([None if text is None else place[text] for text in as_bytes(texts)], type=index_type)
    made = {pa.binary(): lambda: pa.array(values, pa.binary()),
            pa.string(): lambda: pa.array(values, pa.binary()).view(pa.string()),
            pa.string_view(): lambda: pa.array(values, pa.binary_view()).view(pa.string_view())}
    return pa.DictionaryArray.from_arrays(indices, made[value_type]())


def padded(make, texts):
    """The array made of the texts with a row either side, sliced back to the texts: an array
    whose offset is not zero."""
    return make([b"x y"] + list(texts) + [b"cats"]).slice(1, len(texts))


def random_chunks(rng, texts):
    """The texts cut at random places, with empty chunks among them."""
    cuts = sorted(rng.randint(0, len(texts)) for _ in range(rng.randint(0, 4)))
    bounds = [0, *cuts, len(texts)]
    return [texts[begin:end] for begin, end in zip(bounds, bounds[1:])]


def arrow_inputs(rng, texts):
    """The texts as each kind of Arrow input the batch takes, by name; each gives one list per
    text in input order."""
    chunks = random_chunks(rng, texts)
    table = pa.table({"id": pa.array(range(len(texts)), type=pa.int64()),
                      "text": pa.array(as_bytes(texts), type=pa.binary())})
    return {
        "string_view": views(texts, string=True),
        "binary_view": views(texts, string=False),
        "sliced string_view": padded(lambda items: views(items, string=True), texts),
        "dictionary": dictionary(texts),
        "dictionary int8 of string": dictionary(texts, pa.int8(), pa.string()),
        "dictionary uint16 of string_view": dictionary(texts, pa.uint16(), pa.string_view()),
        "sliced dictionary": padded(dictionary, texts),
        "record batch": (pa.RecordBatch.from_pydict({"n": list(range(len(texts) + 2)),
                                                     "text": pa.array([b"a"] + as_bytes(texts) + [b"b"])})
                         .slice(1, len(texts)), "text"),
        "chunked views": pa.chunked_array([views(chunk, string=True) for chunk in chunks], type=pa.string_view()),
        "chunked dictionaries": pa.chunked_array([dictionary(chunk) for chunk in chunks],
                                                 type=pa.dictionary(pa.int32(), pa.binary())),
        "table": (pa.Table.from_batches(table.to_batches(max_chunksize=max(1, len(texts) // 3)), table.schema),
                  "text"),
        "record batch reader": (pa.RecordBatchReader.from_batches(table.schema, table.to_batches(max_chunksize=97)),
                                "text"),
    }


@pytest.mark.parametrize("threads", [1, 3])
@pytest.mark.parametrize("settings", SETTINGS, ids=repr)
def test_arrow_inputs_equal_the_per_text_operations(settings, threads):
    seed = fresh_seed()
    rng = random.Random(seed)
    note = f"seed {seed} (replay with KORVANTA_TEST_SEED={seed})"
    cases = [texts_with_nulls(rng, 2500), texts_with_nulls(rng, 2500, pool=40), [], [None], [""],
             ["the running cats", None, "the running cats"]]
    cases += [texts_with_nulls(rng, rng.choice([1, 9, 600]), 0.03, pool=rng.choice([None, 5])) for _ in range(8)]
    for texts in cases:
        for form, given in arrow_inputs(rng, texts).items():
            data, column = given if isinstance(given, tuple) else (given, None)

            def run():
                if isinstance(settings, TermExtractionSettings):
                    result = batch.extract(data, settings, threads=threads, column=column)
                else:
                    result = batch.analyze_terms(data, settings, threads=threads, column=column)
                assert result.type == pa.list_(pa.string())
                return result.to_pylist()
            check_same(settings, texts, run, f"{form} {note}")


@pytest.mark.parametrize("settings", SETTINGS, ids=repr)
def test_polars_and_duckdb_equal_the_per_text_operations(settings):
    seed = fresh_seed()
    rng = random.Random(seed)
    note = f"seed {seed} (replay with KORVANTA_TEST_SEED={seed})"
    # Both hold only well-formed strings.
    for texts in ([random_text(rng, False) if rng.random() < 0.9 else None for _ in range(3000)], [], [None]):
        chunks = random_chunks(rng, texts)
        series = pl.concat([pl.Series("body", chunk, dtype=pl.String) for chunk in chunks], rechunk=False) \
            if chunks else pl.Series("body", [], dtype=pl.String)
        frame = pl.DataFrame({"id": range(len(texts)), "body": series})
        table = pa.table({"id": pa.array(range(len(texts)), type=pa.int64()), "body": pa.array(texts, pa.string())})
        connection = duckdb.connect()
        connection.register("documents", table)
        for views_on in (False, True):
            connection.execute(f"SET produce_arrow_string_view = {str(views_on).lower()}")
            relation = connection.sql("SELECT body FROM documents ORDER BY id")
            check_same(settings, texts, lambda: run_batch(settings, relation, 2).to_pylist(),
                       f"duckdb views={views_on} {note}")
        for form, data, column in [("series", series, None), ("frame", frame, "body"),
                                   ("categorical", series.cast(pl.Categorical), None)]:
            def run():
                if isinstance(settings, TermExtractionSettings):
                    result = batch.extract(data, settings, threads=2, column=column)
                else:
                    result = batch.analyze_terms(data, settings, threads=2, column=column)
                assert isinstance(result, pl.Series) and result.name == "body"
                assert result.dtype == pl.List(pl.String)
                return result.to_list()
            check_same(settings, texts, run, f"polars {form} {note}")


def test_results_keep_the_form_and_chunks_that_came_in():
    cats, dogs = ["The cats", None], ["running dogs"]
    expected = [["cat"], None, ["run", "dog"]]
    chunked = batch.analyze_terms(pa.chunked_array([pa.array(cats), pa.array([], pa.string()), pa.array(dogs)]))
    assert isinstance(chunked, pa.ChunkedArray)
    assert [len(chunk) for chunk in chunked.chunks] == [2, 0, 1] and chunked.to_pylist() == expected
    array = batch.analyze_terms(pa.array(cats + dogs, pa.string_view()))
    assert isinstance(array, pa.Array) and array.to_pylist() == expected
    relation = duckdb.sql("SELECT * FROM (VALUES (1, 'The cats'), (2, NULL), (3, 'running dogs')) t(id, body) "
                          "ORDER BY id")
    assert batch.analyze_terms(relation, column="body").to_pylist() == expected
    assert batch.analyze_terms(pl.Series("s", cats + dogs)).to_list() == expected


@pytest.mark.parametrize("settings", SETTINGS, ids=repr)
def test_lists_with_none_equal_the_per_text_operations(settings):
    seed = fresh_seed()
    rng = random.Random(seed)
    note = f"seed {seed} (replay with KORVANTA_TEST_SEED={seed})"
    for texts in [texts_with_nulls(rng, 3000), texts_with_nulls(rng, 700, 0.03), [None], [None, "the cats"]]:
        check_same(settings, texts, lambda: run_batch(settings, texts, 2), note)
    assert batch.analyze_terms([None, "The cats", None, b"running dogs", None]) == [
        None, ["cat"], None, ["run", "dog"], None]


def test_polars_gets_terms_on_both_sides_of_the_inline_view_length():
    # polars takes the terms as string views: up to 12 bytes inline, longer ones in a buffer.
    texts = ["zzzzzzzzzzz zzzzzzzzzzzz zzzzzzzzzzzzz", "ééééééé qqqqqqqqqqqqqqqqqqqqqq", None, "", "x" * 1000]
    analyzer = AnalyzerSettings(stemming=False).build()
    want = [None if text is None else analyzer.analyze_terms(text) for text in texts]
    assert {len(term.encode()) for terms in want if terms for term in terms} >= {11, 12, 13, 14, 22}
    for series in (pl.Series("t", texts), pl.Series("t", texts).cast(pl.Categorical)):
        assert batch.analyze_terms(series, AnalyzerSettings(stemming=False)).to_list() == want


@pytest.mark.parametrize("data, column, error, message", [
    # A lone text would be iterated as one text per character or byte.
    ("the cats", None, TypeError, "not a lone str"),
    (b"the cats", None, TypeError, "not a lone bytes"),
    (bytearray(b"cats"), None, TypeError, "not a lone bytearray"),
    # Arrow data of types that hold no texts.
    (pa.array([1, 2]), None, TypeError, "strings or binaries .* not format 'l'"),
    (pa.array([["a"]]), None, TypeError, "not format '\\+l'"),
    (pa.array([1.5]).dictionary_encode(), None, TypeError, "not format 'g'"),
    (pa.chunked_array([pa.array([1])]), None, TypeError, "not format 'l'"),
    # Columns: named where there are none, missing, or not named where there are several.
    (pa.array(["a"]), "text", TypeError, "not a record batch"),
    (["a"], "text", TypeError, "column= names a column of Arrow data"),
    (pa.table({"a": ["x"], "b": ["y"]}), None, ValueError, "name the column .* 'a', 'b'"),
    (pa.table({"a": ["x"]}), "b", ValueError, "no column named 'b'; the columns are 'a'"),
    (pl.DataFrame({"a": ["x"], "n": [1]}), "n", TypeError, "not format 'l'"),
])
def test_inputs_that_hold_no_texts_are_refused_clearly(data, column, error, message):
    with pytest.raises(error, match=message):
        batch.analyze_terms(data, column=column)


def test_a_failing_stream_raises_its_error():
    schema = pa.schema([("text", pa.string())])

    def batches():
        yield pa.record_batch([pa.array(["the cats"])], schema=schema)
        raise OSError("disk gone")

    with pytest.raises(ValueError, match="the Arrow stream failed: .*disk gone"):
        batch.analyze_terms(pa.RecordBatchReader.from_batches(schema, batches()), column="text")


def test_a_single_column_needs_no_name_and_a_null_row_gives_a_null_list():
    assert batch.analyze_terms(pa.table({"t": ["The cats", None]})).to_pylist() == [["cat"], None]
    assert batch.analyze_terms(pa.record_batch({"t": ["dogs"]})).to_pylist() == [["dog"]]
    # A struct array's own null rows, sliced, over a plain and a dictionary column: a value
    # held only by a null row is not in the result.
    mask = pa.array([False, True, False, True])
    for values in (pa.array(["The cats", "dogs", "running", "dogs"]),
                   pa.array(["The cats", "dogs", "running", "dogs"]).dictionary_encode()):
        rows = pa.StructArray.from_arrays([values], names=["t"], mask=mask)
        assert batch.analyze_terms(rows.slice(1)).to_pylist() == [None, ["run"], None]


def test_without_pyarrow_a_stream_gives_a_stream(monkeypatch):
    # polars and DuckDB users need not have pyarrow: the result is then a bare Arrow stream.
    relation = duckdb.sql("SELECT * FROM (VALUES ('The cats'), (NULL), ('running dogs')) t(body)")
    monkeypatch.setitem(sys.modules, "pyarrow", None)  # import pyarrow now fails
    result = batch.analyze_terms(relation)
    assert not isinstance(result, pa.ChunkedArray)
    monkeypatch.undo()
    assert pa.ChunkedArray._import_from_c_capsule(result.__arrow_c_stream__()).to_pylist() == [
        ["cat"], None, ["run", "dog"]]
    with pytest.raises(ValueError, match="already exported"):
        result.__arrow_c_stream__()


def view_pointing(buffer, offset):
    """A binary_view array of one long text whose view names the data buffer and offset."""
    good = pa.array([b"a text longer than twelve bytes"], pa.binary_view())
    views = bytearray(good.buffers()[1].to_pybytes())
    views[8:16] = struct.pack("<ii", buffer, offset)
    return pa.Array.from_buffers(pa.binary_view(), 1, [None, pa.py_buffer(bytes(views)), good.buffers()[2]])


@pytest.mark.parametrize("data, message", [
    # A producer's views are checked against its buffers before any thread reads them.
    (view_pointing(5, 0), "a view points outside its data buffers"),
    (view_pointing(0, 20), "a view points outside its data buffers"),
    (pa.DictionaryArray.from_arrays(pa.array([0, 3], pa.int8()), pa.array(["a", "b"]), safe=False),
     "a dictionary index is out of range"),
])
def test_malformed_arrow_arrays_are_refused(data, message):
    with pytest.raises(ValueError, match=f"malformed Arrow array: {message}"):
        batch.analyze_terms(data)
