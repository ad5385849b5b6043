"""korvanta.batch: many texts on native threads give exactly what the per-text operations
give, for Python lists and for Arrow arrays, on any number of threads; a failing text raises
the per-text operation's error with its index; other Python threads run meanwhile."""

import collections
import gc
import os
import random
import signal
import sys
import threading
import time
import weakref

import pyarrow as pa
import pytest

from korvanta import batch
from korvanta.settings import AnalyzerSettings, TermExtractionSettings

WORDS = ["The", "cats", "Running", "SHOES", "don't", "McDonald's", "foo:bar", "3.14", "42", "U.S.A.", "a", "of",
         "café", "naïve", "Straße", "ＡＢＣ", "İstanbul", "ﬁne", "e\u0301", "東京", "😀", "Кошка", "x" * 300,
         "", " ", ",", "\t", "\u00a0"]
ILL_FORMED = [b"\xff", b"\xc3", b"\xed\xa0\x80", b"caf\xe9", b"\xf0\x9f\x98", b"\xe2\x80"]

SETTINGS = [
    AnalyzerSettings(),
    AnalyzerSettings(ascii_folding=True, stem_exclusion_set={"running"}),
    AnalyzerSettings(unicode_normalization=False, lowercase=False, english_possessive=False, stop_filter=False,
                     stemming=False),
    TermExtractionSettings(),
    TermExtractionSettings(AnalyzerSettings(stemming=False), min_term_length=3, keep_numeric_terms=False,
                           character_policy="ALPHABETIC"),
    TermExtractionSettings(min_term_length=2, character_policy="ASCII_ALPHABETIC"),
]


def fresh_seed():
    """KORVANTA_TEST_SEED replays a run; otherwise each run draws a fresh seed."""
    fixed = os.environ.get("KORVANTA_TEST_SEED", "")
    return int(fixed) if fixed.isdigit() else random.SystemRandom().randrange(1 << 32)


def random_text(rng, ill_formed):
    """A str of words, or with ill_formed its UTF-8 bytes with an ill-formed sequence or two."""
    text = " ".join(rng.choice(WORDS) for _ in range(rng.choice([0, 1, 2, 5, 12, 40])))
    if not ill_formed:
        return text
    data = text.encode()
    for _ in range(rng.randint(1, 2)):
        at = rng.randint(0, len(data))
        data = data[:at] + rng.choice(ILL_FORMED) + data[at:]
    return data


def random_texts(rng, count, ill_formed_share=0.0):
    texts = []
    for _ in range(count):
        text = random_text(rng, rng.random() < ill_formed_share)
        kind = rng.random()
        if isinstance(text, str) and kind < 0.15:
            text = text.encode()
        elif isinstance(text, str) and kind < 0.2:
            text = bytearray(text.encode())
        texts.append(text)
    return texts


def per_text(settings):
    service = settings.build()
    return service.extract if isinstance(settings, TermExtractionSettings) else service.analyze_terms


def run_batch(settings, texts, threads):
    if isinstance(settings, TermExtractionSettings):
        return batch.extract(texts, settings, threads=threads)
    return batch.analyze_terms(texts, settings, threads=threads)


def expected_outcome(settings, texts):
    """Each text's terms, or the first failure as (index, exception)."""
    operation = per_text(settings)
    results = []
    for index, text in enumerate(texts):
        try:
            results.append(None if text is None else operation(text))
        except Exception as error:
            return index, error
    return results


def unencoded_copies(texts):
    """Equal texts whose str items are new objects without a UTF-8 form: the per-text
    operations leave one on each str they are given, which the batch then reads, while it
    encodes other strs on its threads."""
    return [text.encode().decode() if isinstance(text, str) else text for text in texts]


def check_same(settings, texts, run, note):
    expected = expected_outcome(settings, texts)
    if isinstance(expected, list):
        assert run() == expected, note
        return
    index, cause = expected
    with pytest.raises(type(cause)) as raised:
        run()
    assert raised.value.index == index, note
    assert f"text {index}" in str(raised.value), note
    assert type(raised.value.__cause__) is type(cause) and str(raised.value.__cause__) == str(cause), note


