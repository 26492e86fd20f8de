#!/bin/sh
# Fails when a C++ file of the project does not follow .clang-format; exits
# 77 (skipped) where clang-format is not installed.
src=${1:?usage: format_check.sh SOURCE_DIR}
format=$(command -v clang-format-14 || command -v clang-format) || {
    echo "clang-format not found: skipped"
    exit 77
}
cd "$src" || exit 1
files=$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' \
    'bench/*.cpp' 'fuzz/*.cpp' 'fuzz/*.h' 2>/dev/null) || exit 77
[ -n "$files" ] || exit 77
# shellcheck disable=SC2086
"$format" --dry-run --Werror $files
