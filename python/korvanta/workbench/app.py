"""The workbench's pages. Every page is a GET form whose whole state is in the URL, so that a
link shows the same page to whoever opens it. The pages pick rule files, the index and the
query and judgement files among those the server was started with; none takes a path.

Bad input (text, options, rule files that do not load) is shown on the page as a message,
never as a traceback.
"""

from __future__ import annotations

import dataclasses
import hashlib
import html
import threading
from collections.abc import Callable
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any
from urllib.parse import urlencode

import jinja2
from _korvanta import query
from markupsafe import Markup
from starlette.applications import Starlette
from starlette.middleware import Middleware
from starlette.middleware.trustedhost import TrustedHostMiddleware
from starlette.requests import Request
from starlette.responses import HTMLResponse, JSONResponse, Response
from starlette.routing import Route

from korvanta.cli.output import display_path
from korvanta.cli.rule_sets import LoadFailure, rule_location
from korvanta.cli.rules_check import check_rule_set
from korvanta.evaluation import measures
from korvanta.evaluation.backend import BackendError, Index
from korvanta.evaluation.compare import CHANGED, SAME_EXPRESSION, Report, compare
from korvanta.evaluation.inputs import InputError, by_query_id, parse_judgements, parse_queries, read_text
from korvanta.options import ANALYZER_OPTIONS
from korvanta.rule_files import load_rule_file
from korvanta.settings import AnalyzerSettings
from korvanta.workbench.plot import metric_plot
from korvanta.workbench.steps import analysis_steps

PAGES = [("/", "Analysis"), ("/query", "Query"), ("/search", "Search"), ("/eval", "Evaluation")]
MAX_TEXT = 100_000  # characters of text a page analyzes
MAX_HITS = 1000
MAX_JOBS = 8  # evaluation reports kept at once


class PageError(Exception):
    """Input a page cannot use: the message is shown on the page."""


@dataclass
class Job:
    """An evaluation running on a thread of its own, and how far it got."""

    done: int = 0
    total: int = 0
    finished: bool = False
    report: Report | None = None
    error: str | None = None


@dataclass
class Workbench:
    """What the server was given; the only files it reads."""

    database: str | None = None
    rules: list[str] = field(default_factory=list)
    queries: str | None = None
    judgements: str | None = None
    jobs: dict[str, Job] = field(default_factory=dict)
    lock: threading.Lock = field(default_factory=threading.Lock)

    def check(self) -> None:
        """Refuses at start what no page could use: an index that does not open."""
        if self.database is not None:
            try:
                Index(self.database).close()
            except BackendError as error:
                raise PageError(str(error)) from None

    def rule_choices(self, none: bool = True) -> list[tuple[str, str]]:
        choices = [("", "no rules")] if none else []
        return choices + [(str(number), display_path(path)) for number, path in enumerate(self.rules)]

    def rule_file(self, value: str) -> str | None:
        """The rule file a page picked by its number, or None for no rules."""
        if value == "":
            return None
        if not value.isdigit() or int(value) >= len(self.rules):
            raise PageError(f"no rule file number {value!r}: the server was given {len(self.rules)}")
        return self.rules[int(value)]

    def default_settings(self) -> AnalyzerSettings:
        if self.database is None:
            return AnalyzerSettings()
        with Index(self.database) as index:
            return index.settings


def _loader_message(error: Exception) -> str:
    if isinstance(error, (query.InvalidRewriteError, query.RewriteFileError)):
        return LoadFailure.of(error).line()
    return str(error)


# Errors of input rather than of the workbench: shown as they are.
INPUT_ERRORS = (PageError, InputError, BackendError, query.InvalidRewriteError, query.RewriteFileError, ValueError,
                OSError)


def settings_from(params: Any, defaults: AnalyzerSettings) -> AnalyzerSettings:
    """The analyzer settings of a page's options. A form that was sent ("o" is set) says every
    boolean: an unchecked box is off. Without it, absent options keep their defaults."""
    sent = params.get("o") == "1"
    values: dict[str, Any] = {}
    for spec in ANALYZER_OPTIONS:
        if spec.type == "boolean":
            if sent:
                values[spec.name] = params.get(spec.name) == "1"
            elif spec.name in params:
                values[spec.name] = spec.parse(params[spec.name])
        elif spec.name in params:
            try:
                values[spec.name] = spec.parse(params[spec.name])
            except ValueError as error:
                raise PageError(f"option {spec.name}: {error}") from None
    return dataclasses.replace(defaults, **values)


