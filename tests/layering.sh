#!/bin/sh
# Fails when an include of src/ or tools/ runs up the layers, or reaches an
# internal header of another file (see the end). A folder may
# include its own headers and those of the layers below it:
#   world < data < net < rules < sim, path, console < server
# tools/ may use world and data.
src=${1:?usage: layering.sh SOURCE_DIR}
rank() {
    case $1 in
        world) echo 0 ;; data) echo 1 ;; net) echo 2 ;; rules) echo 3 ;;
        sim|path|console) echo 4 ;; server) echo 5 ;; tools) echo 2 ;;
        *) echo 99 ;;
    esac
}
status=0
for file in $(cd "$src" && find src tools -name '*.cpp' -o -name '*.h' -o -name '*.in' | sort); do
    case $file in
        src/*) layer=$(echo "$file" | cut -d/ -f2) ;;
        tools/*) layer=tools ;;
    esac
    own=$(rank "$layer")
    if [ "$own" = 99 ]; then
        echo "$file: folder $layer is not a known layer"
        status=1
        continue
    fi
    for target in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)\/.*".*/\1/p' "$src/$file"); do
        [ "$target" = "$layer" ] && continue
        # Includes below src/ of tools' own folders (client_core/, map/ ...) stay inside tools.
        if [ "$layer" = tools ] && [ -d "$src/tools/$target" ]; then continue; fi
        theirs=$(rank "$target")
        if [ "$theirs" -ge "$own" ]; then
            echo "$file: includes $target/, which is not below $layer"
            status=1
        fi
    done
done
# An internal header (x/name_internal.h) serves its own file's tests: in
# src/ and tools/ only x/name.cpp includes it.
for file in $(cd "$src" && find src tools -name '*.cpp' -o -name '*.h' | sort); do
    for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\/[a-z_]*\)_internal\.h".*/\1/p' "$src/$file"); do
        if [ "$file" != "src/$header.cpp" ]; then
            echo "$file: includes ${header}_internal.h, which only $header.cpp and tests may include"
            status=1
        fi
    done
done
[ $status = 0 ] && echo "every include runs down the layers"
exit $status
