"""Every page of the workbench in a real browser: text typed, controls clicked, the rendered
tables and marks read back, and a shared link reloaded to the same state."""

from __future__ import annotations

import json
from urllib.parse import quote

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.select import Select
from selenium.webdriver.support.ui import WebDriverWait

STEPS = ["tokenizer", "normalization", "possessive", "lowercase", "stop words", "keywords", "stemming", "folding"]


def css(browser, selector):
    return browser.find_elements(By.CSS_SELECTOR, selector)


def step_rows(browser, side, step):
    """(term cell text, row classes) of a step's table on one side."""
    rows = css(browser, f'#{side}-steps table[data-step="{step}"] tbody tr')
    return [(row.find_element(By.CSS_SELECTOR, "td.term").text, row.get_attribute("class").split()) for row in rows]


def analysis_state(browser):
    boxes = {box.get_attribute("name"): box.is_selected() for box in css(browser, "input[type=checkbox]")}
    tables = {step: step_rows(browser, "index", step) for step in STEPS}
    return (browser.find_element(By.ID, "text").get_attribute("value"),
            browser.find_element(By.ID, "query").get_attribute("value"),
            Select(browser.find_element(By.ID, "rules")).first_selected_option.text, boxes, tables,
            browser.find_element(By.ID, "query-terms").text)


def test_analysis_shows_each_step_and_a_shared_link_restores_it(server, browser, screenshot):
    browser.get(server + "/")
    # The first text field of the first page takes the text.
    first = css(browser, "textarea, input[type=text]")[0]
    assert first.get_attribute("id") == "text"
    first.send_keys("The inn's owners were running the TV")
    browser.find_element(By.ID, "query").send_keys("tv owner")
    Select(browser.find_element(By.ID, "rules")).select_by_visible_text("examples/corpus/after.rules")
    folding = browser.find_element(By.CSS_SELECTOR, "input[name=ascii_folding]")
    assert not folding.is_selected()
    folding.click()
    browser.find_element(By.ID, "analyze").click()
    WebDriverWait(browser, 10).until(expected_conditions.presence_of_element_located((By.ID, "index-steps")))

    assert [h.get_attribute("data-step") for h in css(browser, "#index-steps h4.step")] == STEPS
    tokens = step_rows(browser, "index", "tokenizer")
    assert [term for term, _ in tokens] == ["The", "inn's", "owners", "were", "running", "the", "TV"]
    # Each step marks what it changed; the stop filter's removals leave a visible gap.
    assert ("inn (was inn's)", ["changed"]) in step_rows(browser, "index", "possessive")
    assert ("the (was The)", ["changed"]) in step_rows(browser, "index", "lowercase")
    stopped = step_rows(browser, "index", "stop words")
    assert [term for term, _ in stopped] == ["inn", "owners", "were", "running", "tv"]
    assert "gap" in stopped[-1][1]  # "the" was removed before "tv"
    removed = browser.find_element(By.CSS_SELECTOR, "#index-steps h4[data-step='stop words'] + p").text
    assert removed.split() == ["removed:", "the", "the"]
    stemmed = step_rows(browser, "index", "stemming")
    assert ("owner (was owners)", ["changed"]) in stemmed and ("run (was running)", ["changed"]) in stemmed
    # The final terms that the query also looks for (with its rule's alternative) are marked.
    final = dict(step_rows(browser, "index", "folding"))
    assert "match" in final["tv"] and "match" in final["owner"] and "match" not in final["inn"]
    assert browser.find_element(By.ID, "query-terms").text.split() == ["tv", "televis", "owner"]
    screenshot("analysis")

    state = analysis_state(browser)
    assert state[3]["ascii_folding"] is True
    link = browser.find_element(By.ID, "share").get_attribute("href")
    browser.get(server + "/")
    browser.get(link)
    assert analysis_state(browser) == state


