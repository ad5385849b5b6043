# Sourced by the scripts: find_python X.Y prints the path of a CPython X.Y interpreter, looked
# up in pyenv's versions and then as pythonX.Y on PATH, and fails when there is none.
find_python() {
    local version="$1"
    local pyenv_root="${PYENV_ROOT:-$HOME/.pyenv}"
    local candidates=("$pyenv_root"/versions/"$version".*/bin/python"$version"
                      /root/.pyenv/versions/"$version".*/bin/python"$version"
                      "python$version" /usr/local/bin/python"$version" /usr/bin/python"$version")
    local candidate
    for candidate in "${candidates[@]}"; do
        if command -v "$candidate" >/dev/null 2>&1 &&
           "$candidate" -c 'import sys; sys.exit(".".join(map(str, sys.version_info[:2])) != sys.argv[1])' \
               "$version" >/dev/null 2>&1; then
            command -v "$candidate"
            return 0
        fi
    done
    return 1
}
