// The level load on the render driver: the lights the level's markers ask
// for and the props' colours, read back once the level runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwlight.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qprop.h"
#include "Qge/QgeMods/qstring.h"
#include "com/qge/LmIF/lmapp.h"
#include "pacing/vslpacing.h"
#include "platform/vsltime.h"
#include "support/enginegpu.h"
#include "support/gamefolder.h"
#include "support/gamelevels.h"
#include "support/modlwriter.h"
#include "support/scenewriter.h"
#include "support/tempdir.h"
#include "Qge/Com/QglTw/qtwmdlrender.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tplight.h"
#include "tessel/maths/twframe.h"

namespace fs = std::filesystem;

namespace {
// Each read returns a value one higher than the last, so time in the engine passes by being read
// and a run does not depend on the machine's speed. The increment is atomic, so two threads
// reading at once would still get different values.
std::atomic<uint64_t> gNow;
uint64_t              clockMs() { return gNow++; }

// The aim is target minus spot: (20, -30, -40), of length about 53.85.
constexpr Vec3W kSpot = {5, -20, 5}, kTarget = {25, -50, -35};
// Its length is 0.05, so a direction passed on without being scaled to length 1 would fail the
// comparison.
constexpr Vec3W kAim  = {0, 0.03f, 0.04f};  // the untargeted spot's own direction, however short
constexpr Vec3W kSpot3 = {0, -30, 0}, kTarget3 = {0, -30, 7};

// The plain level the selection loads, given marker points for three spot
// lights (the first and third aimed at their targets, the second by its own
// direction) and three props whose model's colour is not opaque, one of them a
// "light_".
void writeLitLevel(const TempDir& game)
{
    const std::string dir = game.path() + "/Assets/Levels/";
    ModlSpec          model;
    model.name      = "Crate";
    model.materials = {modlMaterial("Quad", 1, 1, {0xFFFFFF}, 0x40302010u)};
    model.lods      = {{0.0f, modlClump({{0x10, -1}}, "Quad")}};
    const std::string body  = modlBody(model);
    const std::string light = std::string("\xC0\x80\x40\xFF", 4);
    const std::string points =
        scptChunk(qstrHash("SpotLight"), 1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, kSpot, light) +
        scptChunk(qstrHash("SpotLightT"), 1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, kTarget) +
        scptChunk(qstrHash("SpotLight"), 2, {0, 0, 0}, kAim, {0, 0, 0}, {-5, -20, 5}, light) +
        scptChunk(qstrHash("SpotLight"), 3, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, kSpot3, light) +
        scptChunk(qstrHash("SpotLightT"), 3, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, kTarget3) + sdpaChunk(body) +
        gameStartPoints();
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Both definitions share one body, so any difference in how the two models are drawn has to
    // come from the name.
    const std::string defs  = pdblChunk(qstrHash("crate"), "crate", body) + pdblChunk(qstrHash("light_"), "light_", body);
    const std::string placed = prblChunk(qstrHash("crate"), identity, {10, 0, 10}) +
                               prblChunk(qstrHash("light_"), identity, {0, 0, -6}) +
                               prblChunk(qstrHash("crate"), identity, {-10, 0, 4});
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"lit.pts", points},
                                      {"lit.pdf", defs}, {"lit.prp", placed}})
        game.write("Assets/Levels/" + name, bytes);
    // Sizes are read from disk, so the lit files must be written before the scene file is built.
    // The plain.mat and plain.bsp files must already be in the folder too, because file_size
    // throws on a missing file.
    const auto size = [&](const char* name) { return uint32_t(fs::file_size(dir + name)); };
    game.write("Assets/Levels/plain.scn",
               sceneFile({scfiRecord(1, size("plain.mat"), "plain.mat"),
                                     scfiRecord(4, size("plain.bsp"), "plain.bsp"), scfiRecord(3, 0, ""),
                                     scfiRecord(6, size("lit.pts"), "lit.pts"), scfiRecord(2, size("lit.pdf"), "lit.pdf"),
                                     scfiRecord(5, size("lit.prp"), "lit.prp")}));
}

// A light's direction in engine axes, from its frame's at row.
QVec3 direction(QObj* light)
{
    // Engine y and z run opposite to the frame's, so both change sign: a frame direction of (0,
    // -0.6, -0.8) reads as (0, 0.6, 0.8) here.
    const QtwLight* q  = static_cast<const QtwLight*>(light->implementation);
    const TwMatrix* m  = TwFrameGetMatrix(TpLightGetFrame(q->light));
    return {m->at.x, -m->at.y, -m->at.z};
}

// Scales the wanted vector to length 1 but leaves the read one alone, so a light whose direction
// is not of unit length fails. For kAim the wanted values are (0, 0.6, 0.8). The wanted vector
// must not be zero, since its length is the divisor.
void expectUnit(const QVec3& got, Vec3W want, const char* what)
{
    const double n = std::sqrt(double(want.x) * want.x + double(want.y) * want.y + double(want.z) * want.z);
    EXPECT_NEAR(got.x, want.x / n, 1e-5) << what;
    EXPECT_NEAR(got.y, want.y / n, 1e-5) << what;
    EXPECT_NEAR(got.z, want.z / n, 1e-5) << what;
}

