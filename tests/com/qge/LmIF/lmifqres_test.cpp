/*
 * Tests the loading of the resource tables and overlay images over four small libraries that the
 * fixture writes into a temporary folder. The misc, tables and material libraries are held in
 * memory first; a test may change them before start() writes the files, loads the tables and
 * resets the overlay count. The later tests register images by key into the shared gQrollerModels
 * slots and read them back there and through gLmifOverlayLookup. Fatal errors are checked with
 * EXPECT_EXIT, which runs its statement in a child process, so the test itself can go on with its
 * own state.
 */
#include "com/qge/LmIF/lmifqres.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmem.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "platform/vslslot32.h"
#include "support/debugprint.h"
#include "support/fakematerials.h"
#include "support/iffwriter.h"
#include "support/qalwriter.h"
#include "support/restables.h"
#include "support/tempdir.h"

namespace {
using ::testing::ExitedWithCode;

// Record i is 100 copies of the letter 'A' + i, so a single byte tells which record was read:
// record 2 is filled with 'C'.
std::string levelRecords(uint32_t n)
{
    std::string out;
    for (uint32_t i = 0; i < n; i++)
        out += std::string(100, char('A' + i));
    return out;
}

// Gives five 24-byte records for each name, one for each look from 0 to 4, so the second name
// starts at record 5. Two names make 10 records, or 240 bytes.
std::string riderRecords(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& name : names)
        for (int look = 0; look < 5; look++) {
            std::string rec(24, '\0');
            rec[0] = char(look);
            // The name starts at byte 8, which leaves 16 bytes. A name of 16 letters fills the
            // record with no zero after it, and a longer one would write past the end of rec.
            std::memcpy(&rec[8], name.data(), name.size());
            out += rec;
        }
    return out;
}

// SetUp builds good libraries in memory but writes no file, so a test can still swap a table or
// the material groups. Tests that start twice call lmifqresUnload themselves in between.
class LmifqresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startEngineFiles();
        qiffInitialize();
        qmemStaticInit(0x10000);
        // The libraries are opened by relative paths, so the temporary folder must be the working
        // directory before lmifqresInit runs.
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        tables = resOneAsset(0, resTableFile("QMHD", "QMAP", 3, 100, levelRecords(3)));
        misc   = resOneAsset(1, resTableFile("PLHD", "PLYR", 10, 24, riderRecords({"Ann", "Exactly16letters"})));
        // Asset a holds an image a * 10 wide and a high, so a size read back names its asset: 100
        // by 10 is asset 10. The widest, 190, stays below the 255 at which sizes clamp.
        for (uint32_t a = 9; a <= 19; a++)
            material.groups.push_back({a, {qalPlain(fakeOverlayImage(uint16_t(a * 10), uint16_t(a)))}});
    }
    void TearDown() override { lmifqresUnload(); }
    void writeLibraries()
    {
        dir.write("Assets/MiscData.QAL", qalBuild(misc));
        dir.write("Assets/Tables.QAL", qalBuild(tables));
        dir.write("Assets/Replay.QAL", qalBuild(resOneAsset(0, "replay")));
        dir.write("Assets/Material.QAL", qalBuild(material));
    }
    // A failed ASSERT in here returns from start() alone; the test that called it carries on.
    void start()
    {
        writeLibraries();
        ASSERT_EQ(lmifqresInit(), 0);
        lmifqresReset();
    }
    TempDir           dir;
    CwdGuard          cwd;
    FakeMaterials     fakes;
    QalLibrary        tables, misc, material;
};

