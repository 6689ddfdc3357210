/*
 * Checks materials from chunk file to shutdown: reading definitions and images, passes, colour,
 * reference counts, cloning, search by texture name and the assertions on bad input. The helpers
 * nest, with an image and a definition body going into a material chunk that is then processed as
 * a file, and the hook records the material that results. Many tests read the reference counts of
 * the material, the engine texture and the library texture together, because these have to move in
 * step. The fixture starts the engine anew for each test, so usage counts begin at zero.
 */
#include "Qge/Com/QglTw/qtwmat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/QgeMods/qstring.h"
#include "support/bmpwriter.h"
#include "support/chunkwriter.h"
#include "support/debugprint.h"
#include "support/geomengine.h"
#include "support/iffwriter.h"
#include "support/pngwriter.h"
#include "support/qtwtexengine.h"

namespace {
using ::testing::ExitedWithCode;

// Adds zero bytes up to a multiple of four: a size of 70 becomes 72, while 72 is left alone.
std::string padded(std::string s)
{
    s.resize((s.size() + 3) & ~size_t(3));
    return s;
}

std::string bmpImage(int w = 2, int h = 2)
{
    BmpSpec s;
    s.width    = w;
    s.height   = h;
    s.bitCount = 24;
    // The pixels are the same in each image of a given size, so textures made from it differ only
    // by name.
    s.data     = bmpRows(w, h, 24, [](int x, int y) { return uint32_t(0x102030 + x + y); });
    return padded(bmpFile(s));
}

std::string pngImage()
{
    PngPixels px;
    px.width = px.height = 1;
    // Colour type 2 is plain RGB, so one pixel takes three samples.
    px.colorType         = 2;
    px.samples           = {9, 8, 7};
    return padded(pngFile(px));
}

// A definition body: the fixed part with its words and colour, then the name
// (terminated unless told otherwise) and the body cut or padded to size.
std::string madf(const std::string& name, size_t size = 0, uint32_t first = 72, bool terminate = true)
{
    IffWriter w;
    // Four words, 40 filler bytes, a four-byte colour and three more words make 72 bytes, the
    // number that first gives by default. The name therefore starts at offset 72.
    w.u32(first).u32(0x11110001).u32(0x22220002).u32(0x33330003);
    w.bytes(std::string(40, '\x5A'));
    w.bytes(std::string("\x10\x20\x30\x40", 4)).u32(0x44440004).u32(0x55550005).u32(0x66660006);
    w.bytes(name);
    if (terminate)
        w.bytes(std::string(1, '\0'));
    std::string body = w.data();
    // A size of 0 means the natural length rounded up to four. Any other size cuts the body or
    // fills it with zeros, while the first word goes on saying whatever the caller passed.
    body.resize(size ? size : (body.size() + 3) & ~size_t(3));
    return body;
}

// An empty definition or a null image id leaves that chunk out altogether, which is how the
// incomplete materials are built.
std::string mati(const std::string& definition, const char* imageId, const std::string& image)
{
    IffWriter w;
    w.begin("MATI");
    if (!definition.empty())
        w.chunk("MADF", definition).pad4();
    if (imageId)
        w.chunk(imageId, image);
    return w.end().data();
}

struct HookCall {
    QtwMaterial* material;
    void*        user;
};
// Outlives a single test, so SetUp empties it.
std::vector<HookCall> gHookCalls;
void recordHook(QtwMaterial* m, void* user) { gHookCalls.push_back({m, user}); }

class QtwMatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine_.start());
        gHookCalls.clear();
    }
    // The caller holds the one reference that loading gives; adding the texture to a material
    // takes another.
    QtwTexture* texture(const char* name)
    {
        const std::string b = bmpImage();
        return LoadTexture(b.data(), uint32_t(b.size()), name, kQglImageBmp);
    }
    QtwMaterial* sprite(const char* name)
    {
        const std::string b = bmpImage();
        return qtwmatLoadSpriteTexture(b.data(), uint32_t(b.size()), name, kQglImageBmp);
    }
    // The count is available only as printed text, so the output is captured and the number after
    // the fixed prefix is parsed.
    uint32_t inUse()
    {
        DebugPrintCapture print;
        qtwPrintMaterialUsage();
        return uint32_t(std::stoul(print.text().substr(std::string("QGLMAT: Objects in use:").size())));
    }
    QtwTexEngine engine_;
};