// Writes the atomic's draw callback through out, overwriting what an earlier visit left. The null
// return asks the walk to stop, which is what makes the result the first atomic's.
TpAtomic* firstCallback(TpAtomic* atomic, void* out)
{
    *static_cast<TpAtomicCallBackRender*>(out) = atomic->renderCallBack;
    return nullptr;
}

const TpLight* tpOf(QObj* light) { return static_cast<const QtwLight*>(light->implementation)->light; }
int32_t        flagsOf(QObj* light) { return TpLightGetFlags(tpOf(light)); }
int32_t        typeOf(QObj* light) { return TpLightGetType(tpOf(light)); }

class LmAppLevel : public ::testing::Test {
protected:
    // The time source is process-wide, so it is cleared here or a later test would go on reading
    // gNow.
    void TearDown() override { vslTimeSetSource(nullptr, 0); }
    EngineGpuFolders        f_;
    // Held by the fixture, not by the test body, so the variable's object lives until the fixture
    // is destroyed.
    std::unique_ptr<EnvVar> keys_;
};
}  // namespace

// Drives the real menu with scripted keys until the level runs, then inspects the lights and props
// that the load left behind.
TEST_F(LmAppLevel, TheLevelsSpotLightsAimAndItsPropsAreOpaque)
{
    // the main menu's first entry, then the four stages of the selection
    keys_.reset(new EnvVar("VSL_KEYS", "f6:enter,f70:enter,f80:enter,f90:enter,f100:enter"));
    vslTimeSetSource(clockMs, 1000);
    ASSERT_EQ(vslKeysInstall(), 1);
    GameFolderParts plain;
    plain.plainLevels = true;
    ASSERT_NO_FATAL_FAILURE(engineGpuOpen(f_.game, plain, false));
    // Comes after the engine is opened with the plain levels, because it measures two of their
    // files and then replaces their scene with one naming the lit files.
    ASSERT_NO_FATAL_FAILURE(writeLitLevel(f_.game));
    // The bound turns a level that never starts into a failed assertion below instead of an
    // endless loop. The last scripted key is at 100, which leaves about as many frames again for
    // the load.
    while (gQsystemMode != kQsystemAction && vslPacingShownFrames() < 200) {
        ASSERT_EQ(qtwOnIdle(), 1);
        qtwDrawFrame();
    }
    ASSERT_EQ(gQsystemMode, kQsystemAction);

    ASSERT_NE(gLmMainLight, nullptr);
    for (int n = 0; n < 3; n++)
        ASSERT_NE(gLmSpotLights[n], nullptr) << "spot light " << n + 1;
    // The expected unit vector is (20, -30, -40) / 53.85, about (0.371, -0.557, -0.743).
    expectUnit(direction(gLmSpotLights[0]), {kTarget.x - kSpot.x, kTarget.y - kSpot.y, kTarget.z - kSpot.z},
               "from the spot to its target");
    expectUnit(direction(gLmSpotLights[1]), kAim, "its own direction");
    expectUnit(direction(gLmSpotLights[2]), {0, 0, 1}, "the third, to its target");
    EXPECT_NE(typeOf(gLmMainLight), typeOf(gLmSpotLights[0])) << "the main light is the ambient one";
    EXPECT_EQ(flagsOf(gLmMainLight), 1);
    EXPECT_EQ(flagsOf(gLmSpotLights[0]), 1) << "a targeted light";
    EXPECT_EQ(flagsOf(gLmSpotLights[2]), 1) << "a targeted light";

    int props = 0, billboards = 0;
    for (QtwListNode* n = qobjPropList()->first; n; n = n->next) {
        // The list links nodes, and the cast back to the instance holds because the node sits at
        // its start.
        QpropInst* prop  = reinterpret_cast<QpropInst*>(n);
        auto*      model = static_cast<QtwModel*>(qobjGetModel(prop->object));
        ASSERT_NE(model, nullptr);
        uint32_t word;
        // Copying the four bytes into a word compares the channels at once: 0x40302010 in the file
        // must arrive as 0xFF302010, with just the top byte changed.
        std::memcpy(&word, qtwmatGetColor(qtwModelGetMaterial(model, 0)), 4);
        EXPECT_EQ(word, 0xFF302010u) << "drawn opaque, its colour kept";
        // Stays null if the clump has no atomics, so a leftover value cannot be taken for a
        // callback.
        TpAtomicCallBackRender draw = nullptr;
        TpClumpForAllAtomics(model->clump, firstCallback, &draw);
        // The first word of the definition is compared with the name's hash, so the two props of
        // the crate definition give false and the third gives true.
        const bool light = *prop->definition == qstrHash("light_");
        EXPECT_EQ(draw == qtwModelRenderBillboard, light) << "a light_ faces the camera";
        billboards += light;
        props++;
    }
    // The totals keep the loop from passing on an empty or shortened list.
    EXPECT_EQ(props, 3);
    EXPECT_EQ(billboards, 1);
}
