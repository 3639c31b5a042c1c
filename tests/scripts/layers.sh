#!/usr/bin/env bash
# Fails when a source file includes a header from a higher layer. The layers,
# lowest first; a file may include from its own folder or from lower ones.
set -euo pipefail
src="$2/src"
layers=(base model reader colmap writer console api cli)
rank() {
    local i
    for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
    # The public header sits with the conversion's API.
    [ "$1" = qx2wk1 ] && { echo 6; return; }
    echo -1
}
status=0
for dir in "$src"/*/; do
    layer=$(basename "$dir")
    own=$(rank "$layer")
    if [ "$own" -lt 0 ]; then
        echo "unknown layer folder: src/$layer" >&2
        status=1
        continue
    fi
    while IFS=: read -r file line text; do
        inc=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$text")
        folder=${inc%%/*}
        [ "$folder" = "$inc" ] && continue  # a header of the same folder
        r=$(rank "$folder")
        if [ "$r" -lt 0 ] || [ "$r" -gt "$own" ]; then
            echo "${file#"$2"/}:$line: $layer includes $inc from a higher layer" >&2
            status=1
        fi
    done < <(find "$dir" \( -name '*.h' -o -name '*.cpp' \) -exec grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' {} + 2>/dev/null || true)
done
[ "$status" -eq 0 ] && echo "layers: every include looks down (${layers[*]})"
exit "$status"