TEST_F(QtwMatTest, AMaterialChunkMakesAOnePassMaterialFromItsDefinition)
{
    for (const char* id : {"TBMP", "TPNG"}) {
        SCOPED_TRACE(id);
        gHookCalls.clear();
        // Setting a hook returns the previous one: none in the TBMP round, which comes first, and
        // recordHook itself in the TPNG round.
        EXPECT_EQ(qtwmatSetMaterialHook(recordHook), id[1] == 'B' ? nullptr : recordHook);
        int user = 0;
        const std::string name = std::string("Tex") + id;
        ASSERT_EQ(qtwTestProcessIff(mati(madf(name), id, id[1] == 'B' ? bmpImage() : pngImage()), &user), 1);
        ASSERT_EQ(gHookCalls.size(), 1u);
        EXPECT_EQ(gHookCalls[0].user, &user);
        QtwMaterial* m = gHookCalls[0].material;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->kind, 3);
        EXPECT_EQ(m->refCount, 1);
        EXPECT_EQ(m->passCount, 1);
        EXPECT_EQ(m->definition[0], 0x11110001u);
        EXPECT_EQ(m->definition[1], 0x22220002u);
        EXPECT_EQ(m->definition[2], 0x33330003u);
        const TwRGBA* c = qtwmatGetColor(m);
        // The getter returns the address of the material's own field, not a copy.
        EXPECT_EQ(c, &m->colour);
        EXPECT_EQ(c->red, 0x10);
        EXPECT_EQ(c->alpha, 0x40);
        EXPECT_EQ(m->further[0], 0x44440004u);
        EXPECT_EQ(m->further[1], 0x55550005u);
        EXPECT_EQ(m->reserved, 0u);
        EXPECT_EQ(m->handle, 0u);
        QtwTexture* t = qtwmatGetTexture(m, 0);
        EXPECT_EQ(qtwTextureGetName(t), name);
        EXPECT_EQ(t->refCount, 2);  // its loading reference and the material's
        EXPECT_EQ(t->texture->refCount, 2);
        // The library texture's user data points back to the material that uses it.
        EXPECT_EQ(qtwMatGetUserData(t->texture), m);
        EXPECT_EQ(qtwmatGetRaster(m, 0), TwTextureGetRaster(t->texture));
        EXPECT_EQ(qtwmatFindByTextureHash(qstrHash(name.c_str()), 0), m);
    }
}

