#!/usr/bin/env bash
# Proves that repaired wheels stand alone. For each wheel (default: dist/*manylinux*.whl):
#   1. installs it into a fresh virtual environment made with the interpreter of its tag;
#   2. in a private mount namespace (unshare -m, so nothing changes outside this script)
#      bind-mounts an empty file over every system libicu* file, then shows with ldd that the
#      module's ICU libraries resolve inside the wheel, and runs tests/wheels/standalone_probe.py,
#      which checks that the system ICU cannot be loaded and that the module imports and
#      analyzes text with ICU mapped only from the wheel, and that the wheel's SQLite extension
#      loads into the sqlite3 shell;
#   3. loads the wheel's module under the other CPython versions found and checks that its
#      interpreter check refuses them, naming the version it was built for (an older
#      interpreter may already fail to link it, which refuses it as well);
#   3b. with the system ICU still hidden, runs `korvanta index` and `korvanta search` on a small
#      corpus in that environment, where the wheel was installed as a user installs it: no
#      extras, its dependencies from the package index (APSW, which opens the index where the
#      interpreter's sqlite3 cannot load extensions, as pyenv's cannot);
#   4. checks that the wheel carries the licences in its .dist-info/licenses: the project's
#      LICENSE, and the licence of every component it bundles (each library in korvanta.libs
#      must belong to a known component; ICU's text must be that of the ICU version bundled,
#      when this machine has that version's LICENSE to compare with).
# Needs root (or CAP_SYS_ADMIN) for the mount namespace.
#
# Usage: scripts/test-wheels.sh [WHEEL...]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/find-python.sh"

