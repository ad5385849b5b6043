"""A progress line on standard error, shown only to a person: when standard error is a
terminal and the input is large enough to take a while, or is standard input, whose size is
unknown (then the bytes read so far are shown). Once time has passed it shows the rate and,
for a known size, the time left at that rate."""

from __future__ import annotations

import sys
import time
from collections.abc import Callable
from typing import TextIO

# Below this many bytes a run ends before a progress line would help.
LARGE_INPUT = 8 << 20


class Progress:
    def __init__(self, total: int, label: str, stream: TextIO, clock: Callable[[], float] = time.monotonic) -> None:
        self._total = total
        self._label = label
        self._stream = stream
        self._done = 0
        self._shown = -1
        self._clock = clock
        self._started = clock()

    def _rate(self) -> float | None:
        """Bytes per second so far, or None before any time has passed."""
        elapsed = self._clock() - self._started
        return self._done / elapsed if elapsed > 0 and self._done else None

    def _write(self, text: str) -> None:
        self._stream.write(f"\r{self._label}: {text}\033[K")
        self._stream.flush()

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
            text = f"{percent:3d}% of {self._total / 1e6:.1f} MB"
            rate = self._rate()
            if rate is not None:
                left = max(0, self._total - self._done) / rate
                text += f", {rate / 1e6:.1f} MB/s, {_duration(left)} left"
            self._write(text)

    def finish(self) -> None:
        # Clear the line so that the next prompt or message starts clean.
        self._stream.write("\r\033[K")
        self._stream.flush()


class Counting(Progress):
    """The bytes read so far, for an input of unknown size; written when the shown tenth of a
    megabyte changes."""

    def __init__(self, label: str, stream: TextIO, clock: Callable[[], float] = time.monotonic) -> None:
        super().__init__(0, label, stream, clock)

    def advance(self, amount: int) -> None:
        self._done += amount
        tenths = self._done // 100_000
        if tenths != self._shown:
            self._shown = tenths
            rate = self._rate()
            self._write(f"{tenths / 10:.1f} MB read" + (f", {rate / 1e6:.1f} MB/s" if rate is not None else ""))


def _duration(seconds: float) -> str:
    whole = int(seconds + 0.5)
    if whole < 60:
        return f"{whole} s"
    if whole < 3600:
        return f"{whole // 60} min {whole % 60:02d} s"
    return f"{whole // 3600} h {whole // 60 % 60:02d} min"


class Silent:
    def advance(self, amount: int) -> None:
        pass

    def finish(self) -> None:
        pass
