#!/usr/bin/env bash
# Builds the program and the seeded player (address and undefined-behaviour
# sanitizers, in build-asan/; VSL_PLAY_SANITIZE=0 plain) and plays seeds for SECONDS of wall time,
# VSL_PLAY_JOBS (3) at a time: a seed is a free ride of VSL_PLAY_GAME_SECONDS
# (180) of game time on level seed % 12, driven by random riding keys drawn
# from the seed (on the ride level, half the seeds take its line first; on
# the career courses with a ledge, three quarters a line onto it), on
# the fast clock and headless, then replayed from its
# recording. Seeds start at VSL_PLAY_SEED (else the clock's seconds), so
# every run plays new ones. Each failing seed's keys, recording, logs, hash
# files and faults are kept in one folder (VSL_PLAY_FINDINGS, else findings/
# in the build folder) as LEVEL-SEED/; fails when any seed failed.
PLAYER=seededplay OUTNAME=playrun FINDNAME=findings
source "$(dirname "$0")/playjobs.sh"
echo "$failed of $played seeds failed, kept in $findings"
echo "a kept seed plays again with: $build/tests/seededplay --seed SEED LEVEL FOLDER"
exit $status
