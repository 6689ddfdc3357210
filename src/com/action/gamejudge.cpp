// Judged runs: five judges mark a run from its statistics and a little
// randomness, and the rider is ranked against ten competitors drawn around
// fixed biases.
#include <cstdint>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qmath.h"
#include "Qge/qgeassert.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/gamegoal.h"
#include "com/action/rider.h"

// Columns 0 and 1 hold the marks of the two runs, column 2 the mean of the runs so far.
// gameJudgeRun fills a column for every competitor, refreshes the means and sorts them into
// gGameJudgeRanking, which maps a place (0 is first) to a competitor's slot. Run 0 has to be
// judged before run 1, whose mean reads both columns.
uint8_t        gGameJudgeScores[kGameCompetitors][3];
uint8_t        gGameJudgeRanking[kGameCompetitors];
// Added to a base of 165 plus a random 0-85: a bias of 10 gives 175-260, cut to 255, and -10 gives
// 155-240.
const int8_t   gGameJudgeBias[kGameCompetitors] = {10, 8, 2, 4, 6, -10, -2, -4, 0, 2};
// Indexed by level - 6. A run score equal to par earns the full 128 points of baseMark's score
// term.
const uint32_t kGameJudgePar[6]                 = {40000, 50000, 60000, 45000, 55000, 70000};

namespace {
constexpr int kAirTricks = 27, kModifiers = 38, kAreas = 16;

// Repeat counters are 2 bits wide, four to a byte: counter 6 is bits 4-5 of byte 1. Any non-zero
// count is true.
bool repeatSet(const RiderRec* r, int row, int counter) { return (r->trickRepeats[row][counter / 4] >> (2 * (counter % 4))) & 3u; }

// The statistics part of the judges' mark.
int32_t baseMark(const RiderRec* r, uint32_t par)
{
    int32_t d = 0;  // unique air tricks: rows 1-27 stand for tricks 0-26
    // Counter 0 is included here, so a trick counts even without a modifier; modifier m sits at
    // counter m + 1.
    for (int t = 0; t < kAirTricks; t++)
        for (int k = 0; k < kModifiers + 1; k++)
            if (repeatSet(r, t + 1, k)) {
                d++;
                break;
            }
    gQdebugPrint("total unique tricks performed: %d\n", d);
    int32_t f = 0;  // unique modifiers over the rows of no trick and the air tricks
    for (int m = 0; m < kModifiers; m++)
        for (int row = 0; row <= kAirTricks; row++)
            if (repeatSet(r, row, m + 1)) {
                f++;
                break;
            }
    gQdebugPrint("total unique modifiers performed: %d\n", f);
    int32_t g = 0;
    for (int a = 0; a < kAreas; a++)
        if (r->areaStats[a].tricks || r->areaStats[a].modifiers)
            g++;
    gQdebugPrint("total areas used: %d\n", g);
    // 64 bits: a run score above 33,554,431 would wrap the product in 32
    const uint64_t c64 = uint64_t(r->runScore) * 128u / par;
    // Score against par, cut at 128: 20000 against a par of 40000 gives 64.
    const int32_t  c   = c64 < 128 ? int32_t(c64) : 128;

    const AreaStats& s = r->runStats;
    const int32_t i = s.tricks, j = s.modifiers, k = s.modifiedTricks, l = s.grinds, m = s.stalls, n = s.manuals,
                  o = s.falls;
    gQdebugPrint("number of tricks: %d\n", i);
    gQdebugPrint("number of modifiers: %d\n", j);
    gQdebugPrint("number of modified tricks: %d\n", k);
    gQdebugPrint("number of grinds: %d\n", l);
    gQdebugPrint("number of stalls: %d\n", m);
    gQdebugPrint("number of manuals: %d\n", n);
    gQdebugPrint("number of falls: %d\n", o);
    // Each term is capped, so repeating one thing stops paying. The caps add up to 248, which
    // leaves room for a judge's random 0-7 within a byte. Falls cost 1, 2, then 4 points at most.
    int32_t p = (d < 8 ? 4 * d : 32) + (f < 10 ? 32 * f / 10 : 32) + (g < 8 ? 2 * g : 16) + (i < 20 ? 2 * i / 5 : 8) +
                (j / 3 < 8 ? j / 3 : 8) + (k < 8 ? k : 8) + (l < 5 ? 8 * l / 5 : 8) + (m < 2 ? 2 * m : 4) +
                (n < 2 ? 2 * n : 4) + c - (o < 3 ? 4 * o / 3 : 4);
    // a thin run with falls would go below 0, and taken unsigned mark 255
    if (p < 0)
        p = 0;
    gQdebugPrint("non-random judgeScore is %d\n", p);
    return p;
}
}  // namespace

