# Sourced by scripts/test.sh and scripts/slips.sh with $root set: the test
# environment (dummy audio, the leak suppressions, Mesa's software Vulkan
# driver) and the suite's own X server, ended when the sourcing shell exits.
#
# The suite's own X server, started here rather than by xvfb-run:
# - the server takes a free display number itself (-displayfd), so suites
#   started together on one machine never race for a number and end up
#   sharing, or killing, one another's server;
# - it never resets (-noreset): by default an X server resets whenever its
#   last client leaves, and a test connecting during the reset loses its
#   connection, which on a crowded machine, with tests sparse, happens often;
# - it takes as many clients as a wide -j run opens (-maxclients);
# - only clients with its cookie get in.
export SDL_AUDIODRIVER=dummy
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
icd=$(ls /usr/share/vulkan/icd.d/lvp_icd*.json 2>/dev/null | head -n1 || true)
if [ -n "$icd" ]; then export VK_ICD_FILENAMES="$icd" VK_DRIVER_FILES="$icd"; fi

xdir=$(mktemp -d)
xpid=
cleanup() {
  if [ -n "$xpid" ]; then kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; fi
  rm -rf "$xdir"
}
trap cleanup EXIT
cookie=$(mcookie)
touch "$xdir/server" "$xdir/client"
XAUTHORITY="$xdir/server" xauth -q add :0 . "$cookie"
mkfifo "$xdir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -maxclients 2048 \
     -auth "$xdir/server" 3>"$xdir/display" >"$xdir/xvfb.log" 2>&1 &
xpid=$!
display=
if ! read -r -t 60 display <"$xdir/display" || [ -z "$display" ]; then
  echo "$(basename "$0"): Xvfb did not start:" >&2
  cat "$xdir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display" XAUTHORITY="$xdir/client"
xauth -q add "$DISPLAY" . "$cookie"
