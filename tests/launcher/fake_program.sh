#!/bin/sh
# Stands in for SkyreachNative under the real start script.
printf 'arguments:'
for argument in "$@"; do printf ' [%s]' "$argument"; done
printf '\ndata: %s\n' "${SKRQ_DATA_DIR:-}"
echo "program stderr line" >&2
[ -z "${FAKE_STDOUT:-}" ] || printf '%s\n' "$FAKE_STDOUT"
[ -z "${FAKE_STDERR:-}" ] || printf '%s\n\n' "$FAKE_STDERR" >&2
exit "${FAKE_EXIT:-0}"
