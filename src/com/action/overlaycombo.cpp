// The combo list: each entry's name rising as it ages, "TO" between entries,
// and the combo score below.
#include <cstring>

#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"
#include "com/action/rider.h"

namespace {
void drawCentred(const char* text, int32_t y, uint32_t colour, uint16_t palette)
{
    const QoverFont* small = ovlFont(kOvlFontSmall);
    gOvlFrameText(small, text, 320 - qoverTextWidth(text, small) / 2, y, colour, palette);
}
}  // namespace

// Where an entry of an age stands: d rises from 0 to 200.
int32_t ovlComboRise(uint32_t age)
{
    // 16384 is a quarter turn, so the cosine falls from 1 to 0 and the rise starts slowly and
    // speeds up. Age 23 gives about 61; from age 46 on d stays at 200.
    const int32_t a = age < 46 ? int32_t(age) * 364 : 16384;
    return int32_t(200.0 - 200.0 * qmathCos(a));
}

void ovlComboDraw()
{
    const RiderRec& r = gPlayerRecsGroup[gCurrentPlayer & 1];
    if (!r.comboCount)
        return;
    const QoverFont* small = ovlFont(kOvlFontSmall);
    int32_t          p     = 0;
    for (int32_t i = 0; i < r.comboCount && i < kRiderComboMax; i++) {
        const ComboEntry& e = r.comboEntries[i];
        const int32_t     d = ovlComboRise(e.age);
        const int32_t     y = 360 - d;
        if (i > 0) {
            // Two thirds of the way from the previous entry's reference to this name. With p = 246
            // and this name at 330, "TO" stands at 246 + 56 = 302.
            const int32_t yc = p + int32_t(0.67 * double(360 - d - p));
            if (yc >= 240) {
                uint32_t c = 0xD0B050;
                if (yc < 272) {
                    // Dims "TO" as it nears the top: yc 256 gives h = 8, and at 240 h is 0.
                    const uint32_t h = uint32_t((yc - 240) / 2 > 12 ? 12 : (yc - 240) / 2);
                    c                = ovlBlend(13 * h << 16 | 11 * h << 8 | 5 * h, 2);
                }
                drawCentred("TO", yc, c, 5);
            }
        }
        // Set even for a name too high to be drawn, because the next entry's "TO" is placed from
        // it.
        int32_t ref = y - 14;
        if (y >= 210) {
            char text[128];
            ovlFormatTrickName(text, sizeof text, &e, 1);
            // d reaches 119 just when y drops to 241, so the fade begins together with the
            // blending below. There h is 7, and it falls to 0 at y = 210.
            const int32_t h    = d < 119 ? 12 : (y - 210) / 4;
            const bool    both = e.trick != 255 && e.modifier != 255;
            uint32_t      c;
            uint16_t      palette = 0;
            if (both) {
                qstrupr(text);
                const int32_t rr = int32_t(1.5 * h) > 15 ? 15 : int32_t(1.5 * h);
                c                = uint32_t(13 * rr) << 16 | uint32_t(4 * rr) << 8 | uint32_t(4 * h);
                palette          = 3;
            } else {
                c = uint32_t(16 * h) * 0x010101u;
            }
            if (y < 242)
                c = ovlBlend(c, 2);
            char* split = nullptr;
            // Breaks a wide name at the first space from its middle on. Without such a space it
            // stays on one line.
            if (qoverTextWidth(text, small) >= 480)
                split = std::strchr(text + std::strlen(text) / 2, ' ');
            if (split) {
                *split = '\0';
                gOvlFrameText(small, text, 320 - qoverTextWidth(text, small) / 2, y, c, palette);
                drawCentred(split + 1, y + 29, c, palette);
                // The lower line becomes the reference, which keeps the next "TO" clear of it.
                ref = y + 29;
            } else {
                gOvlFrameText(small, text, 320 - qoverTextWidth(text, small) / 2, y, c, palette);
            }
        }
        p = ref;
    }
    const uint8_t m = gGameMode;
    if ((m == 0 && gGameSubMode == 2) || m == 3 || (m >= 5 && m <= 10))
        return;
    char score[16];
    qstrFormat(score, sizeof score, "%ld", long(r.comboScore));
    drawCentred(score, 400, kOvlValueRgb, 0);
}