TEST_F(QtwMatTest, DefinitionSizes)
{
    struct Case {
        size_t size;
        int    result;
    };
    // each saying 72 first; the short ones lack their name
    const Case cases[] = {{140, 1}, {72, 1}, {68, 0}, {8, 0}, {4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        DebugPrintCapture print;
        EXPECT_EQ(qtwTestProcessIff(mati(madf("Sized", c.size), "TBMP", bmpImage())), c.result);
        EXPECT_EQ(print.has("TwMat: problem loading image\n"), c.result == 0);
    }
    // The two are the materials from the 140 and 72 byte bodies.
    EXPECT_EQ(inUse(), 2u);  // the refused ones made none
}

TEST_F(QtwMatTest, ADamagedDefinitionEndsTheProgram)
{
    struct Case {
        std::string body;
        const char* says;
    };
    // the last read definition said 72: a body too short for a word of its own does not
    ASSERT_EQ(qtwTestProcessIff(mati(madf("Before"), "TBMP", bmpImage())), 1);
    const Case cases[] = {
        {madf("Big", 144), "Data too big"},
        {madf("Odd", 0, 73), "MADF Mismatch"},
        {madf("Short", 68, 73), "MADF Mismatch"},
        {madf("Word", 4, 0), "MADF Mismatch"},
        {madf("Half", 2), "MADF Mismatch"},
        {"", "Trying to read 0 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.size());
        IffWriter w;
        // Written out by hand because mati would leave out an empty definition chunk, and the last
        // case needs one with no bytes in it.
        w.begin("MATI").chunk("MADF", c.body).pad4().chunk("TBMP", bmpImage()).end();
        EXPECT_EXIT(qtwTestProcessIff(w.data()), ExitedWithCode(3), c.says);
    }
}

// Texture chunks answer 1: the chunks after them are read.
TEST_F(QtwMatTest, TheFileGoesOnAfterALooseTextureChunk)
{
    for (const char* id : {"TBMP", "TPNG"}) {
        SCOPED_TRACE(id);
        IffWriter w;
        // These two chunks stand at the top level, outside any MATI, so the definition has to come
        // before the image that uses it.
        w.chunk("MADF", madf("Loose")).pad4().chunk(id, id[1] == 'B' ? bmpImage() : pngImage()).pad4();
        const std::string after = std::string("After") + id;
        qtwTestProcessIff(w.data() + mati(madf(after), "TBMP", bmpImage()));
        EXPECT_NE(qtwmatFindByTextureHash(qstrHash(after.c_str()), 0), nullptr);
    }
}

TEST_F(QtwMatTest, ANameThatFillsItsBodyEndsThere)
{
    // The longer name is read first so that stale bytes would show up: a body of 76 holds exactly
    // the four letters and no terminator, and a name running on could pick up what the earlier one
    // left behind.
    ASSERT_EQ(qtwTestProcessIff(mati(madf("LongerName"), "TBMP", bmpImage())), 1);
    ASSERT_EQ(qtwTestProcessIff(mati(madf("Abcd", 76, 72, false), "TBMP", bmpImage())), 1);
    QtwMaterial* m = qtwmatFindByTextureHash(qstrHash("Abcd"), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(qtwTextureGetName(qtwmatGetTexture(m, 0)), "Abcd");
}

TEST_F(QtwMatTest, AMaterialChunkWithoutDefinitionOrImageGivesNone)
{
    DebugPrintCapture print;
    qtwmatSetMaterialHook(recordHook);
    // The definition alone is not enough: without an image the result is 0 and the hook is not
    // called.
    EXPECT_EQ(qtwTestProcessIff(mati(madf("NoImage"), nullptr, "")), 0);
    EXPECT_TRUE(print.has("TwMat: problem loading image\n"));
    print.clear();
    EXPECT_EQ(qtwTestProcessIff(mati("", "TPNG", pngImage())), 0);
    EXPECT_TRUE(print.has("TwMat: problem loading image\n"));
    EXPECT_TRUE(gHookCalls.empty());
    EXPECT_EQ(inUse(), 0u);  // the material made without a definition went again
    EXPECT_EQ(qtwmatFindByTextureHash(qstrHash(""), 0), nullptr);
    // a texture chunk after the material chunk finds no definition left over
    EXPECT_EXIT(qtwTestProcessIff(IffWriter().chunk("TBMP", bmpImage()).data()), ExitedWithCode(3),
                "Not loadedMADF");
}

TEST_F(QtwMatTest, BitmapChunksAreReadIntoThePresetLoadBuffer)
{
    const std::string bmp = bmpImage();
    // Filled with a byte pattern so that it is plain afterwards whether the loader wrote here.
    std::vector<char> buffer(bmp.size(), '\x77');
    qtwTextureSetLoadBuffer(buffer.data(), uint32_t(buffer.size()));
    ASSERT_EQ(qtwTestProcessIff(mati(madf("Preset"), "TBMP", bmp)), 1);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), bmp) << "the chunk came through the buffer";
    EXPECT_NE(qtwmatFindByTextureHash(qstrHash("Preset"), 0), nullptr);
    std::fill(buffer.begin(), buffer.end(), '\x77');
    ASSERT_EQ(qtwTestProcessIff(mati(madf("Png"), "TPNG", pngImage())), 1);
    EXPECT_EQ(buffer, std::vector<char>(buffer.size(), '\x77')) << "a PNG chunk takes a block of its own";
    // One byte less than the chunk needs, which makes this the tightest failing size.
    qtwTextureSetLoadBuffer(buffer.data(), uint32_t(bmp.size() - 1));
    EXPECT_EXIT(qtwTestProcessIff(mati(madf("Big"), "TBMP", bmp)), ExitedWithCode(3), "Load buffer is too small.");
    // Withdraws the buffer before the vector that owns it goes out of scope.
    qtwTextureSetLoadBuffer(nullptr, 0);
}

TEST_F(QtwMatTest, SixPassesAndTheBoundLibraryMaterialShowsTheLast)
{
    TpMaterial*  tm = geomReadMaterial(ChunkMaterial{});
    ASSERT_NE(tm, nullptr);
    QtwMaterial* m = qtwmatCreateRecord();
    EXPECT_EQ(m->kind, 3);
    EXPECT_EQ(m->refCount, 1);
    // Binds the library material first, so that each texture added afterwards is passed on to it
    // at once.
    qtwmatSetTexture(m, tm);
    std::vector<QtwTexture*> t;
    // Seven textures for six passes: the seventh serves for the overflow check and then as the
    // replacement.
    for (int i = 0; i < 7; i++)
        t.push_back(texture(("Pass" + std::to_string(i)).c_str()));
    for (int i = 0; i < 6; i++) {
        qtwmatAddTexture(m, t[size_t(i)]);
        EXPECT_EQ(TpMaterialGetTexture(tm), t[size_t(i)]->texture);
        EXPECT_EQ(t[size_t(i)]->refCount, 2);
    }
    EXPECT_EQ(m->passCount, 6);
    EXPECT_EQ(qtwmatGetTexture(m, 5), t[5]);
    // The exit checks run in child processes, so the material still has its six passes afterwards.
    EXPECT_EXIT(qtwmatAddTexture(m, t[6]), ExitedWithCode(3), "Too many textures added");
    EXPECT_EXIT(qtwmatGetTexture(m, 6), ExitedWithCode(3), "Out of range");
    EXPECT_EXIT(qtwmatGetRaster(m, 6), ExitedWithCode(3), "Out of range");
    EXPECT_EXIT(qtwmatReplaceTexture(m, t[6], 6), ExitedWithCode(3), "No texture has been added for this render-pass");

    // Replacing pass 2 releases the old texture, retains the new one and shows it on the library
    // material, although pass 2 is not the last.
    qtwmatReplaceTexture(m, t[6], 2);
    EXPECT_EQ(qtwmatGetTexture(m, 2), t[6]);
    EXPECT_EQ(t[2]->refCount, 1);
    EXPECT_EQ(t[6]->refCount, 2);
    EXPECT_EQ(TpMaterialGetTexture(tm), t[6]->texture);
}

TEST_F(QtwMatTest, ColourGoesToTheBoundLibraryMaterialOnly)
{
    QtwMaterial* m = sprite("Tint");
    const TwRGBA red = {200, 10, 20, 255};
    // A sprite material has no library material bound to it, and colour has nowhere else to go, so
    // this asserts.
    EXPECT_EXIT(qtwmatSetColor(m, 0, &red), ExitedWithCode(3), "pMat->pTwMat not set");
    TpMaterial* tm = geomReadMaterial(ChunkMaterial{});
    qtwmatSetTexture(m, tm);
    const TwRGBA before = m->colour;
    // Pass 7 does not exist on this one-pass material, yet the call is accepted; the pass number
    // does not limit where the colour goes.
    qtwmatSetColor(m, 7, &red);
    EXPECT_EQ(TpMaterialGetColor(tm)->red, 200);
    EXPECT_EQ(TpMaterialGetColor(tm)->blue, 20);
    // The material's own colour stays as it was, so qtwmatGetColor does not report a colour set
    // this way.
    EXPECT_EQ(std::memcmp(&m->colour, &before, 4), 0);
}

TEST_F(QtwMatTest, ReferencesMoveThePassTexturesWithThem)
{
    QtwTexture*  a = texture("A");
    QtwTexture*  b = texture("B");
    QtwMaterial* m = qtwmatCreateRecord();
    qtwmatAddTexture(m, a);
    qtwmatAddTexture(m, b);
    EXPECT_EQ(qtwmatRetainMaterial(m), m);
    EXPECT_EQ(m->refCount, 2);
    // One reference from loading, one from being added and one from retaining the material. The
    // library texture's count moves the same way.
    EXPECT_EQ(a->refCount, 3);
    EXPECT_EQ(b->texture->refCount, 3);
    // The test puts the material in the slot table itself. The first release has to leave the
    // handle valid, and only the last one gives the slot back.
    m->handle = vslSlot32Put(m);
    const Slot32Handle h = m->handle;
    qtwmatReleaseTexture(m);
    EXPECT_EQ(m->refCount, 1);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(vslSlot32Get(h), m);
    EXPECT_EQ(inUse(), 1u);
    qtwmatReleaseTexture(m);
    EXPECT_EQ(inUse(), 0u);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(b->texture->refCount, 1);
    EXPECT_EQ(vslSlot32Get(h), nullptr);
    // Any address will do here, as only the handle returned for it matters.
    int other;
    EXPECT_EQ(vslSlot32Put(&other), h);  // the dropped handle is the first reused
}

TEST_F(QtwMatTest, ACloneStartsWithOneReferenceAndRetainsItsTextures)
{
    TpMaterial*  tm = geomReadMaterial(ChunkMaterial{});
    QtwTexture*  a  = texture("CloneA");
    QtwMaterial* m  = qtwmatCreateRecord();
    qtwmatAddTexture(m, a);
    qtwmatSetTexture(m, tm);
    m->colour = TwRGBA{1, 2, 3, 4};
    qtwmatRetainMaterial(m);
    qtwmatRetainMaterial(m);
    m->handle = vslSlot32Put(m);
    // Loading gives 1, adding to the material 1, and the two retains 1 each.
    EXPECT_EQ(a->refCount, 4);
    QtwMaterial* c = qtwmatClone(m);
    ASSERT_NE(c, m);
    // The clone does not inherit the count of 3, nor the handle, which would otherwise name two
    // materials. It shares the texture and the library material.
    EXPECT_EQ(c->refCount, 1);
    EXPECT_EQ(c->handle, 0u);
    EXPECT_EQ(c->passCount, 1);
    EXPECT_EQ(c->passes[0], a);
    EXPECT_EQ(c->material, tm);
    EXPECT_EQ(c->colour.blue, 3);
    // One more, not three: the clone takes a reference for itself and not for the holders of the
    // original.
    EXPECT_EQ(a->refCount, 5);
    qtwmatReleaseTexture(c);
    EXPECT_EQ(a->refCount, 4);
    EXPECT_EQ(m->refCount, 3);
}

TEST_F(QtwMatTest, ASpriteMaterialHoldsTheOnlyTextureReference)
{
    QtwMaterial* m = sprite("Sprite");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->refCount, 1);
    QtwTexture* t = qtwmatGetTexture(m, 0);
    // Unlike a material read from a chunk, whose texture keeps its loading reference as well, a
    // sprite takes that reference over. Releasing the sprite therefore frees the texture too, as
    // the log confirms.
    EXPECT_EQ(t->refCount, 1);
    EXPECT_EQ(t->texture->refCount, 1);
    EXPECT_EQ(qtwMatGetUserData(t->texture), m);
    qtwmatReleaseTexture(m);
    DebugPrintCapture print;
    qtwTextureLogAll();
    EXPECT_TRUE(print.has("Objects in use:0\n"));
}