@pytest.mark.parametrize("threads", [1, 2, 7])
@pytest.mark.parametrize("settings", SETTINGS, ids=repr)
def test_lists_equal_the_per_text_operations(settings, threads):
    seed = fresh_seed()
    rng = random.Random(seed)
    note = f"seed {seed} (replay with KORVANTA_TEST_SEED={seed})"
    # Well-formed texts, many (so that they fill many chunks), in str, bytes and bytearray.
    texts = random_texts(rng, 3000)
    for given in (unencoded_copies(texts), texts):
        check_same(settings, texts, lambda: run_batch(settings, given, threads), note)
    # With ill-formed bytes: the same terms or the same first failure.
    for _ in range(20):
        texts = random_texts(rng, rng.choice([1, 5, 600]), ill_formed_share=0.02)
        for given in (unencoded_copies(texts), texts):
            check_same(settings, texts, lambda: run_batch(settings, given, threads), note)
    assert run_batch(settings, [], threads) == []
    assert run_batch(settings, iter(["a cat", b"dogs"]), threads) == [per_text(settings)("a cat"),
                                                                       per_text(settings)(b"dogs")]


@pytest.mark.parametrize("threads", [1, 2])
def test_lists_share_one_str_per_repeated_term(threads):
    # Thousands of distinct words, short and long, many more than fit without meeting
    # another in the batch's table of shared strings, each repeated in random order.
    seed = fresh_seed()
    rng = random.Random(seed)
    letters = "bcdfghjklmnpqrstvwxz"
    vocabulary = ["".join(rng.choice(letters) for _ in range(rng.choice([2, 3, 4, 5, 31, 32, 33, 60])))
                  for _ in range(4000)]
    # And words that differ from another in one byte only, at every place, at every length
    # to past the longest shared term: each term gets the str of its own bytes.
    base = "".join(rng.choice(letters) for _ in range(40))
    vocabulary += [base[:n] for n in range(2, 36)]
    vocabulary += [base[:i] + "y" + base[i + 1:n] for n in range(2, 36) for i in range(n)]
    # Non-ASCII words alike: one character apart, and with a two-byte character at every place.
    cyrillic = "".join(rng.choice("бвгджзклмнпрстфхцчшщ") for _ in range(16))
    vocabulary += [cyrillic[:n] for n in range(1, 17)]
    vocabulary += [cyrillic[:i] + "ы" + cyrillic[i + 1:n] for n in range(1, 17) for i in range(n)]
    vocabulary += [base[:i] + "é" + base[i:n] for n in range(1, 25) for i in range(n)]
    vocabulary = sorted(set(vocabulary)) + ["café", "Кошка", "東京"]
    texts = [" ".join(rng.choice(vocabulary) for _ in range(rng.randint(0, 30))) for _ in range(2000)]
    settings = AnalyzerSettings(stemming=False)
    results = batch.analyze_terms(texts, settings, threads=threads)
    assert results == [settings.build().analyze_terms(text) for text in texts], f"seed {seed}"
    # Each use of a str is one reference to it (a shared str's are counted in bulk), so the
    # str goes exactly when its last list does. One-character strs are the interpreter's own.
    uses = collections.Counter(id(term) for terms in results for term in terms)
    for terms in results:
        for term in terms:
            if len(term) > 1:
                assert sys.getrefcount(term) == uses[id(term)] + 2, (term, f"seed {seed}")
    # A term that repeats in a batch is one str object, not a copy per use.
    repeated = batch.analyze_terms(["cats and cats", "cats", "кошка кошка"], settings, threads=threads)
    assert repeated == [["cats", "cats"], ["cats"], ["кошка", "кошка"]]
    assert repeated[0][0] is repeated[0][1] is repeated[1][0]
    assert repeated[2][0] is repeated[2][1]


def test_result_lists_are_ordinary_to_the_garbage_collector():
    # The lists are made out of the collector's sight but handed back tracked: a cycle a
    # caller makes through one is collected.
    class Marker:
        pass

    for threads in (1, 2):
        result = batch.analyze_terms(["cats", "dogs and cats"] * 700, threads=threads)
        assert gc.is_tracked(result) and all(gc.is_tracked(terms) for terms in result)
        marker = Marker()
        collected = weakref.ref(marker)
        terms = result[1]
        terms.append(marker)
        marker.terms = terms
        del result, terms, marker
        gc.collect()
        assert collected() is None


class OnlyCapsules:
    """An Arrow producer that offers nothing but the PyCapsule interface."""

    def __init__(self, array):
        self.array = array

    def __arrow_c_array__(self, requested_schema=None):
        return self.array.__arrow_c_array__(requested_schema)


