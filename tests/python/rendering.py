"""Short text forms of results, so that a test case is one line."""


def render_tokens(tokens):
    """One line per token list: "text[start,end)+inc@pos", with a trailing "!" on keywords."""
    return " ".join(
        f"{t.text}[{t.start_offset},{t.end_offset})+{t.position_increment}@{t.position}"
        + ("!" if t.keyword else "")
        for t in tokens
    )


def render_clause(clause):
    """An analyzed clause as "OCCUR text -> terms | KIND alt terms | ..."."""
    quoted = f'"{clause.text}"' if clause.quoted else clause.text
    parts = [f"{clause.occur.name} {quoted} -> {' '.join(clause.terms)}"]
    parts += [f"{alt.kind.name} {' '.join(alt.terms)}" for alt in clause.alternatives]
    return " | ".join(parts)
