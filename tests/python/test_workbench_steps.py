"""The workbench's step view: built from the analyzer with later steps switched off, so its last
step must be exactly what the analyzer gives, whatever the options."""

import itertools

from korvanta.options import ANALYZER_OPTIONS
from korvanta.settings import AnalyzerSettings
from korvanta.workbench.steps import STEPS, analysis_steps

TEXTS = ["The inn's owners were running the TV", "Café naïve RÉSUMÉS, don't; the the a", "",
         "日本語 and 東京's hotels"]
SWITCHES = [spec.name for spec in ANALYZER_OPTIONS if spec.type == "boolean"]
BARE = AnalyzerSettings(**dict.fromkeys(SWITCHES, False)).build()


def token_view(tokens):
    return [(t.text, t.start_offset, t.end_offset, t.position, t.position_increment, t.keyword) for t in tokens]


def row_view(rows):
    return [(r.term, r.start, r.end, r.position, r.increment, r.keyword) for r in rows]


def test_the_last_step_is_the_analyzer_and_every_option_is_a_step():
    for values, text in itertools.product(itertools.product([False, True], repeat=len(SWITCHES)), TEXTS):
        settings = AnalyzerSettings(**dict(zip(SWITCHES, values)), stem_exclusion_set={"running"},
                                    stop_words={"owners"})
        analyzer = settings.build()
        steps = analysis_steps(settings, text)
        assert [step.name for step in steps] == ["tokenizer"] + [name for name, _, _ in STEPS]
        assert row_view(steps[-1].rows) == token_view(analyzer.analyze(text)), (values, text)
        # Every step switched off leaves the tokenizer alone: no option escapes the step list.
        assert row_view(steps[0].rows) == token_view(BARE.analyze(text)), (values, text)


def test_marks_say_what_each_step_changed():
    steps = {step.name: step for step in analysis_steps(AnalyzerSettings(), "The inn's owners were running the TV")}
    assert [(r.term, r.mark, r.before) for r in steps["possessive"].rows if r.mark] == [("inn", "changed", "inn's")]
    assert steps["stop words"].removed == ["the", "the"]
    assert [(r.term, r.mark) for r in steps["stop words"].rows][-1] == ("tv", "gap")
    assert not steps["folding"].active and not steps["folding"].changed
