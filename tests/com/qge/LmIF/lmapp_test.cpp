#include "com/qge/LmIF/lmapp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwcol.h"
#include "Qge/Com/QglTw/qtwlight.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwmdlrender.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qprop.h"
#include "Qge/QgeMods/qscene.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/QgeMods/qtaginf.h"
#include "com/menu/gui/gui.h"
#include "com/qge/LmIF/lmif.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "support/gamefolder.h"
#include "support/modlwriter.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/geometry/tpmaterial.h"
#include "com/action/comdata.h"
#include "com/action/rider.h"
#include "com/qge/qactor.h"
#include "support/colworld.h"
#include "support/debugprint.h"
#include "support/logcapture.h"
#include "support/qalwriter.h"
#include "platform/vslimports.h"
#include "platform/vslmain.h"
#include "platform/vsltime.h"
#include "support/qtwengine.h"
#include "support/tempdir.h"
#include "tessel/geometry/tplight.h"
#include "tessel/im/twim2d.h"

namespace {
// Tag data: the 16-bit id word, then room for the link at byte 8.
struct Tag {
    uint8_t bytes[12] = {};
    explicit Tag(uint16_t id) { std::memcpy(bytes, &id, 2); }
    const char* text() const { return reinterpret_cast<const char*>(bytes); }
    uint32_t    link() const
    {
        uint32_t v;
        std::memcpy(&v, bytes + 8, 4);
        return v;
    }
};

TEST(LmApp, LinkFacesPointAtTheFirstFaceWithTheEdgeId)
{
    // Face 0 tags id 0x905 (0x7905 masked to 12 bits), found on face 2's second edge
    // (face 1 has it too, but past its three edge tags); face 1 tags id 7, which
    // no edge has; face 2's tag word is 0: skipped.
    Tag      f0(0x7905), f1(7), f2(0), e5(0x905), e9(9);
    QTagFace faces[3] = {};
    faces[0].name       = f0.text();
    faces[0].strings[0] = e9.text();
    faces[1].name       = f1.text();
    faces[1].strings[3] = e5.text();
    faces[2].name       = f2.text();
    faces[2].strings[1] = e5.text();
    std::memset(f2.bytes + 8, 0xAB, 4);
    lmappLinkFaces(faces, 3);
    EXPECT_EQ(f0.link(), 3u);
    EXPECT_EQ(f1.link(), 0u);
    EXPECT_EQ(f2.link(), 0xABABABABu) << "a zero tag word is left alone";
}

TEST(LmApp, SunColourHalvesAndLifts)
{
    const uint8_t hit[3] = {0, 101, 255};
    uint8_t       rgba[4];
    lmappSunColour(hit, rgba);
    EXPECT_EQ(rgba[0], 32);
    EXPECT_EQ(rgba[1], 82);
    EXPECT_EQ(rgba[2], 159);
}

// The sun: every third call a line from the current rider's actor 1000
// units down gives the ground's colour, halved and lifted, to the main light.
TEST(LmApp, TheSunTakesTheGroundsColourEveryThirdTick)
{
    QtwTestEngine engine;
    const float   half = 3000;
    ASSERT_TRUE(colWorldStart(engine, {{{{-half, 0, -half}, {half, 0, -half}, {-half, 0, half}}, 0},
                                       {{{half, 0, -half}, {half, 0, half}, {-half, 0, half}}, 0}},
                              half));
    static QActor actor;
    actor.position                 = {10, -100, 20};
    gPlayerRecsGroup[0].riderActor = &actor;
    gCurrentPlayer                 = 0;
    const uint8_t white[4] = {255, 255, 255, 255};
    QtwLight*     light    = qtwLightCreate(0, white);
    ASSERT_NE(light, nullptr);
    QObj main{};
    main.implementation = light;
    gLmMainLight        = &main;
    gLmSunTick          = 0;
    QVec3     from = actor.position, to = {10, 900, 20};
    QtwColHit hit{};
    ASSERT_EQ(qtwcolLineTest(&from, &to, kQtwColWorld, nullptr, &hit), 1);
    const uint8_t    ground = qtwcolHitColor(&hit)[1];
    std::vector<int> set;  // the calls that coloured the light
    for (int call = 1; call <= 10; call++) {
        qtwLightSetColor(light, white);  // a colour the sun never gives: at most 255 / 2 + 32
        lmappUpdateSun();
        const TwRGBAReal* c = TpLightGetColor(light->light);
        if (c->red != 1.0f) {
            set.push_back(call);
            EXPECT_EQ(c->green, float(ground / 2 + 32) * 0.003921568859368563f);
        }
    }
    EXPECT_EQ(set, (std::vector<int>{3, 6, 9}));
    // the line reaches 1000 units: ground just past it gives no colour
    for (const auto& [height, reaches] : {std::pair<float, bool>{-999.95f, true}, {-1000.05f, false}}) {
        actor.position.y = height;
        gLmSunTick       = 2;
        qtwLightSetColor(light, white);
        lmappUpdateSun();
        EXPECT_EQ(TpLightGetColor(light->light)->red != 1.0f, reaches) << height;
    }
    gLmMainLight                   = nullptr;
    gPlayerRecsGroup[0].riderActor = nullptr;
    qtwLightDestroy(light);
}

TpAtomic* firstCallback(TpAtomic* atomic, void* out)
{
    *static_cast<TpAtomicCallBackRender*>(out) = atomic->renderCallBack;
    return nullptr;
}

// The level's props: each model's colour made opaque on its own materials, and
// the props named "light_" drawn as billboards.
TEST(LmApp, PropsTurnOpaqueAndLightPropsFaceTheCamera)
{
    QtwTestEngine engine;
    ASSERT_TRUE(engine.start());
    ModlSpec model;
    model.name      = "Crate";
    model.materials = {modlMaterial("Quad", 1, 1, {0xFFFFFF}, 0x40302010u)};
    model.lods      = {{0.0f, modlClump({{0x10, -1}}, "Quad")}};
    GameFolderParts parts;
    parts.model = modlBody(model);
    gameFolderWrite(engine.game->path(), parts);
    ASSERT_EQ(qsceneOpen(GameFolder::kScene), 1);
    std::vector<QtwModel*> models;
    for (QtwListNode* n = qobjPropList()->first; n; n = n->next)
        models.push_back(static_cast<QtwModel*>(qobjGetModel(reinterpret_cast<QpropInst*>(n)->object)));
    ASSERT_EQ(models.size(), size_t(GameFolder::kPlacedProps));
    // the second placed prop (the only one of its definition) as a light
    *reinterpret_cast<QpropInst*>(qobjPropList()->first->next)->definition = qstrHash("light_");

    lmappResetPropColors();
    lmappAttachLightObjects();
    for (size_t i = 0; i < models.size(); i++) {
        ASSERT_EQ(qtwModelMaterialCount(models[i]), 1u);
        uint32_t word;
        std::memcpy(&word, qtwmatGetColor(qtwModelGetMaterial(models[i], 0)), 4);
        EXPECT_EQ(word, 0xFF302010u) << i;
        const TpGeometry* g = models[i]->definition->firstGeometry;
        EXPECT_TRUE(TpGeometryGetFlags(g) & kTpGeometryModulateMaterialColor) << i;
        EXPECT_EQ(std::memcmp(TpMaterialGetColor(TpGeometryGetMaterial(g, 0)), &word, 4), 0) << i;
        TpAtomicCallBackRender draw = nullptr;
        TpClumpForAllAtomics(models[i]->clump, firstCallback, &draw);
        EXPECT_EQ(draw == qtwModelRenderBillboard, i == 1) << i;
    }
    qsceneClose();
}

std::vector<void*> gFreed;
void (*gHeapFree)(void*);
void recordFree(void* block)
{
    gFreed.push_back(block);
    gHeapFree(block);
}

// The roller's edge list outlives the levels and goes with the application.
TEST(LmApp, ShutdownDestroysTheRollerEdgeList)
{
    QtwTestEngine engine;
    ASSERT_TRUE(engine.start());
    QList* const edges = gQrollerEdgesGroup;
    ASSERT_NE(edges, nullptr);
    gQsystemMode = kQsystemStarting;
    gHeapFree    = gTwFree;
    gTwFree      = recordFree;
    EXPECT_EQ(lmappShutdown(), 1);
    gTwFree = gHeapFree;
    EXPECT_EQ(gQrollerEdgesGroup, nullptr);
    // a heap block's header lies 8 bytes before what it hands out
    EXPECT_NE(std::find(gFreed.begin(), gFreed.end(), reinterpret_cast<uint8_t*>(edges) - 8), gFreed.end());
}

TEST(LmApp, LoadingBarStopsAtItsRightEdge)
{
    EXPECT_EQ(lmappBarRight(0, 0), 104);
    EXPECT_EQ(lmappBarRight(192, 0), 104 + 192 * 436 / 384);
    EXPECT_EQ(lmappBarRight(380, 0), 535);
    EXPECT_EQ(lmappBarRight(382, 0), 536) << "537 stops at 536";
    EXPECT_EQ(lmappBarRight(384, 0), 536);
    EXPECT_EQ(lmappBarRight(4000, 5), 536);
    EXPECT_EQ(lmappBarRight(220, 13), 536) << "the test levels have totals of their own";
    EXPECT_EQ(lmappBarRight(300, 0), 104 + 340) << "436 pixels over the level's total";
    for (int32_t outside : {-1, kLmLevels, kLmLevels + 1})
        EXPECT_EQ(lmappBarRight(192, outside), 104 + 218) << outside << " takes level 0's total";
    // halfway through each level's total the bar is halfway along
    const uint32_t totals[12] = {384, 344, 316, 292, 264, 228, 300, 220, 268, 276, 276, 284};
    for (int level = 0; level < 12; level++)
        EXPECT_EQ(lmappBarRight(totals[level] / 2, level), 104 + 218) << level;
}

// The five layouts a profile's key-map set picks for the level's pad, as
// {DirectInput key, pad button} pairs.
TEST(LmApp, KeyMapSetsHoldTheirLayouts)
{
    enum : uint8_t {
        Esc = 0x01, W = 0x11, E = 0x12, R = 0x13, Ret = 0x1C, A = 0x1E, S = 0x1F, D = 0x20, F = 0x21, Grave = 0x29,
        Space = 0x39, N7 = 0x47, N8 = 0x48, N9 = 0x49, N4 = 0x4B, N5 = 0x4C, N6 = 0x4D, Add = 0x4E, N0 = 0x52,
        NEnter = 0x9C, RCtrl = 0x9D, Home = 0xC7, Up = 0xC8, Prior = 0xC9, Left = 0xCB, Right = 0xCD, End = 0xCF,
        Down = 0xD0, Next = 0xD1, Ins = 0xD2, Del = 0xD3,
    };
    const std::vector<uint8_t> sets[5] = {
        {Left, 4, Right, 5, Up, 6, Down, 7, E, 8, S, 9, F, 10, D, 11, W, 14, R, 15, Esc, 12, Ret, 13, Space, 20},
        {N4, 4, N6, 5, N8, 6, N5, 7, Space, 8, S, 9, D, 10, N0, 11, A, 14, F, 15, Grave, 12, Ret, 13, Esc, 20, Up, 6,
         Down, 7},
        {A, 4, D, 5, W, 6, S, 7, N8, 8, N4, 9, N6, 10, N5, 11, N7, 14, N9, 15, Add, 12, Ret, 13, Esc, 20, Up, 6, Down, 7},
        {Left, 4, Right, 5, Up, 6, Down, 7, N5, 8, N4, 9, N6, 10, RCtrl, 11, N0, 14, NEnter, 15, End, 12, Ret, 13, Esc, 20},
        {A, 4, D, 5, W, 6, S, 7, Home, 8, Ins, 9, Prior, 10, Space, 11, Del, 14, Next, 15, Grave, 12, Ret, 13, Esc, 20,
         Up, 6, Down, 7},
    };
    for (uint8_t set = 0; set < 5; set++) {
        const uint8_t* map = lmappKeyMap(set);
        std::vector<uint8_t> pairs;
        for (int i = 0; i < 32 && map[i] != 0xFF; i++)
            pairs.push_back(map[i]);
        EXPECT_EQ(pairs, sets[set]) << int(set);
    }
}

TEST(LmApp, KeyMapSetsPastTheTableTakeSetZero)
{
    EXPECT_EQ(lmappKeyMap(4), kLmKeyMaps[4]);
    DebugPrintCapture log;
    EXPECT_EQ(lmappKeyMap(5), kLmKeyMaps[0]);
    EXPECT_NE(log.text().find("key map set 5 unknown"), std::string::npos) << log.text();
    for (const auto& set : kLmKeyMaps) {
        const void* end = std::memchr(set, 0xFF, sizeof set);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ((static_cast<const uint8_t*>(end) - set) % 2, 0) << "pairs, then the end mark";
    }
}
// The art's RAM-disk name dies with the art, so a later open cannot read the freed block.
TEST(LmApp, FreedMenuArtNoLongerOpens)
{
    QalLibrary wrapper;
    wrapper.groups.push_back({0, {qalPlain("the menu art")}});
    TempDir  dir;
    CwdGuard cwd;
    dir.write("Assets/intwrap.qal", qalBuild(wrapper));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EXIT(
        {
            startEngineFiles();
            lmappLoadInterfaceArt();
            const std::string name = guiSetAssetFile("intart.qal");
            const bool        named = name.rfind("rd00:", 0) == 0;
            lmappFreeInterfaceArt();
            _exit(named && !qfileOpen(name.c_str(), 1, nullptr) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A wrapper whose art cannot be read names its file before the fatal end.
TEST(LmApp, MenuArtThatCannotBeReadNamesTheWrapper)
{
    QalLibrary noArt, emptyArt;
    noArt.groups.push_back({3, {qalPlain("not the art")}});
    emptyArt.groups.push_back({0, {qalPlain("")}});
    for (const QalLibrary* wrapper : {&noArt, &emptyArt}) {
        TempDir  dir;
        CwdGuard cwd;
        dir.write("Assets/intwrap.qal", qalBuild(*wrapper));
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        EXPECT_EXIT(
            {
                startEngineFiles();
                lmappLoadInterfaceArt();
            },
            ::testing::ExitedWithCode(3),
            "app: assets.intwrap\\.qal, group 0, entry 0: the menu art cannot be read\n(.|\n)*"
            "Could not load menu art asset file");
    }
}
}  // namespace

namespace {
std::string gTitle;
HWND        gTitled;
BOOL recordTitle(HWND window, const char* text)
{
    gTitled = window;
    gTitle  = text ? text : "";
    return 1;
}
}  // namespace

// What the application's start-up leaves the engine with before the first
// frame: the world scale, the camera's clip and fog, the frame limit, the title
// and a static heap of 4 MiB.
TEST(LmApp, StartUpSetsTheEngineForTheGame)
{
    VslProc* slot = vslImportSlot("USER32.dll", "SetWindowTextA");
    ASSERT_NE(slot, nullptr);
    const VslProc kept = *slot;
    *slot              = reinterpret_cast<VslProc>(recordTitle);
    QtwTestEngine engine;
    engine.bare = false;
    const bool started = engine.start();
    *slot              = kept;
    ASSERT_TRUE(started);
    float scale = 0, limit = 0;
    uint32_t clearOn = 9, background = 9;
    qtwGetParameter(1, &scale, nullptr);
    qtwGetParameter(0, &limit, nullptr);
    qtwGetParameter(3, &clearOn, nullptr);
    qtwGetParameter(4, &background, nullptr);
    EXPECT_EQ(scale, 100.0f);
    EXPECT_EQ(limit, 60.0f);
    EXPECT_EQ(clearOn, 1u);
    EXPECT_EQ(background, 0u);
    EXPECT_EQ(gQtwParamFlags & 2u, 2u) << "parameter 16 on";
    EXPECT_EQ(vslWinMainGlobals.quitKeyOff, 1u) << "parameter 20 on";
    ASSERT_NE(gLmCamera, nullptr);
    const QtwCamera* eye = static_cast<const QtwCamera*>(qobjGetModel(gLmCamera));
    EXPECT_EQ(eye->flags & 2u, 0u) << "the camera's clear flag off";
    EXPECT_EQ(eye->fogColour, 0u);
    EXPECT_EQ(eye->farClip, 200.0f);
    EXPECT_EQ(eye->fogMargin, 200.0f);
    EXPECT_EQ(gTitle, "Vastrel");
    EXPECT_EQ(gTitled, vslWinMainGlobals.window);
    // 4 MiB, less what the start-up itself took from it
    EXPECT_EQ(qmemStaticFits(0x400000 + 1), 0);
    EXPECT_EQ(qmemStaticFits(0x300000), 1);
}

namespace {
std::vector<std::vector<TwIm2DVertex>> gDrawn;
int32_t recordDrawn(int32_t, TwIm2DVertex* v, int32_t n)
{
    gDrawn.emplace_back(v, v + n);
    return 1;
}

struct Rect {
    float    x0, y0, x1, y1;
    uint32_t colour;
    bool     operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rect& r)
{
    return o << "(" << r.x0 << "," << r.y0 << ")-(" << r.x1 << "," << r.y1 << ") " << std::hex << r.colour << std::dec;
}

// A drawn quad as its corners, which it lists clockwise from the top left, and its colour.
Rect rectOf(const std::vector<TwIm2DVertex>& v)
{
    EXPECT_EQ(v.size(), 4u);
    if (v.size() != 4)
        return {};
    EXPECT_EQ(v[1].x, v[2].x);
    EXPECT_EQ(v[0].x, v[3].x);
    EXPECT_EQ(v[0].y, v[1].y);
    EXPECT_EQ(v[2].y, v[3].y);
    for (const TwIm2DVertex& c : v)
        EXPECT_EQ(c.diffuse, v[0].diffuse);
    return {v[0].x, v[0].y, v[2].x, v[2].y, v[0].diffuse};
}
}  // namespace

// The loading screen on a 640 x 480 screen: the picture white over the whole
// screen, the bar's frame and the bar, which grows by 4 on each call.
TEST(LmApp, LoadingScreenDrawsThePictureTheFrameAndTheBar)
{
    QtwTestEngine engine;
    engine.device.block.im2DRenderPrimitive = recordDrawn;
    ASSERT_TRUE(engine.start());
    gDrawn.clear();
    lmappDrawSprite(nullptr);
    ASSERT_EQ(gDrawn.size(), 1u);
    EXPECT_EQ(rectOf(gDrawn[0]), (Rect{0, 0, 640, 480, 0xFFFFFFFFu}));
    EXPECT_EQ(gDrawn[0][0].u, 0.0f);
    EXPECT_EQ(gDrawn[0][0].v, 0.0f);
    EXPECT_EQ(gDrawn[0][2].u, 1.0f);
    EXPECT_EQ(gDrawn[0][2].v, 1.0f);

    const Rect frame = {100, 320, 540, 360, 0xFF182939u};
    gSelLevelSetting = 0;
    gLmLoadFlag      = 188;
    gDrawn.clear();
    EXPECT_EQ(lmappDrawLoading(nullptr), 1);
    EXPECT_EQ(gLmLoadFlag, 192u);
    ASSERT_EQ(gDrawn.size(), 2u) << "no picture: the frame and the bar";
    EXPECT_EQ(rectOf(gDrawn[0]), frame);
    EXPECT_EQ(rectOf(gDrawn[1]), (Rect{104, 324, 104 + 218, 356, 0xFFB4AD42u})) << "halfway through level 0's 384";
}

namespace {
uint64_t gClock;
uint64_t tickingClock() { return gClock += 100; }  // a tenth of a second a reading
}  // namespace

// A movie from the menus plays under its name with the last three letters
// made "AVI", between two waits of 3000 ms.
TEST(LmApp, MenuMoviesPlayAsAviBetweenTwoWaits)
{
    QtwTestEngine engine;
    ASSERT_TRUE(engine.start());
    vslTimeSetSource(tickingClock, 1000);
    const struct {
        const char* entry;
        const char* played;
    } cases[] = {
        {"bin\\movie\\UNSHOT.STR", "bin\\movie\\UNSHOT.AVI"},
        {"ABC", "AVI"},
        {"AB", "AB"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        const uint64_t from = gClock;
        moviePlay(c.entry);
        EXPECT_TRUE(log.has(std::string("movie: ") + c.played + ": ")) << log.text();
        EXPECT_GE(gClock - from, 6000u);
    }
    vslTimeSetSource(nullptr, 0);
}
