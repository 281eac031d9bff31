#!/usr/bin/env bash
# ExitWindowsZKR for real: under Wine, ExitWindowsEx ends every program of the prefix, so each
# case runs the probe in a throwaway copy of the caller's prefix, never in the shared one.
# A log-off asks the probe's window to end the session and then ends it; a forced shut-down
# ends it without asking. Either way the probe never gets to say it is still running.
set -uo pipefail
probe=$1
wine_run=$2
source_prefix=${WINEPREFIX:-$HOME/.cache/plugins-wine}
status=0
run_case() {  # mode, then the lines the output must have, then "!" and the lines it must not
  local mode=$1; shift
  local scratch
  scratch=$(mktemp -d /tmp/casemont-exit.XXXXXX)
  if [ -f "$source_prefix/.ready" ]; then cp -a "$source_prefix" "$scratch/prefix"; fi
  WINEPREFIX=$scratch/prefix WINE_RUN_TIMEOUT=120 "$wine_run" "$probe" "$mode" >"$scratch/out" 2>&1
  WINEPREFIX=$scratch/prefix wineserver -k >/dev/null 2>&1
  local out
  out=$(tr -d '\r' <"$scratch/out")
  rm -rf "$scratch"
  echo "mode $mode:"; echo "$out" | sed 's/^/  /'
  local want=1
  for line in "$@"; do
    if [ "$line" = "!" ]; then want=0; continue; fi
    if grep -qxF "$line" <<<"$out"; then found=1; else found=0; fi
    if [ $found -ne $want ]; then
      echo "FAIL mode $mode: $([ $want -eq 1 ] && echo missing || echo unexpected) \"$line\""; status=1
    fi
  done
}
run_case 0 "ExitWindowsZKR(0) answered true" "asked to end the session" "session ended" ! "still running after 20 s"
run_case 5 "ExitWindowsZKR(5) answered true" ! "asked to end the session" "still running after 20 s"
exit $status