def arrow_forms(texts):
    """The texts (str, bytes or None) as string, large-string, sliced and capsule-only arrays."""
    binary = pa.array([text.encode() if isinstance(text, str) else text for text in texts], type=pa.binary())
    # Ill-formed bytes in a string array, as a producer that does not validate may hand over.
    strings = pa.Array.from_buffers(pa.string(), len(binary), binary.buffers(), binary.null_count)
    large = pa.Array.from_buffers(pa.large_string(), len(binary), binary.cast(pa.large_binary()).buffers(),
                                  binary.null_count)
    padded = pa.Array.from_buffers(pa.string(), len(binary) + 2,
                                   pa.array([b"x y"] + [t.encode() if isinstance(t, str) else t for t in texts]
                                            + [b"cats"], type=pa.binary()).buffers(), binary.null_count)
    return {"string": strings, "large_string": large, "sliced": padded.slice(1, len(texts)),
            "capsules": OnlyCapsules(strings)}


@pytest.mark.parametrize("threads", [1, 2, 7])
@pytest.mark.parametrize("settings", SETTINGS, ids=repr)
def test_arrow_arrays_equal_the_per_text_operations(settings, threads):
    seed = fresh_seed()
    rng = random.Random(seed)
    note = f"seed {seed} (replay with KORVANTA_TEST_SEED={seed})"

    def texts_with_nulls(count, ill_formed_share):
        texts = [random_text(rng, rng.random() < ill_formed_share) for _ in range(count)]
        return [None if rng.random() < 0.1 else text for text in texts]

    cases = [texts_with_nulls(3000, 0.0), [], [None], [""], [None, None, "the cats"]]
    cases += [texts_with_nulls(rng.choice([1, 7, 500]), 0.02) for _ in range(10)]
    for texts in cases:
        for form, array in arrow_forms(texts).items():
            def run():
                result = run_batch(settings, array, threads)
                assert result.type == pa.list_(pa.string())
                return result.to_pylist()
            check_same(settings, texts, run, f"{form} {note}")


def test_a_chunked_array_gives_a_chunked_result():
    texts = pa.chunked_array([pa.array(["The cats", None]), pa.array(["running dogs"])])
    result = batch.analyze_terms(texts, threads=2)
    assert isinstance(result, pa.ChunkedArray)
    assert result.to_pylist() == [["cat"], None, ["run", "dog"]]


@pytest.mark.parametrize("bad, error", [
    (3, TypeError),
    ("\ud800", TypeError),  # a lone surrogate has no UTF-8 form
])
def test_a_text_the_per_text_operation_refuses_fails_with_its_index(bad, error):
    texts = ["the cats"] * 1000 + [bad] + ["dogs"] * 10
    with pytest.raises(error) as raised:
        batch.analyze_terms(texts, threads=2)
    assert raised.value.index == 1000
    assert str(raised.value).startswith("text 1000: ")


def test_the_callers_strs_are_left_without_a_utf8_form():
    # One str of each width that is not ASCII: a UTF-8 form left on them would grow each by
    # its UTF-8 size for as long as the caller keeps them.
    texts = unencoded_copies(["café crème " * 50, "東京 Кошка " * 50, "😀 cats " * 50])
    sizes = [sys.getsizeof(text) for text in texts]
    assert batch.analyze_terms(texts, threads=2) == [per_text(AnalyzerSettings())(text) for text in
                                                     unencoded_copies(texts)]
    assert [sys.getsizeof(text) for text in texts] == sizes


def test_arrow_arrays_of_other_types_are_refused():
    with pytest.raises(TypeError, match="format 'l'"):
        batch.analyze_terms(pa.array([1, 2]))


def test_invalid_settings_and_thread_counts_fail_as_they_do_per_text():
    with pytest.raises(ValueError, match="min_term_length must be greater than zero"):
        batch.extract(["x"], TermExtractionSettings(min_term_length=0))
    for threads in (0, -1, 1.5, True):
        with pytest.raises(ValueError, match="threads must be"):
            batch.analyze_terms(["x"], threads=threads)


