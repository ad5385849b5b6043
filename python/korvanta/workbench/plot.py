"""The evaluation page's plot: one measure per judged query, old and new, as inline SVG."""

from __future__ import annotations

import html

from korvanta.evaluation.compare import Report

WIDTH, HEIGHT, MARGIN = 760, 220, 40
OLD_COLOUR, NEW_COLOUR = "#8a8a8a", "#1f6feb"


def metric_plot(report: Report, name: str) -> str:
    """A dot per judged query and side (grey old, blue new) joined by a line where it moved,
    queries in the report's order along the x axis, the measure (0 to 1) up the y axis."""
    judged = report.judged()
    if not judged:
        return '<p class="muted" id="plot">no judged queries to plot</p>'
    step = (WIDTH - 2 * MARGIN) / max(1, len(judged) - 1) if len(judged) > 1 else 0
    parts = [f'<svg id="plot" xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT + 40}" '
             f'role="img" aria-label="{html.escape(name)} per query, old and new">',
             f'<line x1="{MARGIN}" y1="{HEIGHT - MARGIN // 2}" x2="{WIDTH - MARGIN}" y2="{HEIGHT - MARGIN // 2}" '
             f'stroke="#ccc"/>']

    def y(value: float) -> float:
        return HEIGHT - MARGIN // 2 - value * (HEIGHT - MARGIN)

    for tick in (0.0, 0.5, 1.0):
        parts.append(f'<text x="4" y="{y(tick) + 4:.1f}" font-size="11">{tick:.1f}</text>')
    for number, result in enumerate(judged):
        x = MARGIN + number * step if len(judged) > 1 else WIDTH / 2
        old, new = result.metrics_before[name], result.metrics_after[name]
        label = html.escape(f"{result.id}: {old:.4f} → {new:.4f}")
        if old != new:
            colour = "#1a7f37" if new > old else "#c33"
            parts.append(f'<line x1="{x:.1f}" y1="{y(old):.1f}" x2="{x:.1f}" y2="{y(new):.1f}" stroke="{colour}"/>')
        short = result.id if len(result.id) <= 14 else result.id[:13] + "…"
        parts.append(f'<text x="{x:.1f}" y="{HEIGHT - MARGIN // 2 + 14}" font-size="10" text-anchor="middle">'
                     f'{html.escape(short)}</text>')
        parts.append(f'<circle class="old" cx="{x:.1f}" cy="{y(old):.1f}" r="4" fill="{OLD_COLOUR}">'
                     f'<title>{label}</title></circle>')
        parts.append(f'<circle class="new" cx="{x:.1f}" cy="{y(new):.1f}" r="3" fill="{NEW_COLOUR}">'
                     f'<title>{label}</title></circle>')
    parts.append(f'<text x="{MARGIN}" y="{HEIGHT + 32}" font-size="12"><tspan fill="{OLD_COLOUR}">● old</tspan> '
                 f'<tspan fill="{NEW_COLOUR}">● new</tspan> — {html.escape(name)} of each judged query</text>')
    parts.append("</svg>")
    return "".join(parts)
