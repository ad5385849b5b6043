"""Lint checks for rule files, beyond what the validator reports.

Each finds a slip that loads without error but means something else than it seems, or a rule
that the validator's design cannot flag. Hints never change an exit status.
"""

from __future__ import annotations

import re
from collections.abc import Iterable, Sequence
from dataclasses import dataclass

from _korvanta import query

from korvanta.cli.output import display_path

OPERATORS = ("=>", "~>", "->")
_OPERATOR = re.compile("=>|~>|->")
# An include statement whose "path" is an operator and a rewrite: meant as a rule for the word.
_INCLUDE = re.compile(r'include(?:[ \t\n\v\f\r"]|$)')
_INCLUDE_WITH_OPERATOR = re.compile(r'include[ \t\n\v\f\r"]\s*(=>|~>|->)')
_BYTE_ORDER_MARK = b"\xef\xbb\xbf"


@dataclass(frozen=True)
class Hint:
    name: str
    file: str
    line: int | None
    message: str

    def location(self) -> str:
        where = display_path(self.file)
        return f"{where}:{self.line}" if self.line is not None else where


def _first_operator(statement: str) -> int:
    found = _OPERATOR.search(statement)
    return found.start() if found else -1


def statement_hints(rules: Sequence[query.LocatedRewrite]) -> list[Hint]:
    """A later operator in a rule: on a later line, probably a missing ";"; on the same line,
    a rewrite that holds an operator."""
    hints = []
    for rule in rules:
        statement, source = rule.source.statement, rule.source
        operator_at = _first_operator(statement)
        later = _OPERATOR.search(statement, operator_at + 2) if operator_at >= 0 else None
        if later is None:
            continue
        if "\n" in statement[operator_at:later.start()]:
            line = source.line + statement.count("\n", 0, later.start())
            hints.append(Hint("missing-semicolon", source.file, source.line,
                              f"the statement runs on to line {line}, which holds another '{later.group()}': "
                              "probably a missing ';' (the rule's rewrite spans both lines)"))
        else:
            hints.append(Hint("operator-in-rewrite", source.file, source.line,
                              f"the rewrite side {rule.definition.rewrite!r} holds the operator "
                              f"'{later.group()}': only the first operator of a statement counts"))
    return hints


def _statements(text: str) -> Iterable[tuple[int, str]]:
    """(line, trimmed statement) of comment-free text, as the loader cuts it."""
    without_comments = "\n".join(line.split("#", 1)[0] for line in text.split("\n"))
    line = 1
    for piece in without_comments.split(";"):
        stripped = piece.lstrip(" \t\n\v\f\r")
        if stripped.strip(" \t\n\v\f\r"):
            yield line + piece.count("\n", 0, len(piece) - len(stripped)), stripped.rstrip(" \t\n\v\f\r")
        line += piece.count("\n")


def file_hints(path: str, content: bytes) -> list[Hint]:
    """Checks of a file's own text: a byte-order mark, a "#" that cuts a word, an include
    statement that runs on into a rule, and one that reads like a rule for the word "include"."""
    hints = []
    if content.startswith(_BYTE_ORDER_MARK):
        hints.append(Hint("byte-order-mark", path, 1,
                          "the file starts with a UTF-8 byte-order mark, which the loader keeps as part of the "
                          "first statement; save the file without it"))
    text = content.decode("utf-8", "replace")
    lines = text.split("\n")
    for number, line in enumerate(lines, start=1):
        at = line.find("#")
        if at > 0 and (line[at - 1].isalnum() or line[at - 1] == "_"):
            word = re.findall(r"\w+$", line[:at])[0]
            hints.append(Hint("comment-cuts-word", path, number,
                              f"'#' right after '{word}' starts a comment that drops the rest of the line "
                              f"(a rule such as '{word}#' cannot be written)"))
    for number, statement in _statements(text):
        hints += _semicolon_in_comment(path, lines, number, statement)
        if _INCLUDE.match(statement) and "\n" in statement and _OPERATOR.search(statement.split("\n", 1)[1]):
            hints.append(Hint("missing-semicolon", path, number,
                              "the include statement runs on to a later line that holds a rule: probably a "
                              "missing ';' (the path takes in that line)"))
        if _INCLUDE_WITH_OPERATOR.match(statement):
            hints.append(Hint("include-as-rule", path, number,
                              f"{statement!r} is read as an include statement, not as a rule for the word "
                              "'include'; write 'include=>' without a space for the rule"))
    return hints


def _semicolon_in_comment(path: str, lines: Sequence[str], number: int, statement: str) -> list[Hint]:
    """A statement line whose comment holds the ';' that was meant to end it (``c# => csharp;``):
    the statement goes on, and a later line with an operator joins it. A comment after a
    complete statement is after its ';' and belongs to no statement."""
    pieces = statement.split("\n")
    for offset, piece in enumerate(pieces[:-1]):
        comment = lines[number + offset - 1].partition("#")[2]
        if not piece.strip() or ";" not in comment:
            continue
        joined = next((number + later for later in range(offset + 1, len(pieces))
                       if _OPERATOR.search(pieces[later])), None)
        if joined is None:
            continue
        rule = " ".join(part.strip() for part in pieces if part.strip())
        return [Hint("semicolon-in-comment", path, number + offset,
                     f"the ';' on this line is inside the comment that '#' starts, so the statement does not "
                     f"end here: line {joined} joined it, and {rule!r} is read as one rule")]
    return []