// The table has ten slots, so riders 10 and 11 share slot 5.
int32_t gameJudgeSlot(int32_t rider) { return rider == 10 || rider == 11 ? 5 : rider; }

void gameJudgeRun(int32_t player)
{
    const int32_t level = gSelLevelSetting;
    // Judging applies to levels 6-11 in mode 0, sub-mode 0; runOver calls this for other runs too
    // and relies on the early return.
    if (gGameMode != 0 || gGameSubMode != 0 || level < 6 || level > 11)
        return;
    const uint32_t run = gGameRunCount;
    if (run > 1)
        QGE_FAIL("");
    RiderRec* r  = &gPlayerRecsGroup[player & 1];
    JudgeRun& jr = r->judgeRuns[run];
    jr.score     = r->runScore;
    gQdebugPrint("judge score calculation:\n");
    const int32_t p = baseMark(r, kGameJudgePar[level - 6]);

    uint32_t sum = 0;
    for (int j = 0; j < 5; j++) {
        uint8_t mark = 0;
        // A run without score gets 0 from all five judges. Otherwise the mark lies in 128-255:
        // with p = 100 and a draw of 5, 105 >> 1 is 52, and 128 more makes 180.
        if (r->runScore != 0) {
            if (uint32_t(p) + (qmathRandom() & 7u) > 255u)
                mark = 255;
            else
                mark = uint8_t(((uint32_t(p) + (qmathRandom() & 7u)) >> 1) + 128u);
            gQdebugPrint("  judge %d awards %d\n", j, mark);
        }
        jr.judges[j] = mark;
        sum += mark;
    }
    // Division by 5 in fixed point, as 13108 / 65536 is just over 1/5. A sum of 900 gives 180, and
    // the largest, 1275, gives 255.
    jr.average = uint8_t((sum * 13108u) >> 16);

    const int32_t own = gameJudgeSlot(r->rider);
    for (int m = 0; m < kGameCompetitors; m++) {
        uint32_t v;
        if (m == own) {
            v = jr.average;
        } else {
            // The lowest possible value is 155, so the conversion to unsigned cannot wrap.
            v = uint32_t(165 + gGameJudgeBias[m] + int32_t(double(qmathRandom() & 0xFFu) * 0.3333333432674408));
            if (v > 255)
                v = 255;
        }
        gGameJudgeScores[m][run] = uint8_t(v);
        uint32_t total = 0;
        for (uint32_t k = 0; k <= run; k++)
            total += gGameJudgeScores[m][k];
        gGameJudgeScores[m][2] = uint8_t(total / (run + 1));
    }

    bool placed[kGameCompetitors] = {};
    for (int place = 0; place < kGameCompetitors; place++) {
        int best = -1;
        // The strict comparison gives a tie to the lower slot. One slot is still unplaced at each
        // place, so best ends up valid.
        for (int m = 0; m < kGameCompetitors; m++)
            if (!placed[m] && (best < 0 || gGameJudgeScores[m][2] > gGameJudgeScores[best][2]))
                best = m;
        placed[best]             = true;
        gGameJudgeRanking[place] = uint8_t(best);
    }
}
