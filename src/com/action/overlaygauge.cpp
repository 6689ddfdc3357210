// The height gauge, in feet with its tick marks and the stored best, and the
// balance gauge with its marker.
#include <cmath>
#include <cstring>

#include "Qge/QgeMods/qstring.h"
#include "Qge/qgeassert.h"
#include "com/action/game.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"

namespace {
// Keeps two gauges as persistent overlay items and draws the height gauge's ticks, labels and best
// line afresh in each Draw. Init builds the items hidden, Set moves the marker and shows or hides
// the gauge, and Show follows the element's visibility. Zero means no gauge, so both Set and Show
// test the stored value. The height marker, ticks and best line share one base, the feet at the
// bottom row, so that they line up.
constexpr double kFeetPerCm   = 0.03280840069055557;
constexpr double kPixelsPerFt = 14.95;

bool hidden(int32_t e) { return gOvlElements[e].flags & kOvlElementHidden; }

void showAll(QoverHandle* items, int n, int32_t on)
{
    for (int i = 0; i < n; i++)
        qoverShow(items[i], on);
}

void dropAll(QoverHandle* items, int n)
{
    for (int i = 0; i < n; i++) {
        qoverRemove(items[i]);
        items[i] = kQoverNone;
    }
}

void addFrame(QoverHandle* at, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t black)
{
    at[0] = qoverAddRect(0, x0, y0, x1 - x0 + 1, 1, black);
    at[1] = qoverAddRect(0, x0, y1, x1 - x0 + 1, 1, black);
    at[2] = qoverAddRect(0, x0, y0, 1, y1 - y0 + 1, black);
    at[3] = qoverAddRect(0, x1, y0, 1, y1 - y0 + 1, black);
}

// Feet at the bottom row. Below 15 ft the scale stands still at 0; above that it scrolls, so 20 ft
// gives a base of 5.
double gaugeBase(double feet) { return feet < 15.0 ? 0.0 : feet - 15.0; }

// Height (5): gauge, four frame lines, live marker.
struct {
    QoverHandle items[6];
    float       value;
    double      base;
    uint16_t    kind;
} gHeight = {{kQoverNone, kQoverNone, kQoverNone, kQoverNone, kQoverNone, kQoverNone}, 0, 0, 0};

// Balance (6): two gradients, four frame lines, marker.
struct {
    QoverHandle items[7];
    float       value;
} gBalance = {{kQoverNone, kQoverNone, kQoverNone, kQoverNone, kQoverNone, kQoverNone, kQoverNone}, 0};
}  // namespace

// 10 ft gives 379 - 149 = 230. From 15 ft on the difference stays 15, so the marker rests at 155
// while the ticks move.
int32_t ovlHeightMarkerY(float value)
{
    const double feet = double(value) * kFeetPerCm;
    return 379 - int32_t((feet - gaugeBase(feet)) * kPixelsPerFt);
}

int32_t ovlBalanceMarkerY(float balance)
{
    // Limited to 80 rows either way of 238, so the marker stays from 158 to 318: 0.5 gives 45 and
    // row 283.
    int32_t d = int32_t(double(balance) * 90.28515625);
    d         = d < -80 ? -80 : d > 80 ? 80 : d;
    return 238 + d;
}

void ovlHeightInit(int32_t on)
{
    dropAll(gHeight.items, 6);
    gHeight.value = 0;
    gHeight.base  = 0;
    if (!on)
        return;
    gHeight.items[0] = qoverAddRect(0, 548, 81, 38, 298, ovlBlend(0xB0B040, 1));
    addFrame(&gHeight.items[1], 547, 80, 586, 379, ovlBlend(0, 1));
    gHeight.items[5] = qoverAddRect(0, 531, 378, 16, 2, 0xFFFFFF);
    showAll(gHeight.items, 6, 0);
}

void ovlHeightShow(int32_t on) { showAll(gHeight.items, 6, on && gHeight.value != 0.0f); }

