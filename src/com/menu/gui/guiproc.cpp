/*
 * Answers the messages sent to labels, buttons, lines and boxes, and draws them. A label's draw
 * goes from guiLabelProc to guiLabelPlace for origin and size, then to the sprite with its
 * animation step, then to the text line by line; a line that starts with an exclamation mark goes
 * to guiParseMarkup instead of being printed. Buttons reuse the label's procedure and add focus
 * and up and down navigation. Drawing works through the 2-D layer's numbered settings, which
 * outlast a call, so the code here sets or restores those it depends on.
 */
#include "com/menu/gui/guiproc.h"

#include <cctype>
#include <cstring>

#include "com/menu/gui/guiint.h"

namespace {
constexpr int kMarkupLine = 1024;  // a markup line longer than this is read up to here

// One-shot: the first B directive that parses uses it up and sets it back to 0.
uint32_t gMarkupTarget;

// The first byte goes lowest: {1, 2, 3} packs to 0x030201.
uint32_t rgbWord(const uint8_t rgb[3]) { return rgb[0] | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16; }

// One draw's step through the animation lists; the index never leaves the
// entries in use, whatever count and index were set.
void animStep(GuiElement* e)
{
    const int32_t count = e->animCount > kGuiAnimSteps ? kGuiAnimSteps : e->animCount;
    if (count == 0)
        return;
    int32_t i = e->animIndex;
    if (i < 0 || i >= count)
        i = i < 0 ? 0 : count - 1;
    uint16_t& f = e->animFlags;
    // An entry with duration 3 stays for four draws: the one that switches to it with the tick at
    // 0, then three that raise the tick to 3. The draw after that moves on. Duration 0 moves on at
    // every draw.
    if (e->animTick < e->animDurations[i]) {
        ++e->animTick;
    } else {
        e->animTick = 0;
        if (!(f & kGuiAnimBackwards)) {
            // With four entries, a plain repeat runs 0 1 2 3 0, and back and forth runs 0 1 2 3 2
            // 1 0 1, so the end entries are not shown twice in a row. Without repeat the last
            // entry stays and the run flag is cleared, which stops further steps.
            if (++i >= count) {
                if (!(f & kGuiAnimRepeat))
                    i = count - 1, f &= uint16_t(~(kGuiAnimRun | kGuiAnimBackwards | kGuiAnimRepeat));
                else if (!(f & kGuiAnimPingPong))
                    i = 0;
                else
                    i = count - 2, f |= kGuiAnimBackwards;
            }
        } else if (--i < 0) {
            if (!(f & kGuiAnimRepeat))
                i = count - 1, f &= uint16_t(~(kGuiAnimRun | kGuiAnimRepeat));
            else if (!(f & kGuiAnimPingPong))
                i = count - 1;
            else
                i = 1, f &= uint16_t(~kGuiAnimBackwards);
        }
        if (i < 0 || i >= count)
            i = i < 0 ? 0 : count - 1;  // back and forth over a single entry
    }
    e->animIndex = int16_t(i);
    e->frame     = e->animFrames[i];
}

void drawSprite(GuiElement* e, const GuiPlace& p, bool highlighted)
{
    if (e->animFlags & kGuiAnimNoSprite)
        return;
    if (e->animFlags & kGuiAnimRun)
        animStep(e);
    qprimSet(8, (e->animFlags & kGuiAnimKey8) ? 1 : 0);
    if (e->animFlags & kGuiAnimAlpha) {
        qprimSet(7, 1);
        qprimSet(15, e->alpha);
    } else {
        qprimSet(7, 0);
    }
    qprimSet(14, uint32_t(e->palette));
    QPrimAsset* picture = highlighted && e->spriteFocused ? e->spriteFocused : e->sprite;
    if (!picture)
        return;  // the 2-D state would still hold the last element's sprite
    if (e->flags & kGuiHighlight) {
        qprimSetColor(222, 222, 156, 17);
        qprimSet(16, uint32_t(gGuiPulse));
    }
    // Comes after the highlight on purpose of order: both write setting 16, so on an element with
    // both flags the tint amount replaces the pulse.
    if (e->flags & kGuiTinted) {
        qprimSet(17, e->tintColour);
        qprimSet(16, uint32_t(e->tintAmount));
    }
    qprimSetPicture(picture);
    qprimDrawSprite(e->frame, p.x0 + e->spriteDx, p.y0 + e->spriteDy);
    // Setting 16 would otherwise carry over into whatever is drawn next.
    if (e->flags & (kGuiHighlight | kGuiTinted))
        qprimSet(16, 0);
}

void drawText(GuiElement* e, const GuiPlace& p)
{
    if ((e->textFlags & kGuiTextNone) || !e->text)
        return;
    char* text = static_cast<char*>(qmemdmmLock(e->text));
    if (!text)
        return;
    const uint16_t tf    = e->textFlags;
    int32_t        lineY = 0;
    size_t         at    = 0;
    while (text[at]) {
        char*        line = text + at;
        const size_t len  = std::strcspn(line, "\n");
        qprimSet(19, (tf & kGuiTextKey19) ? 1 : 0);
        if (tf & kGuiTextColour) {
            qprimSet(20, 1);
            qprimSet(22, rgbWord(e->textRgb));
        } else {
            qprimSet(20, 0);
        }
        // Tinted text overwrites these three, so they are saved for each line and put back below,
        // also when the loop is about to end early.
        const uintptr_t k15 = qprimGet(15), k17 = qprimGet(17), k16 = qprimGet(16);
        if (tf & kGuiTextTinted) {
            qprimSet(18, 1);
            qprimSet(15, e->alpha);
            qprimSet(17, e->tintColour);
            qprimSet(16, uint32_t(e->tintAmount));
        } else {
            qprimSet(18, 0);
        }
        qprimSet(23, uint32_t(e->textStyle));
        qprimSet(24, uint32_t(int32_t(e->textSpacing)));
        qprimSetFont(e->font);
        // Lines are the font's value plus 1 apart: with 12 they start at 0, 13 and 26 below textY.
        int32_t        tx = e->textX, ty = e->textY + lineY;
        const uint16_t fh = qprimFontFlags(e->font);
        bool           go = true;
        if (line[0] == '!') {
            // parsed from a copy, unlocked: a B directive may set this very text
            char         copy[kMarkupLine];
            const size_t n = len < sizeof copy - 1 ? len : sizeof copy - 1;
            std::memcpy(copy, line, n);
            copy[n] = 0;
            qprimSetPicture(e->sprite);
            qprimSet(8, 1);
            const QDmmHandle h = e->text;
            qmemdmmUnlock(h);
            guiParseMarkup(copy, p.x0 + tx, p.y0 + ty);
            // The text may have been replaced or shortened while it was unlocked, so the offset is
            // good only if the handle is the same and the text still reaches the end of this line.
            // Whenever go ends up false no lock is held, which is why the return below does not
            // unlock.
            go = e->text == h && (text = static_cast<char*>(qmemdmmLock(h))) != nullptr;
            if (go && std::strlen(text) < at + len) {
                qmemdmmUnlock(h);
                go = false;
            }
        } else {
            const char end = line[len];
            // The line is cut off in place for the measuring and drawing calls; the saved
            // character has to go back before the loop looks for the newline.
            line[len]      = 0;
            const int32_t lw = (tf & kGuiTextFixed) ? int32_t(len) * e->textSpacing : qprimTextWidth(e->font, line);
            if (tf & kGuiTextCentreX)
                tx += (p.w - lw) / 2;
            // Centres a single line, not the block: in a height of 40 with a font value of 12 the
            // first line starts 14 down and later ones follow below it.
            if (tf & kGuiTextCentreY)
                ty += (p.h - int32_t(fh)) / 2;
            if (tf & kGuiTextRight)
                tx += p.w - lw;
            if (tf & kGuiTextFixed)
                qprimDrawTextMono(line, p.x0 + tx, p.y0 + ty);
            else
                qprimDrawText(line, p.x0 + tx, p.y0 + ty);
            line[len] = end;
        }
        qprimSet(24, 0);
        qprimSet(23, 0);
        qprimSet(15, k15);
        qprimSet(17, k17);
        qprimSet(16, k16);
        if (!go)
            return;
        lineY += fh + 1;
        at += len;
        if (text[at] == '\n')
            ++at;
    }
    qmemdmmUnlock(e->text);
}

void labelDraw(GuiElement* e, bool highlighted)
{
    const GuiPlace p = guiLabelPlace(e, highlighted);
    drawSprite(e, p, highlighted);
    // The scale is meant for the sprite; the text uses the scaled size for its alignment but is
    // drawn after the reset.
    if (p.scaleSet)
        qprimStateReset();
    drawText(e, p);
}

// The comma counts as a blank, so "10, 20,30" reads as three numbers.
bool isSpace(char c) { return c == ' ' || c == ','; }

// "$", up to the closing "$" (at most the text limit kept); null when a "!" or
// the end of the line comes first.
const char* readText(const char* p, char* out, bool tilde)
{
    if (*p != '$')
        return nullptr;
    ++p;
    int n = 0;
    for (; *p != '$'; ++p) {
        if (*p == '!' || *p == 0 || *p == '\n')
            return nullptr;
        // A text over the limit is cut but still scanned to its closing sign, so the next
        // directive is found. The buffer needs kGuiTextMax + 1 bytes.
        if (n < kGuiTextMax)
            out[n++] = tilde && *p == '~' ? '\'' : *p;
    }
    out[n] = 0;
    return p + 1;
}

const char* readInts(const char* p, int32_t* out, int n)
{
    // The first number that fails turns p null and ends the loop; later entries of out are then
    // left unset.
    for (int i = 0; i < n && p; ++i)
        p = guiParseInt(p, &out[i]);
    return p;
}
}  // namespace

