#include <gtest/gtest.h>

#include "Qge/QgeMods/qmath.h"
#include "com/action/phys.h"
#include "com/action/rider.h"
#include "ovltest.h"

int32_t ovlComboRise(uint32_t age);

namespace {
ComboEntry entry(uint8_t trick, uint8_t modifier, uint8_t spin, uint8_t repeats = 0, uint8_t flags = 0)
{
    ComboEntry e{};
    e.trick     = trick;
    e.modifier  = modifier;
    e.halfTurns = spin;
    e.repeats   = repeats;
    e.flags     = flags;
    return e;
}

std::string name(const ComboEntry& e, int withFlags = 1)
{
    char text[128];
    ovlFormatTrickName(text, sizeof text, &e, withFlags);
    return text;
}

constexpr uint8_t kNo = 255, kAlley = 2, kHalfCab = 4;

TEST(OvlTrickNames, PlainAndSpecialNames)
{
    struct Case {
        ComboEntry  e;
        int         withFlags;
        const char* want;
    };
    const Case cases[] = {
        {entry(kNo, 0, 2), 1, "truck driver"},
        {entry(kNo, 0, 3), 1, "540 truck driver"},
        {entry(kNo, 0, 2, 2), 1, "double truck driver"},
        {entry(kNo, 0, 4, 5, kHalfCab | kAlley), 1, "half-cab alley-oop 720 sick truck driver"},
        {entry(kNo, 0, 1), 1, "180 barspin"},  // one half turn: no truck driver
        {entry(3, 0, 0), 1, "flip  driver"},
        {entry(3, 0, 0, 1), 1, "flip  driver"},
        {entry(3, 0, 2, 2), 1, "limo  driver"},
        {entry(3, 0, 0, 3), 1, "triple flip  driver"},
        {entry(3, 0, 0, 9), 1, "vette  driver"},
        {entry(3, 8, 1, 2), 1, "double no hander flair"},
        {entry(3, kNo, 1), 1, "flair"},
        {entry(1, 1, 0), 1, "no footer can-can"},
        {entry(1, 1, 2), 1, "360 no footer can-can"},
        {entry(4, 6, 3), 1, "540 superman seat grab"},
        {entry(10, 3, 2), 1, "x-up flail"},
        {entry(2, 3, 2, 3), 1, "360 triple x-up tabletop"},
        {entry(44, kNo, 0), 1, "manual"},
        {entry(kNo, kNo, 7), 1, "1260 spin"},
        {entry(kNo, kNo, 1), 1, "180 spin"},
        {entry(2, 8, 0, 6), 1, "sick no hander tabletop"},  // five repeats and more
        {entry(kNo, kNo, 0), 1, ""},
        {entry(kNo, kNo, 8), 1, "extreme spin"},
        {entry(6, kNo, 9), 1, "tailwhip"},  // past the spin words: none
        {entry(6, kNo, 3, 0, kHalfCab | kAlley), 1, "half-cab 540 alley-oop tailwhip"},
        {entry(6, kNo, 1, 0, kHalfCab), 1, "half-cab tailwhip"},
        {entry(6, kNo, 2, 0, kHalfCab), 1, "half-cab 360 tailwhip"},  // past the half-cab's own half turn
        {entry(6, kNo, 3, 0, kHalfCab | kAlley), 0, "540 tailwhip"},  // flags only when asked
        {entry(kNo, 0, 2, 0, kHalfCab), 0, "truck driver"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(name(c.e, c.withFlags), c.want) << c.want;
}

TEST(OvlTrickNames, NamesByIdAndBounds)
{
    EXPECT_STREQ(ovlTrickName(0), "turndown");
    EXPECT_STREQ(ovlTrickName(45), "nose wheelie");
    EXPECT_NE(ovlTrickName(33), nullptr);
    EXPECT_EQ(ovlTrickName(46), nullptr);
    EXPECT_STREQ(ovlModifierName(37), "busdriver");
    EXPECT_EQ(ovlModifierName(38), nullptr);
    // A name past its buffer is cut, terminated.
    char text[12];
    std::memset(text, 'x', sizeof text);
    const ComboEntry e = entry(19, 24, 8, 4, kHalfCab | kAlley);
    ovlFormatTrickName(text, sizeof text, &e, 1);
    EXPECT_STREQ(text, "half-cab ex");
    char feet[16];
    ovlFormatFeetInches(feet, sizeof feet, 1000);  // 393.7 inches
    EXPECT_STREQ(feet, "32' 10\"");
    ovlFormatFeetInches(feet, sizeof feet, 24);  // 9.45 inches, rounded to the nearest
    EXPECT_STREQ(feet, "0' 9\"");
}

TEST(OvlHudValues, TimerTextAndColour)
{
    struct Case {
        int32_t     ticks;
        const char* text;
        uint32_t    rgb;
    };
    const Case cases[] = {
        {3600, "2:00", 0xD0D0D0}, {151, "0:05", 0xC05050}, {152, "0 06", 0xD0D0D0},
        {1, "0:00", 0xC05050},    {0, "0:00", 0xC05050},   {1771, "0:59", 0xD0D0D0},
        {1800, "1:00", 0xD0D0D0}, {15, "0 01", 0xC05050},  {16, "0:01", 0xC05050},
        {1772, "1 00", 0xD0D0D0}, {1802, "1 01", 0xD0D0D0}, {3572, "2 00", 0xD0D0D0},  // the minute's edges
    };
    for (const Case& c : cases) {
        char text[16];
        ovlFormatTimer(text, sizeof text, c.ticks);
        EXPECT_STREQ(text, c.text) << c.ticks;
        EXPECT_EQ(ovlTimerColour(c.ticks), c.rgb) << c.ticks;
    }
}

TEST(OvlHudValues, GaugeMarkerRows)
{
    // feet = cm x 0.0328084; below 15 feet the gauge starts at 0
    EXPECT_EQ(ovlHeightMarkerY(0.0f), 379);
    EXPECT_EQ(ovlHeightMarkerY(100.0f), 379 - 49);  // 3.28 ft x 14.95 = 49.05
    EXPECT_EQ(ovlHeightMarkerY(450.0f), 379 - 220);  // 14.76 ft
    EXPECT_EQ(ovlHeightMarkerY(3000.0f), 379 - 224);  // always 15 feet above the base
    EXPECT_EQ(ovlBalanceMarkerY(0.5f), 238 + 45);
    EXPECT_EQ(ovlBalanceMarkerY(-0.3f), 238 - 27);
    EXPECT_EQ(ovlBalanceMarkerY(2.0f), 238 + 80);
    EXPECT_EQ(ovlBalanceMarkerY(-1.0f), 238 - 80);
    EXPECT_EQ(ovlBalanceMarkerY(-0.9f), 238 - 80);  // 81 pixels under: held at 80
    EXPECT_EQ(ovlBalanceMarkerY(0.9f), 238 + 80);   // and 81 over
    // just under 7 pixels at the scale given: a larger scale would reach 7
    EXPECT_EQ(ovlBalanceMarkerY(0.07753212004899979f), 238 + 6);
}

TEST(OvlHudValues, PulseSavingAndVolumes)
{
    qmathInitTables();
    // 64 + trunc(95.5 (sin + 1)) over a 30-tick cycle, grey with blend 2
    EXPECT_EQ(ovlPulseAt(0), ovlBlend(159 * 0x010101u, 2));
    EXPECT_EQ(ovlPulseAt(15) & 0xFF, 159u);
    EXPECT_EQ(ovlPulseAt(7) & 0xFF, 64u + uint32_t(95.5 * (qmathSin(7 * 2184) + 1.0)));
    EXPECT_GT(ovlPulseAt(7) & 0xFF, 240u);
    EXPECT_LT(ovlPulseAt(22) & 0xFF, 70u);
    EXPECT_EQ(ovlPulseAt(30), ovlPulseAt(0));
    EXPECT_EQ(ovlSavingBrightness(0), 0u);
    EXPECT_EQ(ovlSavingBrightness(3), 82u);
    EXPECT_EQ(ovlSavingBrightness(30), 192u);
    EXPECT_EQ(ovlSavingBrightness(55), 137u);
    EXPECT_EQ(ovlSavingBrightness(59), 27u);
    for (int level = 0; level <= 18; level++)
        EXPECT_EQ(ovlVolumeLevel(level), level == 18 ? 127 : 7 * level);
}

TEST(OvlHudValues, MessageFading)
{
    // hint: up over the first 30 ticks, down from 60 to 31, held below
    EXPECT_EQ(ovlHintLevel(89, 0), 32);  // trunc(1.2 x 2) x 16
    EXPECT_EQ(ovlHintLevel(85, 0), 112);
    EXPECT_EQ(ovlHintLevel(70, 0), 160);
    EXPECT_EQ(ovlHintLevel(40, 160), 160);
    EXPECT_EQ(ovlHintLevel(35, 160), 64);
    EXPECT_EQ(ovlHintLevel(31, 160), 0);
    EXPECT_EQ(ovlHintLevel(20, 48), 48);
    // goal message: held from 90 to 61
    EXPECT_EQ(ovlGoalLevel(119, 0), 32);
    EXPECT_EQ(ovlGoalLevel(75, 160), 160);
    EXPECT_EQ(ovlGoalLevel(40, 160), 160);
    EXPECT_EQ(ovlGoalLevel(33, 160), 32);
    EXPECT_EQ(ovlGoalLevel(10, 32), 32);
    // status: bright, then down in steps of 16
    EXPECT_EQ(ovlStatusLevel(61), 240);
    EXPECT_EQ(ovlStatusLevel(60), 240);  // min(15, trunc(17.7))
    EXPECT_EQ(ovlStatusLevel(41), 192);
    EXPECT_EQ(ovlStatusLevel(4), 0);
    // track title: even steps at both ends, 128 between
    EXPECT_EQ(ovlTrackLevel(200), 128);
    EXPECT_EQ(ovlTrackLevel(10), 80);
    EXPECT_EQ(ovlTrackLevel(29), 128);  // 28 is above 16
    EXPECT_EQ(ovlTrackLevel(355), 32);
    EXPECT_EQ(ovlTrackLevel(331), 128);
}

TEST(OvlHudValues, ComboEntriesRise)
{
    qmathInitTables();
    EXPECT_EQ(ovlComboRise(0), 0);
    EXPECT_EQ(ovlComboRise(45), int32_t(200.0 - 200.0 * qmathCos(45 * 364)));
    // a quarter turn from the engine's table: its cosine is not quite 0
    EXPECT_EQ(ovlComboRise(46), int32_t(200.0 - 200.0 * qmathCos(16384)));
    EXPECT_GE(ovlComboRise(46), 199);
    EXPECT_EQ(ovlComboRise(1000), ovlComboRise(46));
}

// The elements' items: the score counts up, the gauges show and hide.
TEST_F(OvlTest, ScoreCountsUpAndJumpsOnlyWhenAsked)
{
    ovlInit();
    ovlSetElementVisible(kOvlScore, 1);
    OvlScoreData d{1000, 0, {}};
    ovlSetElementA(kOvlScore, &d);
    std::vector<int32_t> shown;
    for (int i = 0; i < 4; i++) {
        gOvlElements[kOvlScore].draw();
        OvlScoreData out{};
        ovlSetElementB(kOvlScore, &out);
        shown.push_back(out.value);
    }
    EXPECT_EQ(shown, (std::vector<int32_t>{110, 209, 298, 378}));
    d = {50, 0, {}};
    ovlSetElementA(kOvlScore, &d);
    gOvlElements[kOvlScore].draw();
    OvlScoreData out{};
    ovlSetElementB(kOvlScore, &out);
    EXPECT_EQ(out.value, 378);  // no count down
    d = {50, 1, {}};
    ovlSetElementA(kOvlScore, &d);
    gOvlElements[kOvlScore].draw();
    ovlSetElementB(kOvlScore, &out);
    EXPECT_EQ(out.value, 50);
}

TEST_F(OvlTest, VisibilityFollowsTheHiddenBit)
{
    ovlInit();
    EXPECT_TRUE(gOvlElements[kOvlHeight].flags & kOvlElementHidden);
    OvlGaugeData g{300.0f, {}, 0, 4};
    ovlSetElementA(kOvlHeight, &g);  // hidden: its items stay hidden
    const QoverItem* marker = nullptr;
    for (const QoverItem& it : gQoverPool0)
        if (it.type == kQoverRect && reinterpret_cast<const LmifPacketF4*>(it.packet)->xy[0].x == 531)
            marker = &it;
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(lmifTagLength(reinterpret_cast<const LmifPacket*>(marker->packet)->tag), 0u);
    ovlSetElementVisible(kOvlHeight, 1);
    EXPECT_FALSE(gOvlElements[kOvlHeight].flags & kOvlElementHidden);
    EXPECT_NE(lmifTagLength(reinterpret_cast<const LmifPacket*>(marker->packet)->tag), 0u);
    EXPECT_EQ(reinterpret_cast<const LmifPacketF4*>(marker->packet)->xy[0].y, ovlHeightMarkerY(300.0f));
    g.value = 0;
    ovlSetElementA(kOvlHeight, &g);
    EXPECT_EQ(lmifTagLength(reinterpret_cast<const LmifPacket*>(marker->packet)->tag), 0u);
}

// The gauges' frames: the height gauge's lines are black blend 1, the
// balance gauge's plain black.
TEST_F(OvlTest, GaugeFramesAndTheirColourWords)
{
    struct Case {
        int32_t  element;
        int16_t  x0, y0, x1, y1;
        uint32_t word;
        uint8_t  code;
    };
    for (const Case& c : {Case{kOvlHeight, 547, 80, 586, 379, 0x01000000, 0x2A},
                          Case{kOvlBalance, 213, 160, 242, 319, 0x00000000, 0x28}}) {
        gOvlElements[c.element].init(1);
        int lines = 0;
        for (const QoverItem& it : gQoverPool0) {
            const auto* p = reinterpret_cast<const LmifPacketF4*>(it.packet);
            const int   w = p->xy[3].x - p->xy[0].x, h = p->xy[3].y - p->xy[0].y;
            if (it.type != kQoverRect || (w != 1 && h != 1) || p->xy[0].x < c.x0 || p->xy[0].y < c.y0 ||
                p->xy[3].x > c.x1 + 1 || p->xy[3].y > c.y1 + 1)
                continue;
            lines++;
            const uint32_t word = uint32_t(it.flags & kQoverFlagBlend) << 24 | uint32_t(p->head.r) << 16 |
                                  uint32_t(p->head.g) << 8 | p->head.b;
            EXPECT_EQ(word, c.word) << std::hex << word << " element " << std::dec << c.element << " at " << p->xy[0].x << ", " << p->xy[0].y;
            EXPECT_EQ(p->head.code, c.code) << c.element;
        }
        EXPECT_EQ(lines, 4) << c.element;
        gOvlElements[c.element].init(0);
    }
}

TEST_F(OvlTest, HintButtonsAndItsLimit)
{
    sets({{4426, "Press A to go"}, {4427, ""}, {4428, "L then Z"}});
    ovlInit();
    const uint8_t hint = 0;
    ovlSetElementA(kOvlHint, &hint);
    OvlMessageData m{};
    ovlSetElementB(kOvlHint, &m);
    EXPECT_EQ(m.id, 0);
    EXPECT_EQ(m.ticksLeft, 90);
    // the capitals give way to spaces; their glyphs are items of the button font
    int glyphItems = 0;
    std::vector<std::string> lines;
    for (const QoverItem& it : gQoverPool1)
        if (it.type == kQoverGlyph)
            glyphItems++;
    // the score's "0", the physics text, the two lines, a glyph for each of the two buttons
    EXPECT_EQ(glyphItems, 1 + int(std::strlen(ovlString(4282))) +
                              int(std::string("Press     to go").size() + 1 + std::string("     then Z").size() + 1));
    sets({{4426, "ABC"}, {4427, "D"}, {4428, "E"}});
    EXPECT_EXIT(ovlSetElementA(kOvlHint, &hint), ::testing::ExitedWithCode(3),
                "too many buttons in hint string, increase allocation");
}

TEST_F(OvlTest, HeightGaugeNeedsARecordType)
{
    ovlInit();
    ovlSetElementVisible(kOvlHeight, 1);
    OvlGaugeData g{300.0f, {}, 0, 4};
    ovlSetElementA(kOvlHeight, &g);
    gOvlElements[kOvlHeight].draw();  // mode 0 keeps heights
    gGameMode = 12;                   // no mode keeps records there
    EXPECT_EXIT(gOvlElements[kOvlHeight].draw(), ::testing::ExitedWithCode(3),
                "invalid record type in display setup data");
}
// The physics text: string 4282 centred on x 528 in the small font, shown and
// hidden with its element, counted as it draws and gone with the overlay.
TEST_F(OvlTest, PhysicsTextFollowsItsElement)
{
    sets({{4282, "WHEELIE"}});
    ovlInit();
    ASSERT_NE(gPhysHudText, 0xFFFF);
    EXPECT_FALSE(ovlReadText(gPhysHudText).visible);
    ovlSetElementVisible(kOvlPhysics, 1);
    const OvlText t = ovlReadText(gPhysHudText);
    EXPECT_EQ(t.text, "WHEELIE");
    EXPECT_EQ(t.x, 528 - qoverTextWidth("WHEELIE", ovlFont(kOvlFontSmall)) / 2);
    EXPECT_EQ(t.y, 60);
    EXPECT_EQ(t.rgb, 0xC09020u);
    EXPECT_TRUE(t.visible);
    const uint32_t draws = gPhysHudDraws;
    gOvlElements[kOvlPhysics].draw();
    EXPECT_EQ(gPhysHudDraws, draws + 1);
    ovlSetElementVisible(kOvlPhysics, 0);
    EXPECT_FALSE(ovlReadText(gPhysHudText).visible);
    ovlShutdown();
    EXPECT_EQ(gPhysHudText, 0xFFFF);
}

}  // namespace
