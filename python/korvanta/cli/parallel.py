"""Work on a stream of items in input order, overlapping reading, working and writing."""

from __future__ import annotations

import concurrent.futures
from collections.abc import Callable, Iterable, Iterator
from typing import TypeVar

T = TypeVar("T")
R = TypeVar("R")


def in_order(work: Callable[[T], R], items: Iterable[T], ahead: bool,
             here: Callable[[T], bool] | None = None) -> Iterator[R]:
    """work(item) for each item, in order. With ahead, each item's work starts on a helper
    thread as soon as the item is read, so that the caller reads the next item and uses the
    last result meanwhile (the engine releases the interpreter lock while it analyzes); one
    item is worked on at a time. Without it (a pipe, whose next item may be long in coming),
    each item is done before the next is read. Items for which here(item) holds are done on
    the calling thread, after every earlier one: only that thread runs signal handlers, so work
    that takes long and checks for Ctrl-C belongs there."""
    if not ahead:
        yield from map(work, items)
        return
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as executor:
        pending: concurrent.futures.Future[R] | None = None
        try:
            for item in items:
                if here is not None and here(item):
                    if pending is not None:
                        yield pending.result()
                        pending = None
                    yield work(item)
                    continue
                started = executor.submit(work, item)
                if pending is not None:
                    yield pending.result()
                pending = started
            if pending is not None:
                yield pending.result()
                pending = None
        finally:
            if pending is not None:
                pending.cancel()