TEST_F(LmifqresTest, SyntheticLibrariesServeLevelAndRiderTables)
{
    start();
    for (QfileLibraryHandle* l : {gQresMiscLib, gQresTablesLib, gQresReplayLib, gQresMaterialLib})
        EXPECT_NE(l, nullptr);
    ASSERT_EQ(lmifqresLevelCount(), 3u);
    for (uint32_t n : {0u, 1u, 2u})
        EXPECT_EQ(std::string((const char*)lmifqresLoadLevelInfo(n)->bytes, 100), std::string(100, char('A' + n)));
    EXPECT_EQ(lmifqresLoadLevelInfo(3)->bytes[99], 'A') << "a level past the count reads record 0";
    EXPECT_EQ(lmifqresLoadLevelInfo(0xFFFFFFFFu)->bytes[0], 'A');

    ASSERT_EQ(lmifqresPlayerCount(), 10u);
    EXPECT_EQ(lmifqresGetPlayerInfo()->count, 10u);
    EXPECT_EQ(lmifqresGetPlayerInfo()->recordSize, 24u);
    EXPECT_STREQ(lmifqresGetRiderRecord(0)->name, "Ann");
    EXPECT_EQ(lmifqresGetRiderRecord(3)->bytes[0], 3);
    EXPECT_EQ(std::string(lmifqresGetRiderRecord(5)->name), "Exactly16letters") << "a full name still ends";
    // The low 16 bits of 0x10000 + 5 are 5, and record 5 is look 0 of the second name. Taken in
    // full, the number would lie past the 10 records and be fatal.
    EXPECT_EQ(lmifqresGetRiderRecord(0x10000 + 5)->bytes[0], 0) << "the number is taken as 16 bits";
    EXPECT_EXIT(lmifqresGetRiderRecord(10), ExitedWithCode(3), "fatal error: Invalid player");

    EXPECT_EQ(lmifqresGetBikeEntry(43), lmifqresGetBikeEntry(0) + 43);
    EXPECT_EXIT(lmifqresGetBikeEntry(44), ExitedWithCode(3), "fatal error: bike number out of range");

    lmifqresUnload();
    tables = resOneAsset(0, resTableFile("QMHD", "QMAP", 0, 100, ""));
    start();
    EXPECT_EQ(lmifqresLevelCount(), 0u);
    EXPECT_EQ(std::string((const char*)lmifqresLoadLevelInfo(0)->bytes, 100), std::string(100, '\0'))
        << "without a record 0 to fall back on, an empty record";
}

TEST_F(LmifqresTest, TablesOfTheLargestSizeLoad)
{
    // FORM header 8, QMHD 16, QMAP 8 + 4,000: a trailing chunk fills the asset to its limit.
    auto levels = [](uint32_t pad) {
        // The parts before PADD come to 4,032 bytes and its header adds 8, so a pad of 55 makes
        // 4,095 bytes and 56 makes 4,096. The first loads and the second is fatal.
        return IffWriter()
            .begin("FORM")
            .chunk("QMHD", iffWords({40, 100}))
            .chunk("QMAP", levelRecords(40))
            .chunk("PADD", std::string(pad, 'p'))
            .end()
            .data();
    };
    tables = resOneAsset(0, levels(55));
    ASSERT_EQ(levels(55).size(), 4095u);
    start();
    EXPECT_EQ(lmifqresLevelCount(), 40u);
    EXPECT_EQ(lmifqresLoadLevelInfo(39)->bytes[0], char('A' + 39));

    lmifqresUnload();
    tables = resOneAsset(0, levels(56));
    writeLibraries();
    EXPECT_EXIT(lmifqresInit(), ExitedWithCode(3),
                "fatal error: Memory overflow in qres\\(\\)!!! Increase FIXED_DEFS_SIZE.");
}