TEST_F(QtwMatTest, TheHashSearchWalksNewestFirstAndEveryMaterialMustHaveAPass)
{
    QtwMaterial* oldA = sprite("Same");
    QtwMaterial* b    = sprite("Other");
    QtwMaterial* newA = sprite("SAME");  // a name found again: the same texture
    const uint32_t h = qstrHash("Same");
    // The second argument says how many matches to pass over: 0 gives the newest, 1 the one before
    // it, and 2 runs out and gives null.
    EXPECT_EQ(qtwmatFindByTextureHash(h, 0), newA);
    EXPECT_EQ(qtwmatFindByTextureHash(h, 1), oldA);
    EXPECT_EQ(qtwmatFindByTextureHash(h, 2), nullptr);
    EXPECT_EQ(qtwmatFindByTextureHash(qstrHash("Other"), 0), b);
    EXPECT_EQ(qtwmatFindByTextureHash(qstrHash("None"), 0), nullptr);
    // The search reads pass 0 of each material it visits, so a record without passes trips the
    // range assertion. A new record needs its texture before anyone searches.
    QtwMaterial* bare = qtwmatCreateRecord();
    EXPECT_EXIT(qtwmatFindByTextureHash(h, 0), ExitedWithCode(3), "Out of range")
        << "the newest material has no pass, even before a match";
    qtwmatReleaseTexture(bare);
    EXPECT_EQ(qtwmatFindByTextureHash(h, 0), newA);
}

