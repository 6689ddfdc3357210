/*
 * Feeds hand-built chunk streams to the loaders of prop definitions, placed props and scene
 * points, then reads the results back from the engine's lists. The fixture opens a scene first,
 * because what the loaders make belongs to the open scene and goes when it closes. A definition
 * has to be fed before the placed props that carry its id. Malformed input ends the process with
 * status 3, so those cases run as exit tests in a child process.
 */
#include "Qge/QgeMods/qprop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qscene.h"
#include "Qge/QgeMods/qscnpts.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "support/debugprint.h"
#include "support/gamefolder.h"
#include "support/iffwriter.h"
#include "support/qtwengine.h"
#include "support/scenewriter.h"

namespace {
using ::testing::ExitedWithCode;

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Props and points fed straight to their handlers inside an open scene.
class QpropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.start());
        ASSERT_EQ(qsceneOpen(GameFolder::kOtherScene), 1);
    }
    // Stops at the first handler that returns 0 and passes that on. With no chunk of the given id
    // the handler is not called and the result stays 1, so a wrong id looks like success; that is
    // why the tests check the lists as well.
    int32_t feed(const std::string& chunks, const char* id, QiffHandlerFunc handler)
    {
        data_ = chunks;
        QfileHandle* f  = qfileOpenRamDisk(data_.data(), uint32_t(data_.size()));
        QiffReader*  r  = qiffOpen(f, kQiffAnyId, 0);
        int32_t      ok = 1;
        for (int more = qiffFindChunk(r, qiffId(id)); more && ok; more = qiffNextChunk(r, qiffId(id)))
            ok = handler(r, nullptr, nullptr);
        qiffClose(r);
        qfileClose(f, nullptr);
        return ok;
    }
    QtwTestEngine     engine;
    std::string       data_;
    DebugPrintCapture print;
};

// The release hook is a plain function that gets just its data pointer, so what it saw is kept in
// globals for the test to read after the scene has closed.
int   gReleased;
void* gReleasedData;
void  countRelease(void* data)
{
    gReleased++;
    gReleasedData = data;
}

TEST_F(QpropTest, PlacedPropsShareTheirDefinitionAndGoWithTheScene)
{
    const uint32_t id = qstrHash("Crate");
    // The definition goes in first: qpropLoad searches for it by id and ends the program when
    // there is none.
    ASSERT_EQ(feed(pdblChunk(id, "Crate"), "PDBL", qpropLoadDef), 1);
    const QpropDef* def = reinterpret_cast<QpropDef*>(qobjTreeObjectList()->first);
    EXPECT_EQ(def->user[0].data, nullptr) << "no OBJI: an empty user slot";
    // The expected value grows with the index, 0x100 + 6 = 0x106, so a record read one word off
    // would show.
    EXPECT_EQ(def->words[0], 0x100u);
    EXPECT_EQ(def->words[6], 0x106u);

    // Has to be set before the feed, since positions are multiplied while loading: z = 3 becomes
    // 6, and {4, -5, 6} further down becomes 8, -10, 12.
    gQtwWorldScale = 2.0f;
    // Leaves the y axis alone and exchanges x and z with one sign changed, a turn of 90 degrees;
    // its quaternion has a w of about 0.707 in size, where the identity gives exactly 1.
    const float quarter[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    ASSERT_EQ(feed(prblChunk(id, kIdentity, {1, 2, 3}, "abcd") + prblChunk(id, quarter, {-1, 0, 0}), "PRBL", qpropLoad), 1);
    ASSERT_EQ(qobjPropList()->count, 2u);
    QpropInst* a = reinterpret_cast<QpropInst*>(qobjPropList()->first);
    QpropInst* b = reinterpret_cast<QpropInst*>(qobjPropList()->last);
    // An instance refers to its definition through the address of the id field, so that is what is
    // compared.
    EXPECT_EQ(a->definition, &def->id);
    EXPECT_EQ(b->definition, &def->id);
    EXPECT_NE(a->object, b->object);
    EXPECT_EQ(qobjGetPosition(a->object)->z, 6.0f) << "position x world scale";
    EXPECT_EQ(a->words[3], 0x203u);
    EXPECT_EQ(a->object->rotation.w, 1.0f);
    EXPECT_NE(b->object->rotation.w, 1.0f) << "a quarter turn";
    // every row and column of the stored rotation, and each position component, in its place
    QMatrix turned;
    qmatrixIdentity(&turned);
    // Three unequal angles make a matrix that differs from its transpose, so rows taken for
    // columns would fail the comparison.
    const QAngle tilt[3] = {0x0900, 0x1600, 0x2300};
    qmatrixRotateEuler(&turned, &turned, tilt);
    float rows[9];
    for (int i = 0; i < 9; i++)
        rows[i] = turned.m[i / 3][i % 3];
    ASSERT_EQ(feed(prblChunk(id, rows, {4, -5, 6}), "PRBL", qpropLoad), 1);
    QpropInst* c = reinterpret_cast<QpropInst*>(qobjPropList()->last);
    // The expected quaternion starts from the angles taken back out of the matrix, not from tilt:
    // the trip through the matrix may round, and the comparison below is byte for byte.
    QAngle     back[3];
    qmatrixToEuler(back, &turned);
    QQuat want;
    qquatFromEuler(&want, back, 0);
    EXPECT_EQ(std::memcmp(&c->object->rotation, &want, sizeof want), 0);
    EXPECT_EQ(qobjGetPosition(c->object)->x, 8.0f);
    EXPECT_EQ(qobjGetPosition(c->object)->y, -10.0f);
    EXPECT_EQ(qobjGetPosition(c->object)->z, 12.0f);
    EXPECT_EQ(std::memcmp(a->user[0].data, "abcd", 4), 0);
    static const uint8_t zeros[kQpropUserDataMin - 4] = {};
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(a->user[0].data) + 4, zeros, sizeof zeros), 0)
        << "a short object info reads as zeros up to the least block";

    // Slot 0 holds the object info that was loaded; slot 1 is filled by hand here to show that
    // closing the scene calls a release function found in a slot.
    b->user[1].data    = &gReleased;
    b->user[1].release = countRelease;
    qsceneClose();
    EXPECT_EQ(gReleased, 1) << "a release function is called with its data";
    EXPECT_EQ(gReleasedData, &gReleased);
    EXPECT_EQ(qobjPropList()->count, 0u);
    EXPECT_EQ(qmemFreeListUsedCount(gQobjPool), 1u) << "the application's camera is left";
}

