#!/usr/bin/env bash
# Search on SQLite with the korvanta tool: index the small corpus of examples/corpus, search it
# without and with rule files, show what changing the rule file does, run the same search as
# SQL in the sqlite3 shell, and judge the rule change on relevance judgements. Expects the
# package installed in .venv (scripts/run-demo.sh does it).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
korvanta() { "$root/.venv/bin/korvanta" "$@"; }
step() { printf '\n$ %s\n' "$*"; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
db="$work/hotels.db"
corpus=examples/corpus

printf '\nSearch on SQLite\n----------------\n'
step korvanta index hotels.db $corpus/hotels.txt $corpus/reviews.txt
korvanta index "$db" $corpus/hotels.txt $corpus/reviews.txt

step korvanta search hotels.db nyc
korvanta search "$db" nyc
step korvanta search hotels.db nyc --rules $corpus/before.rules --explain
korvanta search "$db" nyc --rules $corpus/before.rules --explain
step korvanta search hotels.db "'\"cheap hotel\"'" --rules $corpus/after.rules --explain
korvanta search "$db" '"cheap hotel"' --rules $corpus/after.rules --explain
step korvanta search hotels.db "'abuse'" --limit 3
korvanta search "$db" abuse --limit 3

# Exit status 1 says that the change made a difference.
step korvanta rules diff $corpus/before.rules $corpus/after.rules --queries $corpus/queries.txt --index hotels.db --limit 5
status=0
korvanta rules diff $corpus/before.rules $corpus/after.rules --queries $corpus/queries.txt --index "$db" --limit 5 ||
    status=$?
echo "(exit status $status)"
[ "$status" -eq 1 ]

if command -v sqlite3 >/dev/null; then
    extension="$("$root/.venv/bin/python" -c 'import korvanta.sqlite as s; print(s.extension_path())')"
    sql="SELECT file || ':' || line, highlight(documents, 0, '[', ']') FROM documents
  WHERE documents MATCH korvanta_match('laptop', '$corpus/after.rules') ORDER BY bm25(documents);"
    step sqlite3 hotels.db "'.load korvanta_sqlite'" "\"$sql\""
    sqlite3 "$db" ".load $extension" "$sql"
fi

# The same change judged on relevance: examples/corpus/judgements.csv grades documents for five
# of the queries. Exit status 1 would say that nDCG@10 dropped by more than 0.01.
step korvanta rules eval $corpus/before.rules $corpus/after.rules --queries $corpus/queries.txt \
    --judgements $corpus/judgements.csv --index hotels.db --fail-on ndcg@10:0.01
korvanta rules eval $corpus/before.rules $corpus/after.rules --queries $corpus/queries.txt \
    --judgements $corpus/judgements.csv --index "$db" --fail-on ndcg@10:0.01

printf '\nTo look at all of it in the browser (docs/workbench.md), from %s:\n' "$root"
printf '  .venv/bin/korvanta index hotels.db %s %s\n' "$corpus/hotels.txt" "$corpus/reviews.txt"
printf '  .venv/bin/korvanta serve hotels.db --rules %s --rules %s --queries %s --judgements %s\n' \
    "$corpus/before.rules" "$corpus/after.rules" "$corpus/queries.txt" "$corpus/judgements.csv"
printf '  then open http://127.0.0.1:8765/\n'