wheels=("$@")
if ((${#wheels[@]} == 0)); then
    shopt -s nullglob
    wheels=("$root"/dist/*manylinux*.whl)
    shopt -u nullglob
fi
if ((${#wheels[@]} == 0)); then
    echo "error: no wheels given and none in dist/; run scripts/build-wheels.sh first" >&2
    exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
: >"$work/empty"

# Every regular file of the system's ICU libraries, wherever the dynamic loader could find it.
mapfile -t system_icu < <(
    { ldconfig -p | awk '/libicu/ {print $NF}'
      find /lib /lib64 /usr/lib /usr/lib64 /usr/local/lib -name 'libicu*.so*' 2>/dev/null
    } | while read -r path; do [ -e "$path" ] && realpath "$path"; done | sort -u)
if ((${#system_icu[@]} == 0)); then
    echo "error: found no system ICU libraries to hide" >&2
    exit 1
fi

all_versions=(3.10 3.11 3.12 3.13)
failures=0

for wheel in "${wheels[@]}"; do
    name="$(basename "$wheel")"
    echo "== $name"
    case "$name" in
        *-manylinux_*) ;;
        *) echo "FAIL $name carries no manylinux tag"; failures=$((failures + 1)); continue ;;
    esac
    tag="$(echo "$name" | cut -d- -f3)"            # cp310
    version="${tag:2:1}.${tag:3}"                   # 3.10
    if ! python="$(find_python "$version")"; then
        echo "FAIL no CPython $version interpreter for $name"; failures=$((failures + 1)); continue
    fi

    venv="$work/venv-$tag"
    "$python" -m venv "$venv"
    "$venv/bin/python" -m pip install -q --disable-pip-version-check "$wheel"
    module="$("$venv/bin/python" -c 'import importlib.util; print(importlib.util.find_spec("_korvanta").origin)')"
    bundled="$(dirname "$module")/korvanta.libs/"

    # The mount namespace is private to this command: the bind mounts vanish when it ends.
    if ! unshare -m bash -s "$work/empty" "$module" "$bundled" "$venv/bin/python" \
            "$root/tests/wheels/standalone_probe.py" "${system_icu[@]}" <<'SH'
set -euo pipefail
empty="$1" module="$2" bundled="$3" python="$4" probe="$5"
shift 5
for path in "$@"; do mount --bind "$empty" "$path"; done
echo "ldd $(basename "$module") with $# system ICU files hidden:"
ldd "$module" | grep -i icu | sed 's/^/    /'
if ldd "$module" | grep -i icu | grep -qv -- "=> $bundled"; then
    echo "FAIL an ICU library resolves outside $bundled"
    exit 1
fi
echo "ok   every ICU library resolves inside the wheel"
"$python" "$probe" "$@"
# The SQLite extension in the wheel loads into Debian's sqlite3 shell with the same ICU.
extension="$(dirname "$module")/korvanta/korvanta_sqlite.so"
if [ -e "$extension" ] && command -v sqlite3 >/dev/null; then
    got="$(sqlite3 :memory: ".load $extension" "SELECT korvanta_match('Running cafés')")"
    if [ "$got" != '("=run") OR ("=café")' ]; then
        echo "FAIL the SQLite extension in the wheel: $got"
        exit 1
    fi
    echo "ok   the SQLite extension loads into sqlite3 with ICU from the wheel: $got"
fi
# A plain install indexes and searches, whichever driver this interpreter offers.
corpus="$(dirname "$empty")/corpus-$$"
mkdir -p "$corpus"
printf 'cheap hotels in New York\nriver cruise at night\n' >"$corpus/c.txt"
korvanta="$(dirname "$python")/korvanta"
"$korvanta" index "$corpus/c.db" "$corpus/c.txt" >/dev/null
got="$("$korvanta" search "$corpus/c.db" 'cheap hotel' --json |
       "$python" -c 'import json, sys; print([hit["id"] for hit in json.load(sys.stdin)["hits"]])')"
driver="$("$python" -c 'import sqlite3; print("sqlite3" if hasattr(sqlite3.Connection, "enable_load_extension") else "apsw")')"
if [ "$got" != "['$corpus/c.txt:1']" ]; then
    echo "FAIL korvanta index and search in a plain install: $got"
    exit 1
fi
echo "ok   korvanta index and search in a plain install (driver: $driver)"
SH
    then
        echo "FAIL $name does not stand alone"; failures=$((failures + 1)); continue
    fi

    if ! "$python" - "$wheel" <<'PY'
import pathlib, re, sys, zipfile
wheel = zipfile.ZipFile(sys.argv[1])
names = wheel.namelist()
licences = {name.split(".dist-info/licenses/", 1)[1]: name for name in names
            if ".dist-info/licenses/" in name and not name.endswith("/")}
# Each bundled library's component, and the licence text that must come with it.
components = {"libicu": "licenses/ICU.txt"}
# Each licence the wheel must carry, with words that show it is the right text.
required = {"LICENSE": ("All rights reserved", "proprietary"),
            "licenses/ICU.txt": ("UNICODE, INC. LICENSE AGREEMENT",), "licenses/pybind11.txt": ("Wenzel Jakob",)}
failed = False
for licence, words in required.items():
    text = wheel.read(licences[licence]).decode(errors="replace").lower() if licence in licences else ""
    if not all(word.lower() in text for word in words):
        print(f"FAIL the wheel carries no {licence} (saying {', '.join(words)}) in .dist-info/licenses")
        failed = True
for name in names:
    if "korvanta.libs/" not in name or name.endswith("/"):
        continue
    library = name.rsplit("/", 1)[1]
    licence = next((text for prefix, text in components.items() if library.startswith(prefix)), None)
    if licence is None:
        print(f"FAIL bundled {library} belongs to no component with a licence listed in test-wheels.sh")
        failed = True
    elif licence not in licences:
        print(f"FAIL bundled {library} comes without {licence}")
        failed = True
    version = re.search(r"libicuuc-[0-9a-f]+\.so\.([0-9]+)", library)
    system = sorted(pathlib.Path("/usr/share/icu").glob(f"{version.group(1)}.*/LICENSE")) if version else []
    if system and "licenses/ICU.txt" in licences and \
            system[-1].read_bytes() != wheel.read(licences["licenses/ICU.txt"]):
        print(f"FAIL licenses/ICU.txt is not the licence of the bundled ICU {version.group(1)}: copy {system[-1]}")
        failed = True
if not failed:
    print(f"ok   licences in .dist-info/licenses: {', '.join(sorted(licences))}")
sys.exit(failed)
PY
    then
        echo "FAIL $name lacks licence files"; failures=$((failures + 1)); continue
    fi

    for other in "${all_versions[@]}"; do
        [ "$other" = "$version" ] && continue
        other_python="$(find_python "$other")" || continue
        message="$("$other_python" - "$module" <<'PY'
import importlib.machinery, importlib.util, sys
path = sys.argv[1]
loader = importlib.machinery.ExtensionFileLoader("_korvanta", path)
spec = importlib.util.spec_from_file_location("_korvanta", path, loader=loader)
try:
    importlib.util.module_from_spec(spec)
except ImportError as error:
    print(error)
else:
    print("imported")
PY
)"
        if [[ "$message" == "Python version mismatch: module was compiled for Python $version, "* ]]; then
            echo "ok   refused by CPython $other: $message"
        elif [[ "$message" == *"undefined symbol: "* ]]; then
            # An older interpreter lacks C functions the module links (and a newer one may have
            # removed some, as 3.13 did private ones 3.10's pybind11 code calls), so the dynamic
            # loader refuses it before the entry point and its check can run.
            echo "ok   refused by CPython $other's dynamic loader: ${message##*: }"
        else
            echo "FAIL CPython $other loading the $version module: $message"; failures=$((failures + 1))
        fi
    done
done

if ((failures)); then
    echo "$failures wheel check(s) failed" >&2
    exit 1
fi
echo "all ${#wheels[@]} wheel(s) stand alone"