// Compares function addresses only, so it needs no engine and does without the fixture.
TEST(QtwMatSlots, TheSecondTableStartsWithTheModelsLookups)
{
    EXPECT_EQ(gQglMaterialInterface2.modelGetUserValue, &qtwModelGetUserValue);
    EXPECT_EQ(gQglMaterialInterface2.modelFindMaterial, &qtwModelFindMaterial);
    EXPECT_EQ(gQglMaterialInterface2.release, &qtwmatReleaseTexture);
}

TEST_F(QtwMatTest, ShutdownReleasesWhatIsLeft)
{
    sprite("Left");
    // Leaves several kinds of leftover: a sprite, another with a clone that is retained once more,
    // and a loose texture that no material holds.
    QtwMaterial* m = qtwmatClone(sprite("Kept"));
    qtwmatRetainMaterial(m);
    texture("Loose");
    // Materials go before textures, since they still hold references to them.
    EXPECT_EQ(qtwmatShutdown(), 1);
    EXPECT_EQ(qtwTextureSystemShutdown(), 1);
    EXPECT_EQ(TwTexDictionaryGetCurrent(), nullptr);
    // The same order as at start-up, textures first. Success here shows that the shutdown reset
    // both systems, as a second initialisation without one asserts below.
    EXPECT_EQ(qtwTextureSystemInitialize(), 1);
    EXPECT_EQ(qtwmatInitialize(), 1);
    EXPECT_EQ(inUse(), 0u);
    QtwMaterial* again = sprite("Again");  // reads through the library's own reader, once
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(qtwmatGetTexture(again, 0)->width, 2u);
    EXPECT_EXIT(qtwmatInitialize(), ExitedWithCode(3), "Already initialized");
    EXPECT_EXIT(qtwTextureSystemInitialize(), ExitedWithCode(3), "Already initialized");
}
}  // namespace