def test_engines_are_built_once_per_settings_and_thread_count():
    settings = AnalyzerSettings(stemming=False)
    assert batch.engine(settings, 2) is batch.engine(AnalyzerSettings(stemming=False), 2)
    assert batch.engine(settings, 3) is not batch.engine(settings, 2)
    assert batch.engine(settings, 3).threads == 3
    assert batch.engine(settings).threads == batch.default_threads()


@pytest.mark.parametrize("arrow", [False, True])
def test_other_python_threads_run_while_a_batch_is_analyzed(arrow):
    texts = [" ".join(["The running cats of Straße café"] * 20)] * 20000
    data = pa.array(texts) if arrow else texts
    ticks = []
    stop = threading.Event()

    def spin():
        while not stop.is_set():
            ticks.append(time.perf_counter())

    spinner = threading.Thread(target=spin)
    spinner.start()
    try:
        time.sleep(0.05)
        started = time.perf_counter()
        batch.analyze_terms(data, threads=1)
        ended = time.perf_counter()
    finally:
        stop.set()
        spinner.join()
    # The spinner needs the interpreter lock to record a tick, so ticks inside the call show
    # that the call let go of it.
    during = [tick for tick in ticks if started < tick < ended]
    assert len(during) > 100, (len(during), ended - started)


@pytest.mark.parametrize("width", ["ascii", "unencoded", "encoded", "bytes"])
def test_an_engine_reads_the_list_as_the_call_found_it(width):
    # Another thread clears and refills the caller's list while the engine's threads read its
    # items without the interpreter lock: they must read items the call holds, not freed ones.
    word = {"ascii": "running cats ", "unencoded": "running café ", "encoded": "running café ",
            "bytes": "running cats "}[width]
    texts = [(word * 2800 + str(i)) for i in range(400)]
    if width == "bytes":
        texts = [text.encode() for text in texts]
    if width == "encoded":
        for text in texts:
            per_text(AnalyzerSettings())(text)  # leaves a UTF-8 form on each str
    expected = [per_text(AnalyzerSettings())(text) for text in texts]
    meddled = [per_text(AnalyzerSettings())("x" * 36000)] * 400
    engine = batch.engine(AnalyzerSettings(), threads=2)
    def fresh_copy(text):
        if isinstance(text, bytes):
            return bytes(bytearray(text))
        copy = "".join(text)  # a new str, without a UTF-8 form
        if width == "encoded":
            per_text(AnalyzerSettings())(copy)
        return copy

    # On a loaded machine the other thread may get its turn before the call has begun: the call
    # then finds the changed list, and the case is tried again. A mixture of the two, or a
    # crash, is the fault.
    for _ in range(5):
        # The list holds the only references to its items, so clearing it frees them.
        caller_list = [fresh_copy(text) for text in texts]
        calling = threading.Event()

        def meddle():
            calling.wait()
            time.sleep(0.005)
            caller_list.clear()
            caller_list.extend(["x" * 36000] * 400)  # reuses the freed memory, if any was freed

        meddler = threading.Thread(target=meddle)
        meddler.start()
        try:
            calling.set()
            result = engine.terms(caller_list)
        finally:
            meddler.join()
        if result != meddled:
            break
    assert result == expected


def test_an_engine_reads_bytearrays_as_the_call_found_them():
    # A bytearray can be rewritten in place by another thread while the engine's threads run
    # without the interpreter lock: the call copies each before they start.
    texts = [bytearray(("running cats " * 2800 + str(i)).encode()) for i in range(400)]
    expected = [per_text(AnalyzerSettings())(bytes(text)) for text in texts]
    engine = batch.engine(AnalyzerSettings(), threads=2)

    def meddle():
        time.sleep(0.005)
        for text in texts:
            text[:] = b"z" * len(text)

    meddler = threading.Thread(target=meddle)
    meddler.start()
    try:
        result = engine.terms(texts)
    finally:
        meddler.join()
    assert result == expected


def test_python_threads_sharing_an_engine_take_turns():
    rng = random.Random(fresh_seed())
    inputs = [random_texts(rng, 2000) for _ in range(6)]
    expected = [[per_text(AnalyzerSettings())(text) for text in texts] for texts in inputs]
    results = [None] * len(inputs)

    def work(index):
        results[index] = batch.analyze_terms(inputs[index], threads=2)

    workers = [threading.Thread(target=work, args=(index,)) for index in range(len(inputs))]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert results == expected


