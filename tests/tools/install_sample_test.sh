#!/usr/bin/env bash
# The README's sample command keeps its data folder between runs: the second run finds the first
# run's save and backs it up, and the folder is installed again only when it is missing or the
# sample's image changed (and then over the folder, which keeps the save).
#   install_sample_test.sh <repository> <SkyreachNative> <sample EBOOT.ELF>
set -euo pipefail
repo=$1 program=$2 elf=$3
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
mkdir -p "$build/sample-game"
cp "$elf" "$build/sample-game/EBOOT.ELF"
ln -s "$program" "$build/SkyreachNative"

fail() { echo "FAIL: $*" >&2; exit 1; }
install() { bash "$repo/tools/install-sample.sh" "$build" 2>&1; }
play() { SKRQ_DATA_DIR=$build/sample-data SKRQ_NO_RENDER=1 SDL_AUDIODRIVER=dummy "$build/SkyreachNative" --play 2>&1 || true; }

out=$(install)
grep -q "Game data is ready" <<<"$out" || fail "the first run installs: $out"
grep -q "save loaded back, run 1" <<<"$(play)" || fail "the first run's save"

out=$(install)
grep -q "Game data is ready" <<<"$out" && fail "the second run installed again: $out"
second=$(play)
grep -q "save loaded back, run 2" <<<"$second" || fail "the second run starts over: $second"
[ -n "$(ls -A "$build/sample-data/SaveBackups" 2>/dev/null)" ] || fail "the second run made no backup"

# A new executable makes a new image, installed over the folder: the save stays.
touch -d '+1 minute' "$build/sample-game/EBOOT.ELF"
out=$(install)
grep -q "Game data is ready" <<<"$out" || fail "a changed image is installed again: $out"
grep -q "save loaded back, run 3" <<<"$(play)" || fail "the install over the folder kept no save"

# A missing folder is installed again.
rm -rf "$build/sample-data"
out=$(install)
grep -q "Game data is ready" <<<"$out" || fail "a missing folder is installed again: $out"
echo "install-sample: kept, reinstalled on a new image and on a missing folder"