def analysis_hints(rules: Sequence[query.LocatedRewrite], validation: query.RewriteValidationResult,
                   analyzer: query.QueryAnalyzer) -> list[Hint]:
    """Checks on analyzed rules that the validator's passes cannot see."""
    # The property hands out a new list on every access: take it once.
    rewrites = validation.rewrites
    return (_unreachable_alternatives(rules, rewrites, analyzer)
            + _cycles_through_conflicts(rules, rewrites)
            + _spellings_that_collapse(rules, rewrites))


def _at(rules: Sequence[query.LocatedRewrite], index: int) -> str:
    source = rules[index].source
    return f"{display_path(source.file)}:{source.line}"


def _active(checked: query.ValidatedRewrite) -> bool:
    return bool(checked.analyzed_match_terms) and bool(checked.analyzed_rewrite_terms)


def _unreachable_alternatives(rules: Sequence[query.LocatedRewrite], rewrites: Sequence[query.ValidatedRewrite],
                              analyzer: query.QueryAnalyzer) -> list[Hint]:
    # Alternatives are looked up on a clause's terms after canonical rewriting, so a match that
    # canonical rules rewrite away is never looked up.
    first_canonical: dict[tuple[str, ...], int] = {}
    for checked in rewrites:
        if (checked.definition.kind == query.CANONICAL and _active(checked)
                and checked.analyzed_rewrite_terms != checked.analyzed_match_terms):
            first_canonical.setdefault(tuple(checked.analyzed_match_terms), checked.rule_index)
    hints = []
    for checked in rewrites:
        if checked.definition.kind == query.CANONICAL or not _active(checked):
            continue
        match = checked.analyzed_match_terms
        # A clause whose text is the rule's match text has the rule's match terms as its
        # analyzed terms; what canonical rewriting leaves of them is what alternatives meet.
        clause = query.ParsedQuery(clauses=[query.ParsedClause(text=checked.definition.match)])
        if analyzer.analyze(clause).clauses[0].terms == match:
            continue
        first = first_canonical[tuple(match)]
        source = rules[checked.rule_index].source
        hints.append(Hint("alternative-never-fires", source.file, source.line,
                          f"this alternative never fires: canonical rule {first} ({_at(rules, first)}) rewrites "
                          f"its match '{' '.join(match)}' before alternatives are looked up"))
    return hints


def _cycles_through_conflicts(rules: Sequence[query.LocatedRewrite],
                              rewrites: Sequence[query.ValidatedRewrite]) -> list[Hint]:
    # The validator leaves groups with conflicting targets out of its cycle search, but at query
    # time the first rule of such a group still fires, so a ring through it still loops.
    firing: dict[tuple[str, ...], int] = {}
    targets: dict[tuple[str, ...], set[tuple[str, ...]]] = {}
    for checked in rewrites:
        match, rewrite = tuple(checked.analyzed_match_terms), tuple(checked.analyzed_rewrite_terms)
        if checked.definition.kind != query.CANONICAL or not _active(checked) or match == rewrite:
            continue
        firing.setdefault(match, checked.rule_index)
        targets.setdefault(match, set()).add(rewrite)

    def successor(node: tuple[str, ...]) -> tuple[str, ...] | None:
        target = tuple(rewrites[firing[node]].analyzed_rewrite_terms)
        return target if target in firing else None

    hints = []
    finished: set[tuple[str, ...]] = set()
    for start in firing:
        path: list[tuple[str, ...]] = []
        node: tuple[str, ...] | None = start
        while node is not None and node not in finished and node not in path:
            path.append(node)
            node = successor(node)
        if node is not None and node in path:
            ring = path[path.index(node):]
            if any(len(targets[member]) > 1 for member in ring):
                indices = sorted(firing[member] for member in ring)
                first = rules[indices[0]].source
                hints.append(Hint("cycle-through-conflict", first.file, first.line,
                                  f"canonical rules {', '.join(map(str, indices))} "
                                  f"({', '.join(_at(rules, i) for i in indices)}) form a cycle through rules with "
                                  "conflicting targets, which the validator does not report; queries still "
                                  "rewrite around it"))
        finished.update(path)
    return hints


def _spelling(text: str) -> str:
    return " ".join(text.lower().split())


def _spellings_that_collapse(rules: Sequence[query.LocatedRewrite],
                             rewrites: Sequence[query.ValidatedRewrite]) -> list[Hint]:
    # Symbols such as "+" or "#" are dropped by analysis, so "c++" and "c" become the same match.
    groups: dict[tuple[str, ...], dict[str, int]] = {}
    for checked in rewrites:
        if checked.analyzed_match_terms:
            spellings = groups.setdefault(tuple(checked.analyzed_match_terms), {})
            spellings.setdefault(_spelling(checked.definition.match), checked.rule_index)
    hints = []
    for match, spellings in groups.items():
        if len(spellings) < 2 or all(re.fullmatch(r"[\w\s]*", spelling) for spelling in spellings):
            continue
        indices = sorted(spellings.values())
        listed = ", ".join(f"{rules[i].definition.match!r} ({_at(rules, i)})" for i in indices)
        first = rules[indices[0]].source
        hints.append(Hint("same-analyzed-match", first.file, first.line,
                          f"the different spellings {listed} all analyze to the match '{' '.join(match)}'"))
    return hints
