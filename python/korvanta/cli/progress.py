"""A progress line on standard error, shown only to a person: when standard error is a
terminal and the input is large enough to take a while, or is standard input, whose size is
unknown (then the bytes read so far are shown)."""

from __future__ import annotations

import sys
from typing import TextIO

# Below this many bytes a run ends before a progress line would help.
LARGE_INPUT = 8 << 20


class Progress:
    def __init__(self, total: int, label: str, stream: TextIO) -> None:
        self._total = total
        self._label = label
        self._stream = stream
        self._done = 0
        self._shown = -1

    @classmethod
    def for_input(cls, total: int | None, label: str, stream: TextIO | None = None) -> Progress | Counting | Silent:
        """``total`` is the input's size in bytes, or None when it is unknown (standard input)."""
        stream = stream or sys.stderr
        if not stream.isatty():
            return Silent()
        if total is None:
            return Counting(label, stream)
        if total < LARGE_INPUT:
            return Silent()
        return cls(total, label, stream)

    def advance(self, amount: int) -> None:
        self._done += amount
        percent = min(100, self._done * 100 // self._total)
        if percent != self._shown:
            self._shown = percent
            self._stream.write(f"\r{self._label}: {percent:3d}% of {self._total / 1e6:.1f} MB")
            self._stream.flush()

    def finish(self) -> None:
        # Clear the line so that the next prompt or message starts clean.
        self._stream.write("\r\033[K")
        self._stream.flush()


class Counting(Progress):
    """The bytes read so far, for an input of unknown size; written when the shown tenth of a
    megabyte changes."""

    def __init__(self, label: str, stream: TextIO) -> None:
        super().__init__(0, label, stream)

    def advance(self, amount: int) -> None:
        self._done += amount
        tenths = self._done // 100_000
        if tenths != self._shown:
            self._shown = tenths
            self._stream.write(f"\r{self._label}: {tenths / 10:.1f} MB read")
            self._stream.flush()


class Silent:
    def advance(self, amount: int) -> None:
        pass

    def finish(self) -> None:
        pass
