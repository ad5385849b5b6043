"""A progress line on standard error, shown only to a person: when standard error is a
terminal and the input is large enough to take a while."""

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
    def for_input(cls, total: int | None, label: str, stream: TextIO | None = None) -> Progress | Silent:
        stream = stream or sys.stderr
        if total is None or total < LARGE_INPUT or not stream.isatty():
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


class Silent:
    def advance(self, amount: int) -> None:
        pass

    def finish(self) -> None:
        pass