def option_controls(settings: AnalyzerSettings) -> list[dict[str, Any]]:
    controls = []
    for spec in ANALYZER_OPTIONS:
        value = getattr(settings, spec.name)
        controls.append({"name": spec.name, "type": spec.type,
                         "value": ",".join(sorted(value)) if spec.type == "word_set" else value})
    return controls


def settings_query(settings: AnalyzerSettings) -> dict[str, str]:
    query_params = {"o": "1"}
    for spec in ANALYZER_OPTIONS:
        value = getattr(settings, spec.name)
        if spec.type == "boolean":
            if value:
                query_params[spec.name] = "1"
        else:
            query_params[spec.name] = ",".join(sorted(value))
    return query_params


def _text(params: Any, name: str) -> str:
    text = str(params.get(name, ""))
    if len(text) > MAX_TEXT:
        raise PageError(f"the {name} is longer than {MAX_TEXT} characters")
    return text


def query_analyzer(settings: AnalyzerSettings, rules: str | None) -> tuple[query.QueryAnalyzer,
                                                                           list[query.LocatedRewrite]]:
    located = load_rule_file(rules) if rules else []
    options = query.QueryAnalysisOptions([rule.definition for rule in located])
    return query.QueryAnalyzer(settings.build(), options), located


def query_terms(explanation: query.QueryExplanation) -> list[str]:
    """Every term the query looks for: its clauses' terms and their alternatives'."""
    terms: list[str] = []
    for clause in explanation.query.clauses:
        if clause.occur == query.MUST_NOT:
            continue
        terms += clause.terms
        for alternative in clause.alternatives:
            terms += alternative.terms
    return list(dict.fromkeys(terms))


LOOPBACK = ("127.0.0.1", "localhost", "::1")


