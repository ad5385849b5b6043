"""What this process's korvanta runs: which of the library's fast paths are active, and why one
is not.

Every fast path gives exactly the plain path's results. ``KORVANTA_REFERENCE=1`` turns all of
them off, ``KORVANTA_REFERENCE=fold_table,term_cache`` only the named ones; a name that is no
fast path turns every one off, and ``fast_paths()`` says so in each reason. The library reads
the variable once per process.
"""

from __future__ import annotations

from dataclasses import dataclass

from korvanta import _native as _options


@dataclass(frozen=True)
class FastPath:
    """One fast path of the library: its name (as ``KORVANTA_REFERENCE`` takes it), one line
    on what it does, whether it is active, and why not when it is not."""

    name: str
    description: str
    active: bool
    reason: str = ""


def fast_paths() -> tuple[FastPath, ...]:
    """Every fast path of the library, in a fixed order, as it stands in this process."""
    return tuple(FastPath(name, description, active, reason)
                 for name, description, active, reason in _options.fast_paths())


def reference_warning() -> str | None:
    """A line for users when ``KORVANTA_REFERENCE`` holds a name that is no fast path, or
    None."""
    if not _options.unknown_fast_path_names():
        return None
    # Every status then gives the library's reason, which names what is unknown.
    paths = fast_paths()
    return f"{paths[0].reason} (the fast paths: {', '.join(path.name for path in paths)})"
