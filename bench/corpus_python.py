"""Python contender of the corpus comparison: EnglishAnalyzer.analyze_terms per document.

Usage: corpus_python.py CORPUS_FILE [OPTIONS]. Prints one JSON line like bench_corpus: CPU
time of the analysis calls alone, term count, the CRC-32 of every term followed by 0xFF
(the same checksum as bench_corpus) and the peak resident memory.
"""

import json
import resource
import struct
import sys
import time
import zlib

import _korvanta as kv
from korvanta.options import ANALYZER_OPTIONS, analyzer_option


def read_corpus(path):
    with open(path, "rb") as handle:
        data = handle.read()
    documents, at = [], 0
    while at < len(data):
        (length,) = struct.unpack_from("<I", data, at)
        documents.append(data[at + 4 : at + 4 + length].decode("utf-8"))
        at += 4 + length
    return documents, len(data) - 4 * len(documents)


# With the bit above the booleans: the word sets bench_corpus sets, by option name.
WORD_SETS = {
    "stop_words": {"the", "The", "und", "die", "и", "не", "的", "el", "il", "of"},
    "stem_exclusion_set": {"running", "News", "café", "Straße", "languages"},
}


def options_from_bits(bits):
    """Bit i is the i-th boolean of the library's option table, as in bench_corpus."""
    options = kv.EnglishAnalyzerOptions()
    booleans = [spec.name for spec in ANALYZER_OPTIONS if spec.type == "boolean"]
    for bit, name in enumerate(booleans):
        setattr(options, name, bool(bits >> bit & 1))
    if bits >> len(booleans) & 1:
        for name, words in WORD_SETS.items():
            setattr(options, analyzer_option(name).name, words)
    return options


def main():
    path = sys.argv[1]
    bits = int(sys.argv[2]) if len(sys.argv) > 2 else 95
    documents, size = read_corpus(path)
    analyzer = kv.EnglishAnalyzer(options_from_bits(bits))
    analyze_terms = analyzer.analyze_terms
    seconds = 0.0
    crc, count = 0, 0
    for document in documents:
        start = time.thread_time()
        terms = analyze_terms(document)
        seconds += time.thread_time() - start
        for term in terms:
            crc = zlib.crc32(term.encode("utf-8") + b"\xff", crc)
        count += len(terms)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"mode": "python", "options": bits, "bytes": size, "cpu_seconds": seconds,
                      "terms": count, "checksum": "%08x" % crc, "peak_rss_kib": peak,
                      "module": kv.__file__}))


if __name__ == "__main__":
    main()