def create_app(workbench: Workbench, host: str = "127.0.0.1") -> Starlette:
    """The application. Served on a loopback address, it answers only requests that name such
    a host, so that a web page elsewhere cannot reach it through a name of its own that
    resolves to this machine (DNS rebinding)."""
    templates = jinja2.Environment(loader=jinja2.FileSystemLoader(Path(__file__).with_name("templates")),
                                   autoescape=True, undefined=jinja2.StrictUndefined)

    def page(request: Request, template: str, title: str, errors: list[str], **values: Any) -> HTMLResponse:
        where = f"index: {Path(workbench.database).name}" if workbench.database else "no index"
        body = templates.get_template(template).render(title=title, pages=PAGES, errors=errors, where=where,
                                                       **values)
        # A page that could not do what it was asked says so in its status too.
        return HTMLResponse(body, status_code=400 if errors else 200)

    def guarded(build: Callable[[Request, list[str]], dict[str, Any]], template: str, title: str,
                empty: Callable[[Request], dict[str, Any]]) -> Callable[[Request], Response]:
        def endpoint(request: Request) -> Response:
            errors: list[str] = []
            try:
                values = build(request, errors)
            except INPUT_ERRORS as error:
                errors.append(_loader_message(error))
                values = empty(request)
            except Exception as error:  # a fault of the workbench itself: still a message, not a traceback
                errors.append(f"internal error: {type(error).__name__}: {error}")
                values = empty(request)
            return page(request, template, title, errors, **values)
        return endpoint

    # --- Analysis -------------------------------------------------------------------------

    def analysis_form(request: Request) -> dict[str, Any]:
        params = request.query_params
        try:
            settings = settings_from(params, workbench.default_settings())
        except INPUT_ERRORS:
            settings = workbench.default_settings()
        return {"text": params.get("text", ""), "query_text": params.get("query", ""),
                "rules": params.get("rules", ""), "rule_choices": workbench.rule_choices(),
                "options": option_controls(settings), "share": str(request.url), "steps": None,
                "query_steps": None, "index_terms": [], "query_terms": [], "query_terms_shown": [],
                "query_analysis": False}

    def analysis(request: Request, errors: list[str]) -> dict[str, Any]:
        params = request.query_params
        values = analysis_form(request)
        settings = settings_from(params, workbench.default_settings())
        text, query_text = _text(params, "text"), _text(params, "query")
        rules = workbench.rule_file(params.get("rules", ""))
        state = {"text": text, "query": query_text, "rules": params.get("rules", ""), **settings_query(settings)}
        values["share"] = "/?" + urlencode(state)
        if not text and not query_text:
            return values
        values["steps"] = analysis_steps(settings, text)
        values["index_terms"] = [row.term for row in values["steps"][-1].rows]
        if query_text:
            analyzer, _ = query_analyzer(settings, rules)
            shown = query_terms(analyzer.explain(query_text))
            values["query_steps"] = analysis_steps(settings, query_text)
            values["query_terms_shown"] = shown
            values["query_terms"] = set(shown)
            values["query_analysis"] = rules is not None
        return values

    # --- Query ----------------------------------------------------------------------------

    def query_form(request: Request) -> dict[str, Any]:
        params = request.query_params
        return {"q": params.get("q", ""), "rules": params.get("rules", ""), "rule_choices": workbench.rule_choices(),
                "clauses": None, "check": None}

    def query_page(request: Request, errors: list[str]) -> dict[str, Any]:
        values = query_form(request)
        text = _text(request.query_params, "q")
        rules = workbench.rule_file(values["rules"])
        settings = workbench.default_settings()
        analyzer, located = query_analyzer(settings, rules)
        if text:
            explanation = analyzer.explain(text)
            clauses = []
            for clause, why in zip(explanation.query.clauses, explanation.clauses):
                fired = [{"location": rule_location(located[i]), "role": "canonical",
                          "text": located[i].source.statement} for i in why.canonical_rules]
                fired += [{"location": rule_location(located[i]), "role": f"alternative {n + 1}",
                           "text": located[i].source.statement} for n, i in enumerate(why.alternative_rules)]
                clauses.append({"occur": clause.occur.name, "text": clause.text, "quoted": clause.quoted,
                                "terms": clause.terms, "analyzed": why.analyzed_terms,
                                "alternatives": [{"kind": a.kind.name, "terms": a.terms} for a in clause.alternatives],
                                "rules": fired})
            values["clauses"] = clauses
        if rules is not None:
            report = check_rule_set([rules], settings.build(), True)
            values["check"] = {
                "rules": len(report.rules),
                "issues": [{"where": ", ".join(rule_location(report.rules[i]) for i in issue.rule_indices),
                            "severity": issue.severity.name.lower(), "code": issue.code.name,
                            "message": issue.message} for issue in report.issues],
                "hints": [{"where": hint.location(), "name": hint.name, "message": hint.message}
                          for hint in report.hints]}
        return values

    # --- Search ---------------------------------------------------------------------------

    def search_form(request: Request) -> dict[str, Any]:
        params = request.query_params
        return {"q": params.get("q", ""), "rules": params.get("rules", ""), "rule_choices": workbench.rule_choices(),
                "limit": params.get("limit", "10"), "result": None}

    def search_page(request: Request, errors: list[str]) -> dict[str, Any]:
        values = search_form(request)
        if workbench.database is None:
            raise PageError("no index: start the workbench with one (korvanta serve DB)")
        text = _text(request.query_params, "q")
        limit_text = values["limit"]
        if not limit_text.isdigit() or not 1 <= int(limit_text) <= MAX_HITS:
            raise PageError(f"the number of hits must be a whole number from 1 to {MAX_HITS}, not {limit_text!r}")
        rules = workbench.rule_file(values["rules"])
        if text:
            with Index(workbench.database) as index:
                result = index.search(text, rules, int(limit_text))
            for hit in result["hits"]:
                hit["snippet"] = Markup(_highlighted(hit["snippet"]))
                for match in hit["matched"]:
                    if match["rule"]:
                        file, _, line = match["rule"].rpartition(":")
                        match["rule"] = f"{display_path(file)}:{line}"
            values["result"] = result
        return values

    # --- Evaluation -----------------------------------------------------------------------

    def eval_form(request: Request) -> dict[str, Any]:
        params = request.query_params
        k = params.get("k", "10")
        names = measures.measure_names(int(k) if k.isdigit() and int(k) > 0 else 10)
        return {"old": params.get("old", "0"), "new": params.get("new", "1" if len(workbench.rules) > 1 else "0"),
                "rule_choices": workbench.rule_choices(none=False), "k": k,
                "metric": params.get("metric", names[0]), "metric_names": names,
                "queries": params.get("queries", ""), "judgements": params.get("judgements", ""),
                "queries_placeholder": f"(from {display_path(workbench.queries)})" if workbench.queries else "",
                "judgements_placeholder": (f"(from {display_path(workbench.judgements)})"
                                           if workbench.judgements else ""),
                "running": False, "report": None, "plot": "", "detail": None, "query_string": request.url.query}

    def eval_inputs(request: Request) -> tuple[str, str, str, Any, Any, int]:
        params = request.query_params
        if workbench.database is None:
            raise PageError("no index: start the workbench with one (korvanta serve DB)")
        if not workbench.rules:
            raise PageError("no rule files: start the workbench with two (--rules OLD --rules NEW)")
        old, new = workbench.rule_file(params.get("old", "")), workbench.rule_file(params.get("new", ""))
        k_text = params.get("k", "10")
        if not k_text.isdigit() or not 1 <= int(k_text) <= MAX_HITS:
            raise PageError(f"k must be a whole number from 1 to {MAX_HITS}, not {k_text!r}")
        queries_text, queries_name = params.get("queries", ""), "queries"
        if not queries_text.strip():
            if workbench.queries is None:
                raise PageError("no queries: paste some, or start the workbench with --queries FILE")
            queries_text, queries_name = read_text(workbench.queries), display_path(workbench.queries)
        judgements_text, judgements_name = params.get("judgements", ""), "judgements"
        if not judgements_text.strip() and workbench.judgements is not None:
            judgements_text, judgements_name = read_text(workbench.judgements), display_path(workbench.judgements)
        queries = parse_queries(queries_text, queries_name)
        judgements = parse_judgements(judgements_text, judgements_name)
        judgements = by_query_id(judgements, queries)
        assert old is not None and new is not None
        key = hashlib.sha256(repr((old, new, int(k_text), queries_text, judgements_text)).encode()).hexdigest()
        return key, old, new, queries, judgements, int(k_text)

    def start(key: str, old: str, new: str, queries: Any, judgements: Any, k: int) -> Job:
        with workbench.lock:
            job = workbench.jobs.get(key)
            if job is not None:
                return job
            # The latest few reports are kept for their links; older ones are dropped.
            for stale in list(workbench.jobs)[:-MAX_JOBS + 1] if len(workbench.jobs) >= MAX_JOBS else []:
                if workbench.jobs[stale].finished:
                    del workbench.jobs[stale]
            job = workbench.jobs[key] = Job(total=len(queries))

        def work() -> None:
            def progress(done: int, total: int) -> None:
                job.done, job.total = done, total
            try:
                with Index(workbench.database or "") as index:
                    job.report = compare(index, old, new, queries, judgements, k, progress)
            except INPUT_ERRORS as error:
                job.error = _loader_message(error)
            except Exception as error:  # a fault of the workbench itself: still a message
                job.error = f"internal error: {type(error).__name__}: {error}"
            job.finished = True

        threading.Thread(target=work, daemon=True).start()
        return job

    def eval_page(request: Request, errors: list[str]) -> dict[str, Any]:
        values = eval_form(request)
        if request.query_params.get("run") != "1":
            return values
        job = start(*eval_inputs(request))
        if not job.finished:
            values["running"] = True
            return values
        if job.error is not None:
            with workbench.lock:  # a later run (after the file is fixed) tries again
                workbench.jobs = {key: other for key, other in workbench.jobs.items() if other is not job}
            raise PageError(job.error)
        assert job.report is not None
        if values["metric"] not in job.report.measures:
            raise PageError(f"unknown measure {values['metric']!r}")
        values["report"] = report_view(job.report)
        values["plot"] = metric_plot(job.report, values["metric"])
        chosen = request.query_params.get("query")
        if chosen is not None:
            values["detail"] = query_detail(job.report, chosen)
        base = {name: value for name, value in request.query_params.items() if name != "query"}
        for row in values["report"]["rows"]:
            row["link"] = "/eval?" + urlencode({**base, "query": row["id"]}) + "#detail"
        return values

    def eval_progress(request: Request) -> Response:
        try:
            job = start(*eval_inputs(request))
        except INPUT_ERRORS as error:
            return JSONResponse({"finished": True, "error": _loader_message(error)})
        return JSONResponse({"done": job.done, "total": job.total, "finished": job.finished, "error": job.error})

    routes = [
        Route("/", guarded(analysis, "analysis.html", "Analysis", analysis_form)),
        Route("/query", guarded(query_page, "query.html", "Query", query_form)),
        Route("/search", guarded(search_page, "search.html", "Search", search_form)),
        Route("/eval", guarded(eval_page, "eval.html", "Evaluation", eval_form)),
        Route("/eval/progress", eval_progress),
    ]
    allowed = ["127.0.0.1", "localhost", "[::1]", "::1"] if host in LOOPBACK else ["*"]
    return Starlette(routes=routes, middleware=[Middleware(TrustedHostMiddleware, allowed_hosts=allowed)])


