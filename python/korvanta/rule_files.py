"""Rule files as the korvanta tools load them.

Every tool loads a rule file through ``load_rule_file``: the extension's loader in its located
form (``load_file_with_sources``), so that each rule and each load error names its file and
line, followed by what the loader leaves to its callers:

- A rule file that is not UTF-8 is refused. The loader passes the bytes through, so such a rule
  loads and then never matches, and reading its text raises ``UnicodeDecodeError``; here it is
  a ``RuleFileEncodingError`` that names the file, line and byte column of the first bad byte.
- ``open_failure_reason`` says why a file could not be opened (missing, a directory, not
  readable), which the loader's "failed to open rewrite file" leaves out.
- ``rule_set_files`` and ``file_stamps`` name the files a rule set was read from, with their
  sizes and modification times, so that a cache can notice an edited file.
"""

from __future__ import annotations

import errno
import os
import stat
from collections.abc import Callable, Iterable, Sequence

from _korvanta import query as _query

FileStamp = tuple[str, int, int]  # path, size in bytes, modification time in nanoseconds


class RuleFileEncodingError(_query.InvalidRewriteError):
    """A rule file holds bytes that are not UTF-8.

    Located like the loader's errors (``filename``, ``lineno``), and also by ``colno``, the
    1-based byte column of the first bad byte in its line, as rule sources count columns."""

    def __init__(self, filename: str, lineno: int, colno: int, byte: int) -> None:
        super().__init__(f"rule file is not UTF-8: ill-formed byte sequence from byte 0x{byte:02x}")
        self.filename = filename
        self.lineno = lineno
        self.colno = colno
        self.statement = None


def first_bad_byte(content: bytes) -> tuple[int, int, int] | None:
    """(line, byte column, byte) of the first byte of ``content`` that is not part of
    well-formed UTF-8, or None when it is all UTF-8."""
    try:
        content.decode("utf-8")
        return None
    except UnicodeDecodeError as error:
        at = error.start
    line_start = content.rfind(b"\n", 0, at) + 1
    return content.count(b"\n", 0, at) + 1, at - line_start + 1, content[at]


def _identity(path: str | os.PathLike[str]) -> str:
    # The loader names files by absolute, lexically normalized paths.
    return os.path.normpath(os.path.abspath(os.fspath(path)))


def _file_of(read: Callable[[], str]) -> str:
    # A file named by bytes that are not UTF-8 (reached through an include in a file that is
    # not UTF-8 either) cannot be read as text; the error holds its bytes.
    try:
        return read()
    except UnicodeDecodeError as error:
        return os.fsdecode(bytes(error.object))


def rule_set_files(path: str | os.PathLike[str], rules: Sequence[_query.LocatedRewrite]) -> list[str]:
    """The files a rule set was read from, in the order the loader entered them: the top file,
    then every file that holds a rule or an include that led to one. (A file that holds
    neither, only comments, is not named: no rule comes from it.)"""
    files = {_identity(path): None}
    for rule in rules:
        source = rule.source
        for site in source.include_chain:
            files.setdefault(_file_of(lambda: site.file), None)
        files.setdefault(_file_of(lambda: source.file), None)
    return list(files)


def _is_regular(path: str) -> bool:
    try:
        return stat.S_ISREG(os.stat(path).st_mode)
    except OSError:
        return False


def check_encoding(files: Iterable[str]) -> None:
    """Raises ``RuleFileEncodingError`` for the first of ``files`` that is not UTF-8. Only
    regular files are read: anything else (a FIFO) could block, and the loader refuses it."""
    for name in files:
        if not _is_regular(name):
            continue
        try:
            with open(name, "rb") as file:
                content = file.read()
        except OSError:
            continue  # the loader read it a moment ago; what it read is what it loaded
        fault = first_bad_byte(content)
        if fault is not None:
            raise RuleFileEncodingError(name, *fault)


def load_rule_file(path: str | os.PathLike[str]) -> list[_query.LocatedRewrite]:
    """The rules of a rule file and its includes, with their sources. Raises the loader's
    located errors, ``RuleFileEncodingError`` for a file that is not UTF-8, and ValueError for
    a path that is not UTF-8 (the interpreter keeps its bytes as lone surrogates), which rule
    sources could not name."""
    name = os.fspath(path)
    try:
        name.encode("utf-8")
    except UnicodeEncodeError:
        raise ValueError(f"the path of a rule file must be UTF-8, as rules name their files: "
                         f"{os.fsencode(name)!r}") from None
    rules = _query.RewriteLoader().load_file_with_sources(name)
    check_encoding(rule_set_files(path, rules))
    return rules


def open_failure_reason(path: str) -> str | None:
    """Why ``path`` cannot be opened as a rule file, in the system's words ("No such file or
    directory", "Is a directory", "Permission denied"), or None when it now can be."""
    try:
        status = os.stat(path)
    except OSError as error:
        return error.strerror or str(error)
    if stat.S_ISDIR(status.st_mode):
        return os.strerror(errno.EISDIR)
    if not stat.S_ISREG(status.st_mode):
        return "not a regular file"  # opening a FIFO to find out would block
    try:
        with open(path, "rb"):
            return None
    except OSError as error:
        return error.strerror or str(error)


def file_stamps(files: Iterable[str]) -> tuple[FileStamp, ...]:
    """Each file with its size and modification time; (-1, -1) for one that is gone."""
    stamps = []
    for name in files:
        try:
            status = os.stat(name)
            stamps.append((name, status.st_size, status.st_mtime_ns))
        except OSError:
            stamps.append((name, -1, -1))
    return tuple(stamps)