// Changes the 2-D scale as well as computing, so a caller has to reset it when scaleSet is true.
// The size comes from the sprite frame if there is a sprite, else from the element's own width and
// height.
GuiPlace guiLabelPlace(const GuiElement* e, bool highlighted)
{
    GuiPlace p{e->x + e->slideX, e->y + e->slideY, e->width, e->height, false};
    QPrimAsset* sized = highlighted && e->spriteFocused ? e->spriteFocused : e->sprite;
    if (sized) {
        p.w = qprimSpriteFrameWidth(sized, e->frame);
        p.h = qprimSpriteFrameHeight(sized, e->frame);
    }
    if (e->flags & kGuiScaled) {
        qprimSetScale(e->scaleX, e->scaleY);
        p.scaleSet = true;
        if (e->flags & kGuiWide) {
            p.w = p.w * 160 / 100;
        } else {
            p.w = int32_t(e->scaleX * float(p.w));
            p.h = int32_t(e->scaleY * float(p.h));
        }
    } else if (e->flags & kGuiWide) {
        qprimSetScale(1.0f, 1.0f);
        p.scaleSet = true;
        p.w        = p.w * 160 / 100;
    }
    // Has to follow the scaling, as it needs the final size: a width of 100 made wide is 160, and
    // the origin moves 80 to the left.
    if (e->flags & kGuiCentreX)
        p.x0 -= p.w / 2;
    if (e->flags & kGuiCentreY)
        p.y0 -= p.h / 2;
    return p;
}

