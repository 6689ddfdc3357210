#!/usr/bin/env bash
# Builds the program and the menu player (address and undefined-behaviour
# sanitizers, in build-asan/; VSL_PLAY_SANITIZE=0 plain) and plays menu seeds
# for SECONDS of wall time, VSL_PLAY_JOBS (3) at a time: a seed is
# VSL_MENUPLAY_FRAMES (9000) shown frames of random presses drawn from the
# seed, mostly the menu keys, from the start screens on (odd seeds on a save
# with every level open, even ones on none), headless on the fast clock and
# recorded; the menus' quit starts the program again with the keys left.
# Seeds start at VSL_PLAY_SEED (else the clock's seconds). Each failing
# seed's keys, recordings, logs and faults are kept in one folder
# (VSL_PLAY_FINDINGS, else menufindings/ in the build folder) as SEED/.
# Ends with the share of seeds that reached each screen; fails when any seed
# failed.
PLAYER=menuplay OUTNAME=menuplayrun FINDNAME=menufindings
source "$(dirname "$0")/playjobs.sh"
if [ "$played" -gt 0 ]; then
  echo "screens reached, share of $played seeds:"
  cat "$out"/logs/job*.log | sed -n 's/^seed [0-9]*: .* screens: //p' | tr ',' '\n' | sed 's/^ *//' |
    sort | uniq -c | sort -rn | awk -v n="$played" '{c = $1; $1 = ""; printf "  %5.1f %%%s\n", 100 * c / n, $0}'
  back=$(cat "$out"/logs/job*.log | grep -c '^seed .*, [1-9][0-9]* back to the menus)' || true)
  echo "  $back of $played seeds went back to the menus from a level"
fi
echo "$failed of $played seeds failed, kept in $findings"
echo "a kept seed plays again with: $build/tests/menuplay --seed SEED FOLDER"
exit $status
