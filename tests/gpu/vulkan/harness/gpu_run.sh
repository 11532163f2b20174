#!/bin/sh
# Runs one GPU test: the fixture's display, lavapipe with two threads, the validation layer
# logging into a temporary folder, and a fresh data folder. A test that leaves validation
# messages fails. Without a running display (test discovery) it runs the command as it is.
state=$1
shift
if [ ! -s "$state/display" ]; then exec "$@"; fi
tmp=$(mktemp -d)
mkdir -p "$tmp/data"
# The layer opens its log anew, truncating it, at each vkCreateInstance: a test that starts a
# renderer twice would keep only the last one's messages. It writes into a pipe instead, whose
# reader appends everything to the log; this shell holds the pipe open between the layer's
# opens, so the reader ends only once the test and all it started are done with it.
mkfifo "$tmp/validation.pipe"
: >"$tmp/validation.log"
cat "$tmp/validation.pipe" >>"$tmp/validation.log" &
reader=$!
exec 3<>"$tmp/validation.pipe"
cat >"$tmp/vk_layer_settings.txt" <<SETTINGS
khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG
khronos_validation.log_filename = $tmp/validation.pipe
SETTINGS
DISPLAY=:$(cat "$state/display")
VK_ICD_FILENAMES=${SKRQ_TEST_ICD:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}
export DISPLAY VK_ICD_FILENAMES
export LP_NUM_THREADS=2 SKRQ_DATA_DIR="$tmp/data" SDL_VIDEODRIVER=x11
export VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation VK_LAYER_SETTINGS_PATH="$tmp"
export SKRQ_TEST_VK_LOG="$tmp/validation.log" SKRQ_BACKGROUND_WINDOW=1
"$@" 3>&-
rc=$?
exec 3>&-
wait $reader
if [ -s "$tmp/validation.log" ]; then
    echo "validation layer messages:"
    cat "$tmp/validation.log"
    rc=1
fi
rm -rf "$tmp"
exit $rc