// One malformed stream. The definition flag picks the handler, qpropLoadDef when true and
// qpropLoad when false, and message is a pattern matched against the error output.
struct BadProp {
    const char* why;
    std::string chunks;
    const char* id;
    bool        definition;
    const char* message;
};

// The count of an OBJI may claim more than its chunk holds: the read clamps,
// the rest of the block is zero and the load goes on.
TEST_F(QpropTest, ObjectInfoPastItsChunkIsReadAsFarAsItGoes)
{
    const uint32_t id = qstrHash("Crate");
    // The chunk holds 4 data bytes. 40 is a plain overrun, while 0xFFFFFFF0 is so near the 32-bit
    // limit that adding 16 to it already wraps to 0.
    for (uint32_t n : {40u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(n);
        print.clear();
        const std::string chunks = IffWriter().begin("PDBL").header("PDIN", 56).u32(56).u32(id).bytes(std::string(48, '\0'))
                                       .chunk("MODL", gameFolderModelBody()).header("OBJI", 12).u32(0).u32(n).bytes("wxyz")
                                       .end().data();
        ASSERT_EQ(feed(chunks, "PDBL", qpropLoadDef), 1);
        EXPECT_TRUE(print.has("QIFF: qiffChunkReadData: Clamping size\n")) << print.text();
        const QpropDef* def = reinterpret_cast<QpropDef*>(qobjTreeObjectList()->last);
        ASSERT_NE(def->user[0].data, nullptr);
        const uint8_t* data = static_cast<const uint8_t*>(def->user[0].data);
        EXPECT_EQ(std::memcmp(data, "wxyz", 4), 0);
        static const uint8_t zeros[36] = {};
        // For 40 the whole block is compared, 4 bytes read and 36 zero; for the huge count just
        // the least block is.
        EXPECT_EQ(std::memcmp(data + 4, zeros, n == 40 ? 36 : kQpropUserDataMin - 4), 0) << "zero where the read did not reach";
    }
    // Both rounds used the same id, and the second definition was added beside the first instead
    // of replacing it.
    EXPECT_EQ(qobjTreeObjectList()->count, 2u);

    // a name that fills its 20 bytes keeps 19 of them and its end
    ASSERT_EQ(feed(pdblChunk(qstrHash("Long"), std::string(20, 'n')), "PDBL", qpropLoadDef), 1);
    EXPECT_STREQ(reinterpret_cast<QpropDef*>(qobjTreeObjectList()->last)->name, std::string(19, 'n').c_str());
}

TEST_F(QpropTest, MalformedPropsEndTheProgram)
{
    const uint32_t id = qstrHash("Crate");
    // This OBJI ends right after its two words, so none of the 9 bytes it counts exist. That is
    // fatal, unlike the partly filled chunk of the test above.
    std::string    empty = IffWriter().begin("PDBL").header("PDIN", 56).u32(56).u32(id).bytes(std::string(48, '\0'))
                            .chunk("MODL", gameFolderModelBody()).header("OBJI", 8).u32(0).u32(9).end().data();
    const BadProp kCases[] = {
        {"no PDIN", IffWriter().begin("PDBL").chunk("MODL", "").end().data(), "PDBL", true, "qprop : Prop Def has no data!!!"},
        {"PDIN size", pdblChunk(id, "Crate", "", "", 52), "PDBL", true, "qprop : Prop Def header size invalid"},
        {"no MODL", IffWriter().begin("PDBL").header("PDIN", 56).u32(56).u32(id).bytes(std::string(48, '\0')).end().data(),
         "PDBL", true, "qprop : Prop Def has no geometry!!!"},
        {"OBJI that holds nothing of its count", empty, "PDBL", true, "All data read"},
        {"no record", IffWriter().begin("PRBL").end().data(), "PRBL", false, "qprop : Prop has no data!!!"},
        {"record size", prblChunk(id, kIdentity, {0, 0, 0}, "", 70), "PRBL", false, "qprop : Prop header size invalid"},
        {"no definition", prblChunk(id, kIdentity, {0, 0, 0}), "PRBL", false, "qprop : No prop def corresponds to the prop"},
    };
    // The feeds run in child processes, so no case leaves a definition behind that the "no
    // definition" case could find.
    for (const BadProp& c : kCases)
        EXPECT_EXIT(feed(c.chunks, c.id, c.definition ? qpropLoadDef : qpropLoad), ExitedWithCode(3), c.message) << c.why;
    // a definition whose id is no name's hash: its model cannot be found by name
    ASSERT_EQ(feed(pdblChunk(12345, "Crate"), "PDBL", qpropLoadDef), 1);
    EXPECT_EXIT(feed(prblChunk(12345, kIdentity, {0, 0, 0}), "PRBL", qpropLoad), ExitedWithCode(3), "Model not in scene:Crate");
}

TEST_F(QpropTest, ScenePointsKeepTheirVectorsAndAreFoundAsMarkers)
{
    gQtwWorldScale = 0.5f;
    const uint32_t hash = qstrHash("Globals");
    // The vectors arrive in the order a, b, c, position. The checks below show a and c with their
    // signs turned, b as given, and the position alone scaled: {2, 4, 6} x 0.5 = {1, 2, 3}.
    ASSERT_EQ(feed(scptChunk(hash, 0, {1, 2, 3}, {4, 5, 6}, {-7, 8, 0}, {2, 4, 6}, "xy") +
                       scptChunk(hash, 1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}) +
                       scptChunk(hash, 0, {9, 9, 9}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}),
                   "SCPT", qscnptsReadChunk),
              1);
    EXPECT_EQ(qscnptsCount(), 3u);
    const QScenePoint* p = qtwcamFindMarker(hash, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->a.x, -9.0f) << "newest first: the later point of a name and index wins";
    // The list runs third, second, first point fed, so two steps from the newest reach the one
    // with distinct values.
    p = p->next->next;
    EXPECT_EQ(p->a.x, -1.0f);
    EXPECT_EQ(p->a.y, -2.0f);
    EXPECT_EQ(p->a.z, -3.0f);
    EXPECT_EQ(p->b.z, 6.0f);
    EXPECT_EQ(p->c.x, 7.0f);
    EXPECT_EQ(p->position.x, 1.0f);
    EXPECT_EQ(p->position.y, 2.0f);
    EXPECT_EQ(p->position.z, 3.0f);
    EXPECT_EQ(std::memcmp(p->user, "xy", 2), 0);
    // Name and index both have to match: index 2 was not fed under this name, and no point was fed
    // under the other.
    EXPECT_EQ(qtwcamFindMarker(hash, 2), nullptr);
    EXPECT_EQ(qtwcamFindMarker(qstrHash("Player"), 0), nullptr);

    EXPECT_EXIT(feed(scptChunk(hash, 0, {}, {}, {}, {}, "", 72), "SCPT", qscnptsReadChunk), ExitedWithCode(3),
                "qscnpts : Point data size mismatch");
    EXPECT_EXIT(feed(IffWriter().begin("SCPT").end().data(), "SCPT", qscnptsReadChunk), ExitedWithCode(3),
                "qscnpts : Point has no data!!!");
    qsceneClose();
    EXPECT_EQ(qscnptsCount(), 0u);
}
}  // namespace
