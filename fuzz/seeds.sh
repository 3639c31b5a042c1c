#!/usr/bin/env bash
# Writes the seed inputs of every fuzz target into CORPUS/<target>/, each
# named by the SHA-1 of its bytes (as libFuzzer names what it finds), so that
# seeding a corpus again adds nothing twice:
#   convert  the examples, with and without the settings and with the profile
#            in each of its places, and the reader's crash inputs
#   profile  the examples' profiles and the profile fixtures
#   catalog  the shipped catalogs
#   wk1dump  the examples' worksheets
#   batch    a few lists of file names
# and for each target the saved inputs of tests/fixtures/fuzz/<target>/.
# Usage: bash fuzz/seeds.sh SOURCE_DIR CORPUS
set -euo pipefail
src=${1:?usage: seeds.sh SOURCE_DIR CORPUS}
corpus=${2:?usage: seeds.sh SOURCE_DIR CORPUS}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Files the reader and the parser once broke on; they may be absent.
shopt -s nullglob

# Moves a file into the corpus folder under the name of its bytes.
keep() {
    local target=$1 file=$2 sum
    mkdir -p "$corpus/$target"
    sum=$(sha1sum "$file" | cut -d' ' -f1)
    mv -f "$file" "$corpus/$target/$sum"
}

# A string as FuzzedDataProvider's ConsumeRandomLengthString reads it back:
# every backslash doubled, then a backslash and a newline to end it.
provider_string() {
    sed 's/\\/\\\\/g' "$1"
    printf '\\\n'
}

# One input of the conversion target: PROFILE DOCUMENT CHOICE [INSERT [SWITCH]].
# CHOICE is the last byte (bit 0: an insert text, bit 1: a protect switch,
# bits 2-3: the profile as doc.@qx (0), doc.@tf (2) or named (3)).
convert_seed() {
    local profile=$1 document=$2 choice=$3 insert=${4-} switch=${5-}
    {
        provider_string "$profile"
        if ((choice & 1)); then provider_string <(printf '%s' "$insert"); fi
        if ((choice & 2)); then provider_string <(printf '%s' "$switch"); fi
        cat "$document"
        printf "\\x$(printf '%02x' "$choice")"
    } >"$work/seed"
    keep convert "$work/seed"
}

for doc in "$src"/examples/*.qxt; do
    profile=${doc%.qxt}.@qx
    convert_seed "$profile" "$doc" 0
    convert_seed "$profile" "$doc" 1 '0x2A'
    convert_seed "$profile" "$doc" 3 '*' 'OFF'
    convert_seed "$profile" "$doc" 8
    convert_seed "$profile" "$doc" 12
done
for doc in "$src"/tests/fixtures/reader/crashes/*.qx; do
    convert_seed "$src/examples/report.@qx" "$doc" 0
done
for profile in "$src"/tests/fixtures/reader/crashes/*.@qx; do
    convert_seed "$profile" "$src/examples/memo.qxt" 0
done

for profile in "$src"/examples/*.@qx "$src"/tests/fixtures/profile/* "$src"/tests/fixtures/reader/crashes/*.@qx; do
    cp "$profile" "$work/seed" && keep profile "$work/seed"
done
for msg in "$src"/catalog/*.msg; do
    cp "$msg" "$work/seed" && keep catalog "$work/seed"
done
for wk1 in "$src"/tests/examples/*.wk1; do
    cp "$wk1" "$work/seed" && keep wk1dump "$work/seed"
done

for target in convert profile catalog wk1dump batch; do
    mkdir -p "$corpus/$target"
    for saved in "$src/tests/fixtures/fuzz/$target"/*; do
        [ -f "$saved" ] && cp "$saved" "$work/seed" && keep "$target" "$work/seed"
    done
done
