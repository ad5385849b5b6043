#!/usr/bin/env bash
# Builds a bench corpus from the English fortune files of Debian's fortunes package
# (installed if missing): one document per fortune, one document per line (the fortune's
# lines joined by spaces), one corpus file per fortune file and copy. Bytes that are not UTF-8
# become U+FFFD, so every reader sees the same text.
#
# Usage: bench/make-fortunes-corpus.sh OUTPUT_DIR [COPIES]   (COPIES defaults to 4)
set -euo pipefail

output="${1:?usage: bench/make-fortunes-corpus.sh OUTPUT_DIR [COPIES]}"
copies="${2:-4}"
source_dir=/usr/share/games/fortunes

if ! dpkg-query -W -f='${Status}' fortunes 2>/dev/null | grep -q 'install ok installed'; then
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then sudo=(sudo -n); fi
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends fortunes >/dev/null
fi

python3 - "$source_dir" "$output" "$copies" <<'PY'
import os
import sys

source_dir, output, copies = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.makedirs(output, exist_ok=True)
documents = total_bytes = 0
# The top-level files are the English collections; .dat are indexes, .u8 their twins.
names = sorted(name for name in os.listdir(source_dir)
               if os.path.isfile(os.path.join(source_dir, name)) and not name.endswith((".dat", ".u8")))
for copy in range(copies):
    for name in names:
        with open(os.path.join(source_dir, name), encoding="utf-8", errors="replace") as source:
            fortunes = [" ".join(part.split()) for part in source.read().split("\n%\n")]
        lines = [fortune for fortune in fortunes if fortune and fortune != "%"]
        text = "".join(line + "\n" for line in lines)
        with open(os.path.join(output, f"{copy:02d}-{name}.txt"), "w", encoding="utf-8") as corpus_file:
            corpus_file.write(text)
        documents += len(lines)
        total_bytes += len(text.encode("utf-8"))
print(f"{output}: {documents} documents, {total_bytes / 1e6:.1f} MB in {copies * len(names)} files")
PY
