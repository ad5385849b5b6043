"""korvanta.offsets: UTF-16 offsets of the library turned into code points and bytes."""

import doctest
import io
import random

import pytest

import korvanta
import korvanta.offsets
from korvanta.cli.progress import LARGE_INPUT, Counting, Progress, Silent
from korvanta.offsets import convert_offset, offset_converter

ALPHABET = "aZ 9é€😀\U0010ffffß"


def test_documented_examples():
    assert doctest.testmod(korvanta.offsets).failed == 0


def test_every_token_offset_converts_to_the_token_in_every_unit():
    seed = random.randrange(1 << 32)
    rng = random.Random(seed)
    analyzer = korvanta.EnglishAnalyzer(korvanta.EnglishAnalyzerOptions())
    for _ in range(200):
        text = "".join(rng.choice(ALPHABET) for _ in range(rng.randrange(30)))
        utf16 = text.encode("utf-16-le")
        to_codepoint = offset_converter(text, "codepoint")
        to_byte = offset_converter(text, "byte")
        for token in analyzer.analyze(text):
            start, end = token.start_offset, token.end_offset
            piece = utf16[2 * start:2 * end].decode("utf-16-le")
            assert text[to_codepoint(start):to_codepoint(end)] == piece, (seed, text)
            assert text.encode()[to_byte(start):to_byte(end)].decode() == piece, (seed, text)
            assert offset_converter(text, "utf16")(start) == start


@pytest.mark.parametrize(
    "text, offset, message",
    [
        ("😀", 1, "inside a surrogate pair"),
        ("😀", 3, "outside the text"),
        ("abc", 4, "outside the text"),
        ("abc", -1, "outside the text"),
    ],
)
def test_offsets_that_name_no_character_boundary_are_rejected(text, offset, message):
    with pytest.raises(ValueError, match=message):
        convert_offset(text, offset, "codepoint")


def test_unknown_unit_is_rejected():
    with pytest.raises(ValueError, match="unknown offset unit"):
        offset_converter("x", "chars")


class FakeTerminal(io.StringIO):
    def isatty(self):
        return True


def test_progress_only_on_a_terminal_and_for_large_input():
    assert isinstance(Progress.for_input(LARGE_INPUT, "terms", io.StringIO()), Silent)
    assert isinstance(Progress.for_input(LARGE_INPUT - 1, "terms", FakeTerminal()), Silent)
    assert isinstance(Progress.for_input(None, "terms", io.StringIO()), Silent)
    terminal = FakeTerminal()
    clock = FakeClock()
    progress = Progress(LARGE_INPUT * 200, "terms", terminal, clock)
    progress.advance(LARGE_INPUT)  # no time has passed: no rate yet
    clock.now = 2.0
    progress.advance(LARGE_INPUT)
    progress.advance(1)  # the same percentage is not written again
    clock.now = 20.0
    progress.advance(LARGE_INPUT * 198)
    progress.finish()
    assert terminal.getvalue().split("\r")[1:] == [
        "terms:   0% of 1677.7 MB\x1b[K",
        "terms:   1% of 1677.7 MB, 8.4 MB/s, 3 min 18 s left\x1b[K",
        "terms: 100% of 1677.7 MB, 83.9 MB/s, 0 s left\x1b[K",
        "\x1b[K"]


class FakeClock:
    def __init__(self):
        self.now = 0.0

    def __call__(self):
        return self.now


def test_progress_of_an_input_of_unknown_size_counts_the_bytes_read():
    assert isinstance(Progress.for_input(None, "terms", FakeTerminal()), Counting)
    terminal = FakeTerminal()
    clock = FakeClock()
    progress = Counting("terms", terminal, clock)
    progress.advance(50_000)
    progress.advance(40_000)  # still 0.0 MB: not written again
    clock.now = 0.5
    progress.advance(1_200_000)
    progress.finish()
    assert terminal.getvalue() == "\rterms: 0.0 MB read\x1b[K\rterms: 1.2 MB read, 2.6 MB/s\x1b[K\r\x1b[K"