int32_t guiLabelProc(uint32_t message, GuiElement* e, uintptr_t a, uintptr_t)
{
    if (message == kGuiMsgUpdate)
        return 1;
    if (message != kGuiMsgDraw)
        return 0;
    labelDraw(e, a != 0);
    return 1;
}

int32_t guiButtonProc(uint32_t message, GuiElement* e, uintptr_t a, uintptr_t b)
{
    switch (message) {
    case kGuiMsgUpdate: return guiLabelProc(message, e, a, b);
    case kGuiMsgDraw: return guiLabelProc(message, e, (e->flags & kGuiFocused) ? 1 : a, b);
    case kGuiMsgTakeFocus: guiFocusTake(e); return 1;
    case kGuiMsgLoseFocus: guiFocusLose(e); return 1;
    case kGuiMsgUp:
    case kGuiMsgUp2:
    case kGuiMsgDown:
    case kGuiMsgDown2: {
        const uint8_t to = e->nav[(message == kGuiMsgUp || message == kGuiMsgUp2) ? 0 : 1];
        if (!to)
            return 0;
        // The neighbour shares the upper 24 bits of the id: from 0x12340105 a nav value of 7 leads
        // to 0x12340107. A value of 0 means no neighbour and leaves the message unhandled.
        guiFocusById((e->id & ~0xFFu) | to);
        return 1;
    }
    default: return 0;
    }
}

