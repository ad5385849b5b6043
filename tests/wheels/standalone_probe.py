"""Run inside a fresh virtual environment holding one repaired wheel, with the system's ICU
libraries made unloadable. Arguments: the system ICU files that were hidden.

Checks that those files really cannot be loaded, that the module imports and gives the
documented results for analysis (including ASCII folding, which needs ICU's data library),
term extraction, query rewriting and the command-line tool, and that every ICU library mapped into the process
comes from the wheel's own korvanta.libs directory. Prints one line per check; exits
non-zero on the first failure."""

import ctypes
import os
import subprocess
import sys


def check(label, actual, expected):
    if actual != expected:
        sys.exit(f"FAIL {label}: got {actual!r}, expected {expected!r}")
    print(f"ok   {label}: {actual!r}")


def check_system_icu_hidden(paths):
    if not paths:
        sys.exit("FAIL no system ICU files were given to hide")
    for path in paths:
        try:
            ctypes.CDLL(path)
        except OSError:
            continue
        sys.exit(f"FAIL system ICU file still loads: {path}")
    print(f"ok   {len(paths)} system ICU files cannot be loaded")


def mapped_icu_libraries():
    with open("/proc/self/maps", encoding="utf-8") as maps:
        paths = {line.split(None, 5)[5].strip() for line in maps if len(line.split(None, 5)) == 6}
    return sorted(path for path in paths if os.path.basename(path).startswith("libicu"))


def main():
    check_system_icu_hidden(sys.argv[1:])

    import _korvanta as kv
    import korvanta
    from _korvanta import query

    print(f"ok   imported {kv.__file__} under Python {sys.version.split()[0]}")
    # The pure-Python package came with the wheel and finds its distribution's version.
    check("korvanta package", (korvanta.EnglishAnalyzer is kv.EnglishAnalyzer, korvanta.__version__ == "0+unknown"),
          (True, False))
    analyzer = kv.EnglishAnalyzer()
    tokens = [(t.text, t.start_offset, t.end_offset, t.position) for t in analyzer.analyze("The Cats' toys")]
    check("analyze", tokens, [("cat", 4, 8, 1), ("toi", 10, 14, 2)])

    options = kv.EnglishAnalyzerOptions()
    options.ascii_folding = True
    options.stem_exclusion_set = {"news"}
    check("ascii folding", kv.EnglishAnalyzer(options).analyze_terms("Café news Straße"), ["cafe", "news", "strass"])
    check("normalize", analyzer.normalize("ＡＢＣ Ǆ"), "abc dž")

    extraction = kv.TermExtractionOptions()
    extraction.min_term_length = 3
    extraction.character_policy = kv.ASCII_ALPHABETIC
    check("extract", kv.TermExtractor(analyzer, extraction).extract("42 big café dogs"), ["big", "dog"])

    rules = query.RewriteLoader().parse("nyc -> new york; laptop => notebook")
    analyzed = query.QueryAnalyzer(analyzer, query.QueryAnalysisOptions(rewrites=rules)).analyze("+nyc laptop")
    rendered = [(c.occur.name, c.terms, [(a.kind.name, a.terms) for a in c.alternatives]) for c in analyzed.clauses]
    check("query", rendered, [("MUST", ["new", "york"], []), ("SHOULD", ["laptop"], [("EQUIVALENT", ["notebook"])])])

    # The batch module is a second extension in the package, linked the same way.
    from korvanta import batch
    check("batch analyze_terms", batch.analyze_terms(["The Cats' toys", "Café".encode()], threads=2),
          [["cat", "toi"], ["café"]])

    # The command-line tool that came with the wheel, in a process of its own.
    printed = subprocess.run([sys.executable, "-m", "korvanta", "terms", "--jobs", "2"], input="The Cats' toys\nCafé\n",
                             capture_output=True, text=True, check=True).stdout
    check("korvanta terms --jobs 2", printed, "cat toi\ncafé\n")

    module_dir = os.path.dirname(os.path.realpath(kv.__file__))
    bundled = os.path.join(module_dir, "korvanta.libs") + os.sep
    mapped = mapped_icu_libraries()
    if not mapped or any(not path.startswith(bundled) for path in mapped):
        sys.exit(f"FAIL ICU libraries mapped from outside {bundled}: {mapped}")
    print(f"ok   ICU mapped only from the wheel: {[os.path.basename(path) for path in mapped]}")


if __name__ == "__main__":
    main()