def _highlighted(snippet: str) -> str:
    # The snippet is escaped first; only the marks the backend put around matched terms
    # become elements.
    return html.escape(snippet).replace("\ue000", "<mark>").replace("\ue001", "</mark>")


def _number(value: float) -> str:
    return f"{value:.4f}"


def _direction(delta: float) -> str:
    return "up" if delta > 5e-5 else "down" if delta < -5e-5 else ""


def query_detail(report: Report, qid: str) -> dict[str, Any]:
    """One query's two ranked lists side by side: each document's rank on both sides, its grade
    where judged, and how it moved."""
    result = next((r for r in report.queries if r.id == qid), None)
    if result is None:
        raise PageError(f"no query {qid!r} in this evaluation")
    old_rank = {doc: rank for rank, doc in enumerate(result.before.ids, start=1)}
    new_rank = {doc: rank for rank, doc in enumerate(result.after.ids, start=1)}

    def movement(before: int | None, after: int | None) -> tuple[str, str]:
        # The move as text and its direction, as the new list sees it.
        if before is None:
            return "new", "up"
        if after is None:
            return "dropped", "down"
        if before == after:
            return "", ""
        return f"{before} → {after}", "up" if after < before else "down"

    def rows(ids: list[str], rank_of: Callable[[str, int], tuple[int | None, int | None]]) -> list[dict[str, Any]]:
        listed = []
        for rank, doc in enumerate(ids, start=1):
            move, direction = movement(*rank_of(doc, rank))
            listed.append({"rank": rank, "id": doc, "grade": result.grades.get(doc), "move": move,
                           "direction": direction})
        return listed

    return {"id": result.id, "text": result.text, "status": result.status,
            "expression_old": result.before.expression, "expression_new": result.after.expression,
            "old": rows(result.before.ids, lambda doc, rank: (rank, new_rank.get(doc))),
            "new": rows(result.after.ids, lambda doc, rank: (old_rank.get(doc), rank))}