def test_query_page_names_the_rules_that_fired(server, browser, screenshot):
    browser.get(server + "/query")
    browser.find_element(By.ID, "q").send_keys('nyc "big apple" -tv')
    Select(browser.find_element(By.ID, "rules")).select_by_visible_text("examples/corpus/after.rules")
    browser.find_element(By.ID, "run").click()
    WebDriverWait(browser, 10).until(expected_conditions.presence_of_element_located((By.ID, "clauses")))
    rows = [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")] for row in css(browser, "#clauses tbody tr")]
    assert [row[1:3] for row in rows] == [["SHOULD", "nyc"], ["SHOULD", '"big apple"'], ["MUST_NOT", "tv"]]
    assert rows[0][4] == "EQUIVALENT: new york"
    assert rows[0][5] == "examples/corpus/after.rules:2 alternative 1: nyc => new york"
    assert rows[1][3] == "new york (analyzed: big appl)"
    assert rows[1][5] == "examples/corpus/after.rules:4 canonical: big apple -> new york"
    # The validator's issues and the hints for the rule set follow: this one has none.
    assert [heading.text for heading in css(browser, "h3")] == ["Clauses", "Rule set: 6 rules"]
    assert "No issues and no hints." in browser.find_element(By.TAG_NAME, "body").text
    screenshot("query")


def test_search_page_highlights_and_explains_hits(server, browser, screenshot):
    browser.get(server + "/search")
    browser.find_element(By.ID, "q").send_keys("laptop")
    Select(browser.find_element(By.ID, "rules")).select_by_visible_text("examples/corpus/after.rules")
    browser.find_element(By.ID, "run").click()
    WebDriverWait(browser, 10).until(expected_conditions.presence_of_element_located((By.ID, "expression")))
    assert browser.find_element(By.ID, "expression").text == '("=laptop" OR "=notebook" + "=comput")'
    hits = css(browser, "#hits tbody tr")
    assert [row.find_elements(By.TAG_NAME, "td")[1].text for row in hits] == [
        "examples/corpus/hotels.txt:13", "examples/corpus/reviews.txt:2"]
    assert [mark.text for mark in css(browser, "#hits td.snippet mark")] == ["laptop", "notebook computer"]
    why = hits[1].find_elements(By.TAG_NAME, "td")[4].text
    assert why == "clause 1 (laptop) by alternative 1 [notebook comput] from examples/corpus/after.rules:9"
    screenshot("search")


def test_evaluation_page_runs_with_progress_and_sorts(server, browser, screenshot):
    browser.get(server + "/eval")
    Select(browser.find_element(By.ID, "old")).select_by_visible_text("examples/corpus/before.rules")
    Select(browser.find_element(By.ID, "new")).select_by_visible_text("examples/corpus/after.rules")
    browser.find_element(By.ID, "evaluate").click()
    WebDriverWait(browser, 60).until(expected_conditions.presence_of_element_located((By.ID, "per-query")))
    rows = css(browser, "#per-query tbody tr")
    assert len(rows) == 7
    statuses = {row.find_elements(By.TAG_NAME, "td")[0].text: row.find_elements(By.TAG_NAME, "td")[1].text
                for row in rows}
    assert statuses["nyc"] == "unchanged" and statuses['"big apple"'] == "changed"
    # Five judged queries: a dot for each side.
    assert len(css(browser, "#plot circle.old")) == len(css(browser, "#plot circle.new")) == 5
    # Sorting by the nDCG difference puts the loss ("big apple") first when ascending.
    delta_heading = css(browser, "#per-query thead th")[4]
    assert delta_heading.text == "delta"
    delta_heading.click()  # descending
    delta_heading.click()  # ascending
    first = css(browser, "#per-query tbody tr")[0].find_elements(By.TAG_NAME, "td")
    assert first[0].text == '"big apple"' and float(first[4].text) < 0
    # A query's link shows its two lists side by side: the loss is the judged document it dropped.
    first[0].find_element(By.TAG_NAME, "a").click()
    WebDriverWait(browser, 30).until(expected_conditions.presence_of_element_located((By.ID, "detail-old")))
    old_list = [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")]
                for row in css(browser, "#detail-old tbody tr")]
    assert ["examples/corpus/hotels.txt:2", "2", "dropped"] in [row[1:] for row in old_list]
    assert all(row[3] != "dropped" for row in [[c.text for c in r.find_elements(By.TAG_NAME, "td")]
                                                for r in css(browser, "#detail-new tbody tr")])
    changes = [row.text for row in css(browser, "#rule-changes tbody tr")]
    assert changes[0].startswith("changed examples/corpus/before.rules:3 big apple => new york "
                                 "examples/corpus/after.rules:4 big apple -> new york")
    screenshot("evaluation")
    # The evaluation's link shows the same report, and its progress says it is done.
    link = browser.current_url
    browser.get(link)
    WebDriverWait(browser, 60).until(expected_conditions.presence_of_element_located((By.ID, "per-query")))
    assert len(css(browser, "#per-query tbody tr")) == 7
    # Another measure for the plot reuses the finished evaluation.
    Select(browser.find_element(By.ID, "metric")).select_by_visible_text("recall@10")
    shown = browser.find_element(By.ID, "plot")
    browser.find_element(By.ID, "evaluate").click()
    WebDriverWait(browser, 60).until(expected_conditions.staleness_of(shown))
    WebDriverWait(browser, 60).until(expected_conditions.presence_of_element_located((By.ID, "plot")))
    assert browser.find_element(By.ID, "plot").get_attribute("aria-label") == "recall@10 per query, old and new"
    assert "metric=recall%4010" in browser.current_url
    browser.get(link.replace("/eval?", "/eval/progress?"))
    progress = json.loads(browser.find_element(By.TAG_NAME, "body").text)
    assert progress == {"done": 7, "total": 7, "finished": True, "error": None}


@pytest.mark.parametrize("path, message", [
    ("/search?q=tv&limit=lots", "the number of hits must be a whole number from 1 to 1000, not 'lots'"),
    ("/query?q=tv&rules=7", "no rule file number '7': the server was given 2"),
    ("/?o=1&text=tv&stop_words=" + quote("a,b") + "&rules=x", "no rule file number 'x': the server was given 2"),
    ("/eval?old=0&new=1&run=1&judgements=" + quote("nyc,examples/corpus/hotels.txt:1,high\n"),
     "judgements:1: the grade must be a whole number, not 'high'"),
])
def test_bad_input_is_a_message_on_the_page(server, browser, path, message):
    browser.get(server + path)
    WebDriverWait(browser, 30).until(expected_conditions.presence_of_element_located((By.CSS_SELECTOR, ".error")))
    assert browser.find_element(By.CSS_SELECTOR, ".error").text == message
    assert "Traceback" not in browser.page_source
