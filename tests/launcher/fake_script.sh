#!/bin/sh
# Stands in for the start script: records what it was given where the launcher sends it.
printf '%s\0' "$0" "$@"
pwd
echo "script stderr line" >&2
cat >/dev/null
if [ -n "${FAKE_KILL:-}" ]; then kill -9 $$; fi
exit "${FAKE_EXIT:-0}"