def report_view(report: Report) -> dict[str, Any]:
    """The report as the evaluation page's tables show it."""
    rows = []
    for result in report.queries:
        metrics = []
        for name in report.measures:
            if result.judged:
                delta = result.delta(name)
                metrics.append({"old": _number(result.metrics_before[name]), "new": _number(result.metrics_after[name]),
                                "delta": f"{delta:+.4f}", "delta_value": delta, "direction": _direction(delta)})
            else:
                metrics.append({"old": "-", "new": "-", "delta": "-", "delta_value": "", "direction": ""})
        rows.append({"id": result.id, "status": result.status, "metrics": metrics, "total_old": result.before.total,
                     "total_new": result.after.total, "overlap": f"{result.overlap:.2f}", "rbo": f"{result.rbo:.2f}",
                     "moved": len(result.moved), "rules": result.rules})
    means = [{"name": name, "old": _number(report.mean_before[name]), "new": _number(report.mean_after[name]),
              "delta": f"{report.mean_delta(name):+.4f}", "direction": _direction(report.mean_delta(name))}
             for name in report.measures]
    summary = (f"{report.count(CHANGED)} of {len(report.queries)} queries changed; {report.count(SAME_EXPRESSION)} "
               f"more analyze differently but send the same expression (not counted); zero-result queries "
               f"{report.zero_results('before')} → {report.zero_results('after')}; total matches "
               f"{sum(r.before.total for r in report.queries)} → {sum(r.after.total for r in report.queries)}")
    issues = [f"{', '.join(rule_location(report.new_rules[i]) for i in issue.rule_indices)}: "
              f"{issue.severity.name.lower()}: {issue.code.name}: {issue.message}" for issue in report.issues]
    hints = [f"{hint.location()}: hint: {hint.name}: {hint.message}" for hint in report.hints]
    return {"judged": len(report.judged()), "measures": report.measures, "means": means, "rows": rows,
            "summary": summary, "changes": report.rule_changes, "issues": issues, "hints": hints}