// Each table's header is checked, and its count against the records it really holds.
TEST_F(LmifqresTest, BadTablesFailWithTheirLine)
{
    struct BadCase {
        bool        levels;
        std::string file;
        const char* fatal;
        const char* line;  // logged before the fatal error, or null
    };
    // Two names give 240 bytes of rider records, so a count of 11 asks for 264 and is refused,
    // just as 4 level records ask for 400 bytes where 300 are present.
    const BadCase kCases[] = {
        {true, resTableFile("QMHD", "QMAP", 3, 100, levelRecords(3), 12), "Out of sync map data", nullptr},
        {true, resTableFile("QMHD", "QMAP", 3, 96, levelRecords(3)), "Out of sync map data", nullptr},
        {true, resTableFile("QMHD", "QMAP", 4, 100, levelRecords(3)), "Out of sync map data",
         "QRES: 4 records of 100 bytes do not fit the 300 bytes of 'QMAP'"},
        {true, resTableFile("QMHD", "QMAX", 1, 100, levelRecords(1)), "Out of sync map data",
         "QRES: 1 records of 100 bytes do not fit the 0 bytes of 'QMAP'"},
        {true, resTableFile("QMHD", "QMAP", 0x28F5C29u, 100, levelRecords(3)), "Out of sync map data",
         "QRES: 42949673 records of 100 bytes"},  // count x size wraps 32 bits to 4
        {false, resTableFile("PLHD", "PLYR", 10, 20, riderRecords({"Ann", "Bob"})), "Out of sync player data", nullptr},
        {false, resTableFile("PLHD", "PLYR", 11, 24, riderRecords({"Ann", "Bob"})), "Out of sync player data",
         "QRES: 11 records of 24 bytes do not fit the 240 bytes of 'PLYR'"},
        {false, resTableFile("XXXX", "PLYR", 10, 24, riderRecords({"Ann", "Bob"})), "Out of sync player data", nullptr},
    };
    // The expected lines are looked for in the child's stderr. The variable is set before the
    // first child starts, so that the children inherit it.
    EnvVar debugOutput("VSL_DEBUG_OUTPUT", "1");
    for (const BadCase& c : kCases) {
        (c.levels ? tables : misc) = resOneAsset(c.levels ? 0 : 1, c.file);
        writeLibraries();
        // the file and the table are named just before the fatal message
        const char* named = c.levels ? "qres: Assets.Tables\\.QAL, group 0: the QMHD table cannot be read\n"
                                     : "qres: Assets.MiscData\\.QAL, group 1: the PLHD table cannot be read\n";
        // The pattern fixes the order: the count line if the case has one, then the library and
        // group, then the fatal text. The unescaped dot in a path matches either kind of slash.
        std::string want  = std::string(c.line ? c.line : "") + "(.|\n)*" + named + "(.|\n)*fatal error: " + c.fatal;
        EXPECT_EXIT(lmifqresInit(), ExitedWithCode(3), want) << c.fatal;
        // Both tables are put back, whichever one the case replaced, so the next case again has a
        // single bad table.
        tables = resOneAsset(0, resTableFile("QMHD", "QMAP", 3, 100, levelRecords(3)));
        misc   = resOneAsset(1, resTableFile("PLHD", "PLYR", 10, 24, riderRecords({"Ann", "Bob"})));
    }
    // The table itself is good but sits in group 2, so the search for group 1 finds nothing.
    misc = resOneAsset(2, resTableFile("PLHD", "PLYR", 10, 24, riderRecords({"Ann", "Bob"})));
    writeLibraries();
    EXPECT_EXIT(lmifqresInit(), ExitedWithCode(3),
                "Failed to find asset Group=1, AssetNum=0(.|\n)*NumGroups=1, AssetsPerGroup=1(.|\n)*"
                "qres: Assets.MiscData\\.QAL, group 1: the PLHD table cannot be read\n(.|\n)*fatal error: Out of "
                "sync player data");
    // The misc library on disk still lacks group 1, but the libraries are opened directly here and
    // the empty replay file stops that, so the fatal text is about opening and not about player
    // data.
    dir.write("Assets/Replay.QAL", "");
    EXPECT_EXIT(lmifqresOpenLibraries(), ExitedWithCode(3),
                "QRES: Failed to open:Assets.Replay.QAL(.|\n)*fatal error: Could not open QAL");
}

TEST_F(LmifqresTest, RegisteringMakesOneMaterialPerSlot)
{
    start();
    // Fills the slots with nonzero bytes, so that a zero texture in slot 0 afterwards proves the
    // clearing.
    std::memset(gQrollerModels, 0x5A, sizeof gQrollerModels);
    void* mark = qmemStaticMark();

    EXPECT_EQ(lmifqresRegister(0x31, 0, 7), 100) << "a new texture answers its width";
    // A reference, so the later checks see the live slot; the handle in before is a copy to
    // compare it with.
    const OverlayMaterialRec& e = gQrollerModels[7];
    EXPECT_EQ(gQrollerModels[0].texture, 0u) << "the first registration clears the table";
    ASSERT_EQ(fakes.made().size(), 1u);
    EXPECT_EQ(fakes.made()[0]->name, "Overlay0");
    EXPECT_EQ(vslSlot32Get(e.texture), fakes.made()[0]);
    EXPECT_EQ(e.width, 100);  // asset 10
    EXPECT_EQ(e.height, 10);
    EXPECT_EQ(e.width2, 100);
    EXPECT_EQ(e.height2, 10);
    EXPECT_EQ(e.origin, 0);
    EXPECT_EQ(gQresOverlayCount, 1);
    EXPECT_EQ(qmemStaticMark(), mark) << "the image's block is released";

    EXPECT_EQ(lmifqresRegister(0x3A, 0, 8), 190);  // asset 19: 190 wide
    EXPECT_EQ(fakes.made().back()->name, "Overlay1");
    EXPECT_EQ(gQrollerModels[8].width, 190);

    const Slot32Handle before = e.texture;
    // The key differs from the first one, yet the slot keeps its material. The answer 7 is the
    // slot number, not the width of 90 that loading key 0x30 would give.
    EXPECT_EQ(lmifqresRegister(0x30, 0, 7), 7) << "a slot that has a material keeps it and answers its number";
    EXPECT_EQ(fakes.made().size(), 2u);
    EXPECT_EQ(e.texture, before);

    lmifqresReset();
    EXPECT_EQ(gQresOverlayCount, 0);
    EXPECT_NE(lmifqresRegister(0x30, 0, 9), 0);
    EXPECT_EQ(fakes.made().back()->name, "Overlay0") << "names start again after a reset";
    EXPECT_EXIT(lmifqresRegister(0x3B, 0, 1), ExitedWithCode(3), "fatal error: qresAddMaterialToLoadList\\(\\) Not found");
}

