#!/bin/sh
# Starts SkyreachNative for the launcher, which runs this script in the package folder with its
# own arguments: -SmokeTest (only check that the program starts), -DataDirectory <folder> (the
# data folder), -LogDirectory <folder> (where session folders go). Every other argument is the
# program's (--play, --install image.iso, a game folder ...) and reaches it in order. Each run
# keeps a session folder with the program's stdout.log and stderr.log and a session.json record.
set -u

package=$(dirname -- "$0")

json_text() {
    printf '%s' "$1" | awk 'BEGIN { ORS = "" } NR > 1 { printf "\\n" } {
        gsub(/\\/, "\\\\\\\\"); gsub(/"/, "\\\""); gsub(/\t/, "\\t"); gsub(/\r/, "\\r"); print }'
}

started=$(date -u +%Y-%m-%dT%H:%M:%SZ)
stamp=$(date +%Y%m%d-%H%M%S)

arguments=""
for argument in "$@"; do
    arguments="$arguments${arguments:+, }\"$(json_text "$argument")\""
done

smoke=0
log_folder=""
# The launcher's own options are taken out; the program's arguments go round to the end of the
# list, in order, so that "$@" holds only them afterwards.
left=$#
while [ "$left" -gt 0 ]; do
    argument=$1
    shift
    left=$((left - 1))
    case $argument in
        -SmokeTest) smoke=1 ;;
        -DataDirectory | -LogDirectory)
            value=""
            if [ "$left" -gt 0 ]; then
                value=$1
                shift
                left=$((left - 1))
            fi
            if [ "$argument" = -DataDirectory ]; then
                SKRQ_DATA_DIR=$value
                export SKRQ_DATA_DIR
            else
                log_folder=$value
            fi
            ;;
        *) set -- "$@" "$argument" ;;
    esac
done

if [ -z "$log_folder" ]; then
    base=${XDG_DATA_HOME:-}
    [ -n "$base" ] || base=$HOME/.local/share
    log_folder=$base/Emberlight/logs
fi

session=$log_folder/session-$stamp
counter=2
while [ -e "$session" ]; do
    session=$log_folder/session-$stamp-$counter
    counter=$((counter + 1))
done
mkdir -p "$session" || exit 1

if [ "$smoke" = 1 ]; then
    "$package/SkyreachNative" --help >"$session/stdout.log" 2>"$session/stderr.log"
else
    "$package/SkyreachNative" "$@" >"$session/stdout.log" 2>"$session/stderr.log"
fi
status=$?
# A played run ends with 4 and prints its reason; the game's own exit, a closed window and a quit
# from the menu are the normal ends of a session, which the launcher must not report as failed.
ended_well=$status
if [ "$status" -eq 4 ] && grep -qx 'Runtime stopped: \(guest called sceKernelExitGame\|window closed\|quit from the menu\)' \
    "$session/stdout.log"; then
    ended_well=0
fi

# A failed session names its cause where the launcher looks for it: the program's own last
# message (its standard error first), in the launcher's start-up log, which is this script's output.
if [ "$ended_well" -ne 0 ]; then
    last=$(grep -v '^[[:space:]]*$' "$session/stderr.log" | tail -n 1)
    [ -n "$last" ] || last=$(grep -v '^[[:space:]]*$' "$session/stdout.log" | tail -n 1)
    [ -z "$last" ] || printf 'SkyreachNative ended with status %d: %s\n' "$status" "$last"
fi

ended=$(date -u +%Y-%m-%dT%H:%M:%SZ)
printf '{\n  "start": "%s",\n  "end": "%s",\n  "arguments": [%s],\n  "exit_status": %d\n}\n' \
    "$started" "$ended" "$arguments" "$status" >"$session/session.json.tmp" &&
    mv -f "$session/session.json.tmp" "$session/session.json"
exit $ended_well