void ovlHeightSet(const void* data)
{
    const OvlGaugeData* d = static_cast<const OvlGaugeData*>(data);
    if (d->value == gHeight.value)
        return;
    if (d->value == 0.0f) {
        showAll(gHeight.items, 6, 0);
        gHeight.value = 0;
        return;
    }
    // Tests the old value, so it must come before the new one is stored: the step from zero to a
    // height shows the items.
    if (gHeight.value == 0.0f && !hidden(kOvlHeight))
        showAll(gHeight.items, 6, 1);
    gHeight.value     = d->value;
    const double feet = double(d->value) * kFeetPerCm;
    gHeight.base      = gaugeBase(feet);
    qoverSetRect(gHeight.items[5], 531, ovlHeightMarkerY(d->value), 16, 2);
    gHeight.kind = d->kind;
}

void ovlHeightDraw()
{
    if (gHeight.value == 0.0f)
        return;
    const QoverFont* tiny  = ovlFont(kOvlFontTiny);
    const int32_t    first = int32_t(std::ceil(gHeight.base));
    // The gauge spans 299 rows, 20 ft at 14.95 rows each, so twenty whole feet from the base cover
    // it.
    for (int32_t i = 0; i < 20; i++) {
        const int32_t foot = first + i;
        const int32_t y    = 379 - int32_t((foot - gHeight.base) * kPixelsPerFt);
        if (y < 80)
            break;
        if (foot % 5) {
            gOvlFrameRect(548, y, 19, 1, ovlBlend(0x404040, 1));
            continue;
        }
        gOvlFrameRect(548, y, 38, 1, ovlBlend(0x202020, 1));
        // The label hangs below its tick; one that would cross the bottom row is left out.
        if (y + 2 + tiny->height > 379)
            continue;
        char text[16];
        qstrFormat(text, sizeof text, "%ldft", long(foot));
        // The labels have room for two digits: the hundreds go.
        const bool big = foot >= 100;
        gOvlFrameText(tiny, big ? text + 1 : text, 550, y + 2, big ? ovlBlend(0x00FFFF, 3) : ovlBlend(kOvlValueRgb, 3),
                      0);
    }
    const ScoreRecord* best = gameGetRecord(gameRecordKey(gGameMode, gGameSubMode, gHeight.kind, 0, 0));
    if (!best)
        QGE_FAIL("invalid record type in display setup data");
    const double bf = double(best->value) * kFeetPerCm;
    // The best line appears only inside the 20 ft window. With a base of 5, a best of 18 ft lands
    // on 379 - 194 = 185.
    if (bf >= gHeight.base && bf < gHeight.base + 20.0)
        gOvlFrameRect(548, 379 - int32_t((bf - gHeight.base) * kPixelsPerFt), 38, 2, 0x703020);
}

void ovlBalanceInit(int32_t on)
{
    dropAll(gBalance.items, 7);
    gBalance.value = 0;
    if (!on)
        return;
    gBalance.items[0] = qoverAddGradient(0, 214, 161, 28, 79, ovlBlend(0xB02010, 1), 0x20B010);
    gBalance.items[1] = qoverAddGradient(0, 214, 240, 28, 79, ovlBlend(0x20B010, 1), 0xB02010);
    addFrame(&gBalance.items[2], 213, 160, 242, 319, 0);
    gBalance.items[6] = qoverAddRect(0, 214, 238, 28, 2, 0xFFFFFF);
    showAll(gBalance.items, 7, 0);
}

// The balance gauge consists of items alone and Set moves its marker, so a frame has nothing to
// add.
void ovlBalanceDraw() {}

void ovlBalanceShow(int32_t on) { showAll(gBalance.items, 7, on && gBalance.value != 0.0f); }

void ovlBalanceSet(const void* data)
{
    float b;
    std::memcpy(&b, data, 4);
    if (b == gBalance.value)
        return;
    if (b == 0.0f) {
        showAll(gBalance.items, 7, 0);
        gBalance.value = 0;
        return;
    }
    if (gBalance.value == 0.0f && !hidden(kOvlBalance))
        showAll(gBalance.items, 7, 1);
    gBalance.value = b;
    qoverSetRect(gBalance.items[6], 214, ovlBalanceMarkerY(b), 28, 2);
}
