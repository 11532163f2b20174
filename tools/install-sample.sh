#!/usr/bin/env bash
# Makes the built-in sample's disc image and installs it into the sample's data folder, keeping
# that folder between runs: its save, settings and backups stay, as a user's would. The image is
# made again only when the sample's executable is newer than it, and installed again (over the
# folder, which keeps its save) only when the folder is missing or the image differs from the
# one installed last.
#   tools/install-sample.sh <build folder>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: tools/install-sample.sh <build folder>}
elf=$build/sample-game/EBOOT.ELF
image=$build/sample-disc.iso
data=$build/sample-data
stamp=$build/sample-data.image.sha256

if [ ! -f "$image" ] || [ "$elf" -nt "$image" ]; then
    python3 "$root/tools/make-sample-disc.py" "$elf" "$image"
fi
digest=$(sha256sum "$image" | cut -d' ' -f1)
if [ -d "$data" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$digest" ]; then
    echo "The sample is installed in $data (kept from the last run: its save, settings and backups)."
    exit 0
fi
rm -f "$stamp"
SKRQ_DATA_DIR=$data "$build/SkyreachNative" --install "$image"
echo "$digest" > "$stamp"
