"""The error a command reports as one line on standard error."""

from __future__ import annotations


class CommandError(Exception):
    """A failure with a message fit for the user; ``status`` is the exit status."""

    def __init__(self, message: str, status: int = 2) -> None:
        super().__init__(message)
        self.status = status