// Keys 0x30 to 0x3A are the material library's assets 9 to 19 in order; the
// key just below and the key 0 are no source.
TEST_F(LmifqresTest, EveryKeyNamesItsMaterialAsset)
{
    start();
    // Slots 20 to 30 are still empty, so each call loads an image and answers its width: 90 for
    // key 0x30, 190 for key 0x3A.
    for (uint32_t i = 0; i < 11; i++) {
        EXPECT_EQ(lmifqresRegister(0x30 + i, 0, 20 + i), int((9 + i) * 10)) << std::hex << 0x30 + i;
        EXPECT_EQ(gQrollerModels[20 + i].height, 9 + i);
    }
    EXPECT_EQ(gQresOverlayCount, 11);
    for (uint32_t key : {0x00u, 0x2Fu})
        EXPECT_EXIT(lmifqresRegister(key, 0, 1), ExitedWithCode(3),
                    "fatal error: qresAddMaterialToLoadList\\(\\) Not found")
            << key;
}

TEST_F(LmifqresTest, ThePacketWritersSeeRegisteredSlots)
{
    start();
    LmifOverlayView view{};
    EXPECT_EQ(gLmifOverlayLookup(3, &view), 0) << "nothing registered yet";
    // Key 0x33 is asset 12, so the slot holds 120 by 12.
    ASSERT_NE(lmifqresRegister(0x33, 0, 3), 0);
    ASSERT_EQ(gLmifOverlayLookup(3, &view), 1);
    EXPECT_EQ(view.material, gQrollerModels[3].texture);
    EXPECT_EQ(view.width, gQrollerModels[3].width2);
    EXPECT_EQ(view.height, gQrollerModels[3].height2);
    EXPECT_EQ(view.texel[2], gQrollerModels[3].width);
    EXPECT_EQ(view.texel[3], gQrollerModels[3].height);
    EXPECT_EQ(gLmifOverlayLookup(kQresOverlaySlots, &view), 0);
}

TEST_F(LmifqresTest, SizesClampAndMissingAssetsLeaveTheSlotEmpty)
{
    // Asset 9 is larger than a kept size can be, asset 10 is present but empty, and the other nine
    // assets are missing, asset 11 among them.
    material.groups.clear();
    material.groups.push_back({9, {qalPlain(fakeOverlayImage(300, 256))}});
    material.groups.push_back({10, {qalPlain("")}});
    start();
    DebugPrintCapture print;
    EXPECT_EQ(lmifqresRegister(0x30, 0, 0), 255) << "the width as kept";
    EXPECT_EQ(gQrollerModels[0].width, 255);
    EXPECT_EQ(gQrollerModels[0].height, 255);

    print.clear();
    // A missing asset is logged and answers 0, and the overlay count stays at 1. An empty asset is
    // fatal instead, as the end of this test shows.
    EXPECT_EQ(lmifqresRegister(0x32, 0, 2), 0) << "asset 11 is not in the library";
    EXPECT_TRUE(print.has("lmifqres.cpp")) << print.text();
    EXPECT_TRUE(print.has(" qresAddMaterialToLoadList() Not found\n")) << print.text();
    EXPECT_EQ(gQrollerModels[2].texture, 0u);
    EXPECT_EQ(gQresOverlayCount, 1);

    // This key loaded well above, so it is the slot number alone that stops the call, before
    // another material is made.
    EXPECT_EQ(lmifqresRegister(0x30, 0, 512), 0);
    EXPECT_TRUE(print.has("QRES: overlay slot 512 is past the 512 slots\n"));
    EXPECT_EQ(fakes.made().size(), 1u);

    EXPECT_EXIT(lmifqresRegister(0x31, 0, 3), ExitedWithCode(3),
                "qres: Assets.Material\\.QAL, asset 10: overlay material 1 cannot be loaded\n(.|\n)*"
                "fatal error: ERROR loading overlay material");
}
}  // namespace