int32_t guiRectProc(uint32_t message, GuiElement* e, uintptr_t, uintptr_t)
{
    if (message != kGuiMsgDraw)
        return 0;
    qprimSet(5, rgbWord(e->textRgb));
    qprimSet(6, 1);
    // One line, with spriteDx and spriteDy as the absolute end point rather than an offset.
    qprimDrawLine(e->x, e->y, e->spriteDx, e->spriteDy);
    return 1;
}

int32_t guiBoxProc(uint32_t message, GuiElement* e, uintptr_t, uintptr_t)
{
    if (message != kGuiMsgDraw)
        return 0;
    qprimSet(5, rgbWord(e->textRgb));
    for (int32_t in = 0; in < 2; ++in) {
        // The second pass lies one unit further in: (10,10)-(50,30) is followed by
        // (11,11)-(49,29), which gives a border two lines thick.
        const int32_t x0 = e->x + in, y0 = e->y + in, x1 = e->spriteDx - in, y1 = e->spriteDy - in;
        qprimDrawLine(x0, y0, x1, y0);
        qprimDrawLine(x1, y0, x1, y1);
        qprimDrawLine(x1, y1, x0, y1);
        qprimDrawLine(x0, y1, x0, y0);
    }
    return 1;
}

int32_t guiNullHandler(uint32_t, GuiElement*, uintptr_t, uintptr_t) { return 0; }

void guiSetMarkupTarget(uint32_t id) { gMarkupTarget = id; }

const char* guiParseInt(const char* text, int32_t* out)
{
    const char* p = text;
    while (isSpace(*p))
        ++p;
    bool    negative = false;
    int64_t value    = 0;
    // A minus sign flips the sign wherever it stands among the digits, so "--5" is 5. No digits at
    // all gives 0, not a failure.
    for (; *p == '-' || (*p >= '0' && *p <= '9'); ++p) {
        if (*p == '-') {
            negative = !negative;
            continue;
        }
        value = value * 10 + (*p - '0');
        if (value > int64_t(1) << 31)
            return nullptr;  // more than 32 bits hold
    }
    // 2147483648 passes only when negative. The check in the loop keeps the 64-bit value itself
    // from overflowing on long digit strings.
    if (value > (int64_t(1) << 31) - (negative ? 0 : 1))
        return nullptr;
    while (isSpace(*p))
        ++p;
    if (out)
        *out = int32_t(negative ? -value : value);
    return p;
}

void guiParseMarkup(const char* text, int32_t baseX, int32_t baseY)
{
    if (!text)
        return;
    const char* p = text;
    // Directives must follow one another directly; other text between them, an unknown letter or
    // an argument that does not parse ends the whole run. What was drawn or set before that stays.
    while (p && p[0] == '!') {
        const char c = char(std::toupper(static_cast<unsigned char>(p[1])));
        p += 2;
        if (c == '!')
            continue;
        char    words[kGuiTextMax + 1];
        int32_t v[3];
        switch (c) {
        case 'B':
            p = readText(p, words, false);
            if (p && gMarkupTarget) {
                guiSetText(guiFindById(gMarkupTarget), words);
                gMarkupTarget = 0;
            }
            break;
        case 'S':
            p = readInts(p, v, 3);
            // With a base of (100,50), "!S10,20,3" draws frame 3 at (110,70), from the picture the
            // caller selected beforehand.
            if (p)
                qprimDrawSprite(uint16_t(v[2]), baseX + v[0], baseY + v[1]);
            break;
        case 'T':
            p = readInts(p, v, 2);
            if (p)
                p = readText(p, words, true);
            break;
        default: return;
        }
    }
}