def test_a_forked_child_makes_its_own_engine():
    batch.analyze_terms(["warm the engine"], threads=2)
    child = os.fork()
    if child == 0:
        ok = False
        try:
            # The child lets go of the parent's engines, whose threads it does not have (their
            # condition variables still count the parent's waiting threads), then makes its own.
            batch._engine.cache_clear()
            gc.collect()
            ok = batch.analyze_terms(["The cats are running"], threads=2) == [["cat", "run"]]
        finally:
            os._exit(0 if ok else 1)
    deadline = time.monotonic() + 60
    while (finished := os.waitpid(child, os.WNOHANG))[0] == 0 and time.monotonic() < deadline:
        time.sleep(0.05)
    if finished[0] == 0:
        os.kill(child, signal.SIGKILL)
        os.waitpid(child, 0)
        pytest.fail("the forked child hung")
    assert os.waitstatus_to_exitcode(finished[1]) == 0


# A child process runs a batch that would take several seconds, sends itself SIGINT a moment
# into it, and reports how long the KeyboardInterrupt took to come, and whether the engine
# still gives the per-text results afterwards.
INTERRUPTED_CHILD = r"""
import json, os, signal, sys, threading, time
import pyarrow as pa
from korvanta import batch
from korvanta.settings import AnalyzerSettings

# A process started in the background of a shell inherits SIGINT ignored; this one handles it.
signal.signal(signal.SIGINT, signal.default_int_handler)
kind = sys.argv[1]
text = " ".join(["The running cats of Straße café"] * 600)  # about 20 KB
engine = batch.engine(AnalyzerSettings(), threads=2)

def prepared(count):
    # The input is made before the clock starts, so the signal falls inside the engine's call.
    if kind == "lines":
        block = "\n".join([text] * count).encode()
        return lambda: engine.lines(block)
    if kind == "arrow":
        array = pa.array([text] * count)
        return lambda: batch.analyze_terms(array, threads=2)
    texts = [text] * count
    return lambda: batch.analyze_terms(texts, threads=2)

# Sized from a timed sample so that the whole call would take about 8 s.
sample = prepared(50)
started = time.perf_counter()
sample()
count = int(50 * 8.0 / max(time.perf_counter() - started, 1e-3))
call = prepared(count)
signalled = []

def interrupt():
    time.sleep(0.3)
    signalled.append(time.perf_counter())
    os.kill(os.getpid(), signal.SIGINT)

interrupter = threading.Thread(target=interrupt)
outcome = "running"
started = time.perf_counter()
try:
    interrupter.start()
    call()
    outcome = "finished"
    interrupter.join()
    time.sleep(0.5)  # the signal is handled here, when the call ended before it came
except KeyboardInterrupt:
    if outcome == "running":
        outcome = "interrupted" if signalled else "interrupted early"
ended = time.perf_counter()
interrupter.join()
usable = batch.analyze_terms(["Running cats", "Straße"], threads=2) == [["run", "cat"], ["straß"]]
print(json.dumps({"outcome": outcome, "count": count, "call": ended - started,
                  "latency": ended - signalled[0] if signalled else None, "usable": usable}))
"""


@pytest.mark.parametrize("kind", ["list", "arrow", "lines"])
def test_ctrl_c_stops_a_batch_promptly_and_leaves_the_engine_usable(kind):
    import json
    import subprocess

    child = subprocess.run([sys.executable, "-c", INTERRUPTED_CHILD, kind], capture_output=True, text=True,
                           timeout=300)
    assert child.returncode == 0, child.stderr
    report = json.loads(child.stdout)
    assert report["outcome"] == "interrupted", report
    # A generous bound on a loaded machine: the call stops between chunks, not at its end.
    assert report["latency"] < 1.0, report
    assert report["usable"], report


def test_an_arrow_capsule_is_consumed_by_the_engine():
    # The engine moves the array out of its capsule before its threads read it, so nobody can
    # release it under them; a capsule used once more is refused instead of read again.
    engine = batch.engine(AnalyzerSettings(), threads=2)
    schema, array = pa.array(["Running cats"]).__arrow_c_array__()
    result = pa.Array._import_from_c_capsule(*engine.arrow(schema, array))
    assert result.to_pylist() == [["run", "cat"]]
    with pytest.raises(ValueError, match="already consumed"):
        engine.arrow(schema, array)
    with pytest.raises(ValueError):
        pa.Array._import_from_c_capsule(schema, array)
