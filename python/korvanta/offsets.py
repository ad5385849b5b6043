"""Offsets in other units than the library's.

The analyzer reports token offsets in UTF-16 code units of the analyzed text, as ICU counts
them. Python slices strings by code point and files are read in bytes; these helpers turn
UTF-16 offsets into either. They agree with the library's offsets for any ``str`` text: for
text made only of characters below U+10000 all three units but ``byte`` coincide.
"""

from __future__ import annotations

from collections.abc import Callable
from typing import Literal

OffsetUnit = Literal["utf16", "codepoint", "byte"]
OFFSET_UNITS: tuple[OffsetUnit, ...] = ("utf16", "codepoint", "byte")


def offset_converter(text: str, unit: OffsetUnit) -> Callable[[int], int]:
    """A function from UTF-16 offsets in ``text`` to offsets in ``unit``.

    Build it once per text and call it for each token: the table it uses costs one pass over
    the text. An offset inside a surrogate pair, or outside ``0..len(UTF-16)``, raises
    ``ValueError``.

    >>> to_codepoints = offset_converter("😀 cat", "codepoint")
    >>> to_codepoints(3), to_codepoints(6)
    (2, 5)
    """
    if unit not in OFFSET_UNITS:
        raise ValueError(f"unknown offset unit: {unit!r} (expected one of {', '.join(OFFSET_UNITS)})")
    # In ASCII text every unit counts the same.
    if unit == "utf16" or text.isascii():
        limit = len(text.encode("utf-16-le")) // 2 if unit == "utf16" else len(text)
        return lambda offset: _checked(offset, offset, limit)

    # table[u] is the offset of UTF-16 unit u in the target unit; None inside a surrogate pair.
    table: list[int | None] = [0]
    position = 0
    for character in text:
        width = 1 if unit == "codepoint" else len(character.encode("utf-8", "surrogatepass"))
        if ord(character) > 0xFFFF:
            table.append(None)
        position += width
        table.append(position)

    def convert(offset: int) -> int:
        if not 0 <= offset < len(table):
            raise ValueError(f"UTF-16 offset {offset} is outside the text (0..{len(table) - 1})")
        converted = table[offset]
        if converted is None:
            raise ValueError(f"UTF-16 offset {offset} falls inside a surrogate pair")
        return converted

    return convert


def convert_offset(text: str, utf16_offset: int, unit: OffsetUnit) -> int:
    """``utf16_offset`` in ``text`` as an offset in ``unit`` ("utf16", "codepoint" or "byte").

    >>> from korvanta import EnglishAnalyzer
    >>> text = "Café 😀 cats"
    >>> token = EnglishAnalyzer().analyze(text)[-1]
    >>> token.start_offset, convert_offset(text, token.start_offset, "codepoint")
    (8, 7)
    >>> text[7:], convert_offset(text, token.start_offset, "byte")
    ('cats', 11)
    """
    return offset_converter(text, unit)(utf16_offset)


def _checked(offset: int, converted: int, limit: int) -> int:
    if not 0 <= offset <= limit:
        raise ValueError(f"UTF-16 offset {offset} is outside the text (0..{limit})")
    return converted
