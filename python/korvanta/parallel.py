"""Spreading documents over worker processes, results in input order.

The interpreter lock is held for every call into the extension, so threads do not speed up
analysis; processes do. ``map_documents`` sends the settings (which pickle) to each worker
once, where the service is built once, then sends the documents in chunks and yields the
results in the order of the input, exactly as ``jobs=1`` computes them in this process.

Only a bounded number of chunks is in flight at a time, so an endless input (a stream of
lines) is processed in constant memory.
"""

from __future__ import annotations

import itertools
import multiprocessing
from collections import deque
from collections.abc import Callable, Iterable, Iterator
from typing import Any, TypeVar

Settings = TypeVar("Settings")
Result = TypeVar("Result")

# Documents per message to a worker: large enough that pickling and the pipe cost little
# next to the analysis, small enough to keep every worker busy on a short input.
DEFAULT_CHUNK_SIZE = 256

_worker_job: tuple[Callable[[Any, str], Any], Any] | None = None


def map_documents(function: Callable[[Settings, str], Result], settings: Settings, documents: Iterable[str],
                  jobs: int = 1, chunk_size: int = DEFAULT_CHUNK_SIZE) -> Iterator[Result]:
    """Yields ``function(settings, document)`` for each document, in input order.

    ``function`` must be a module-level function (it is pickled by name), for example
    ``korvanta.plain.extract``. With ``jobs`` 1 everything runs in this process."""
    if jobs < 1:
        raise ValueError("jobs must be at least 1")
    if chunk_size < 1:
        raise ValueError("chunk_size must be at least 1")
    if jobs == 1:
        for document in documents:
            yield function(settings, document)
        return

    # spawn: workers start from a clean interpreter whatever state this process is in
    # (threads, open files), and rebuild everything from the pickled settings.
    context = multiprocessing.get_context("spawn")
    with context.Pool(jobs, initializer=_start_worker, initargs=(function, settings)) as pool:
        in_flight: deque[Any] = deque()
        for chunk in _chunks(documents, chunk_size):
            in_flight.append(pool.apply_async(_run_chunk, (chunk,)))
            if len(in_flight) >= 2 * jobs:
                yield from in_flight.popleft().get()
        while in_flight:
            yield from in_flight.popleft().get()


def _chunks(documents: Iterable[str], size: int) -> Iterator[list[str]]:
    iterator = iter(documents)
    while chunk := list(itertools.islice(iterator, size)):
        yield chunk


def _start_worker(function: Callable[[Any, str], Any], settings: Any) -> None:
    global _worker_job
    _worker_job = (function, settings)


def _run_chunk(chunk: list[str]) -> list[Any]:
    assert _worker_job is not None, "worker was started without its job"
    function, settings = _worker_job
    return [function(settings, document) for document in chunk]
