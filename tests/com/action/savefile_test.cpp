/*
 * Saves and loads the game's settings, records and profiles through the real file calls and
 * compares the bytes on disk with the blocks in memory. The fixture starts the engine, moves into
 * a temporary folder and puts the blocks at their defaults, so the relative save path lands in
 * that folder. Writes pass through a hook with a global limit, which lets a test make the disk
 * appear full. SaveImage builds or inspects a file by offset, independently of the code under
 * test. Failures are judged three ways: by the result code, by the debug print and the program's
 * log, and by what is left in the save folder.
 */
#include "com/action/savefile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "Qge/QgeMods/qmem.h"
#include "com/action/comdata.h"
#include "platform/vslcrt.h"
#include "support/debugprint.h"
#include "support/logcapture.h"
#include "support/saveimage.h"
#include "support/tempdir.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twos.h"

namespace {
// Writes of the save go through here; a limit >= 0 cuts every write to it.
long gWriteLimit = -1;

// Keeps fwrite's contract of returning whole elements, so the caller notices a cut write by its
// count. The limit applies to one call at a time and is not a running total.
size_t limitedWrite(const void* buffer, size_t size, size_t count, FILE* f)
{
    if (gWriteLimit < 0 || size * count <= size_t(gWriteLimit))
        return crtFwrite(buffer, size, count, f);
    // Writes single bytes up to the limit, then converts to elements: with a limit of 4000, one
    // element of 9052 bytes gives 0, and 9052 elements of one byte give 4000. A size of 0 never
    // reaches this division, because its product is 0 and passes the test above.
    return crtFwrite(buffer, 1, size_t(gWriteLimit), f) / size;
}

// The three blocks as memory holds them, to tell whether a call changed them.
std::string blocks()
{
    // The length is passed explicitly, since the blocks contain zero bytes that would otherwise
    // end the string.
    std::string s(reinterpret_cast<const char*>(&vslSaveOptions), sizeof vslSaveOptions);
    s.append(reinterpret_cast<const char*>(&vslSaveRecords), sizeof vslSaveRecords);
    s.append(reinterpret_cast<const char*>(vslSaveProfiles), sizeof vslSaveProfiles);
    return s;
}

// Returns the names with their case as stored, and does not tell folders from files. A folder that
// cannot be opened gives an empty set.
std::set<std::string> listing(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

class SaveFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        TwEngineInit(nullptr, 0);
        TwOSGetFileInterface()->twfwrite = limitedWrite;
        startEngineFiles();
        qmemStaticInit(0x10000);
        // The save is addressed as .\save\SAVE.DAT, relative to the working directory, so this has
        // to come before any save call.
        ASSERT_EQ(chdir(game.path().c_str()), 0);
        comdataInit();
    }
    // The limit is a global and outlives the fixture; resetting it here keeps a test that ends
    // early from cutting the writes of the next one.
    void TearDown() override { gWriteLimit = -1; }
    std::string saved() const { return readFile(game.file("save/SAVE.DAT")); }
    // The program's line for a save not written: what failed, on which file
    // (named by its real path), and why.
    std::string notSaved(const std::string& what, const std::string& file, const std::string& why) const
    {
        // Resolves symbolic links, so the expected text also matches when the temporary folder is
        // reached through one.
        const std::string real = std::filesystem::canonical(game.path()).string();
        // Tests compare the whole log with this text, so any second line would fail them too. The
        // closing path is the save itself, even when the failed file is the temporary one or the
        // folder.
        return "save: " + what + " \"" + real + "/" + file + "\" failed (" + why +
               "): the change is not saved; \"" + real + "/save/SAVE.DAT\" is left as it was\n";
    }
    // A save of the pattern, loaded; the blocks then hold it.
    void loadPattern()
    {
        game.write("save/SAVE.DAT", SaveImage(true).bytes);
        ASSERT_EQ(saveFileRead(), kSaveFileOk);
    }

    // Declared ahead of the other members and therefore destroyed after them.
    TempDir           game;
    // Constructed before SetUp changes the directory, and destroyed before the temporary folder
    // is.
    CwdGuard          cwd;
    DebugPrintCapture print;
    LogCapture        log;
};

TEST_F(SaveFile, WrittenImageHoldsTheBlocksAtTheirOffsets)
{
    game.mkdir("save");
    // A recognisable filler: the search for eight such bytes in a row at the end proves that the
    // header stays out of the file.
    memset(vslSaveRecords.header, 0xAB, sizeof vslSaveRecords.header);
    vslSaveOptions.language          = 2;
    vslSaveOptions.musicVolume       = 7;
    vslSaveOptions.riders[11].spare[1] = 0x5A;
    // Four different bytes, so a swapped byte order would show.
    vslSaveRecords.levels[0][0].value  = 0x01020304;
    vslSaveRecords.levels[11][23].value = 0x12345678;
    memcpy(vslSaveProfiles[1].name, "ZED", 4);
    vslSaveProfiles[1].keyMapSet = 4;
    // The write may take static memory while it works but has to give it back; an equal mark
    // afterwards proves that.
    void* mark                   = qmemStaticMark();
    ASSERT_EQ(saveFileWrite(), kSaveFileOk) << print.text();
    EXPECT_EQ(qmemStaticMark(), mark);
    const std::string f = saved();
    // Asserted rather than expected, because the offsets read below need a file of full length.
    ASSERT_EQ(f.size(), 9052u);
    SaveImage image;
    image.bytes = f;
    EXPECT_EQ(image.u32At(0), 0x2A81511Cu);
    EXPECT_EQ(image.u32At(4), 9052u);
    EXPECT_EQ(image.u8At(SaveImage::option(3128)), 2);
    EXPECT_EQ(image.u8At(SaveImage::option(5)), 7);
    // Nothing above sets this value, so it comes from comdataInit, as do the names SAM and player
    // checked below.
    EXPECT_EQ(image.u8At(SaveImage::option(7)), 10);
    EXPECT_EQ(image.u8At(SaveImage::career(0, 4)), 1);
    EXPECT_EQ(image.u8At(SaveImage::career(11, 259)), 0x5A);
    EXPECT_EQ(image.u32At(SaveImage::score(0, 0, 0)), 0x01020304u);
    EXPECT_EQ(image.u32At(SaveImage::score(11, 23, 0)), 0x12345678u);
    // The explicit length keeps the terminating zero in the comparison.
    EXPECT_EQ(f.substr(SaveImage::score(0, 0, 7), 4), std::string("SAM\0", 4));
    EXPECT_EQ(f.substr(SaveImage::profile(0, 7), 7), std::string("player\0", 7));
    EXPECT_EQ(f.substr(SaveImage::profile(1, 7), 4), std::string("ZED\0", 4));
    EXPECT_EQ(image.u8At(SaveImage::profile(1, 1)), 1);
    EXPECT_EQ(image.u32At(SaveImage::profile(0, 36)), 0x80u);
    // The masks start at offset 20 of a profile, four bytes apiece, so offset 60 is masks[10] and
    // offset 36 above is masks[4].
    EXPECT_EQ(image.u32At(SaveImage::profile(0, 60)), 0x4000u);
    EXPECT_EQ(image.u8At(SaveImage::profile(1, 75)), 4);
    EXPECT_EQ(f.find(std::string(8, '\xAB')), std::string::npos) << "the records' header is not saved";
    // The write goes through SAVE.DAT.tmp, which must be gone after a success.
    EXPECT_EQ(listing(game.file("save")), std::set<std::string>{"SAVE.DAT"});
}

TEST_F(SaveFile, ReadThenWriteRoundTripsEveryByte)
{
    const SaveImage image(true);
    game.write("save/SAVE.DAT", image.bytes);
    void* mark = qmemStaticMark();
    ASSERT_EQ(saveFileRead(), kSaveFileOk) << print.text();
    EXPECT_EQ(qmemStaticMark(), mark);
    EXPECT_EQ(print.text(), "") << "the pattern is in range";
    // EXPECT_EQ binds references to its arguments, and the copy gives it an aligned object to bind
    // to.
    const uint32_t marks = vslSaveOptions.riders[3].levelMarks;  // unaligned: read by value
    EXPECT_EQ(marks, image.u32At(SaveImage::career(3, 241)));
    EXPECT_EQ(vslSaveProfiles[1].masks[10], image.u32At(SaveImage::profile(1, 60)));
    EXPECT_EQ(vslSaveRecords.levels[5][6].value, image.u32At(SaveImage::score(5, 6, 0)));
    comdataInit();  // the loaded blocks are written back as they were, not the defaults
    game.write("save/SAVE.DAT", image.bytes);
    ASSERT_EQ(saveFileRead(), kSaveFileOk);
    ASSERT_EQ(saveFileWrite(), kSaveFileOk);
    // Wrapped in EXPECT_TRUE so that a mismatch does not print two binary images.
    EXPECT_TRUE(saved() == image.bytes);
}

// One damaged or unusual file and the outcome of reading it. log need only occur somewhere in the
// debug print, and when empty it means that no error is printed; userLog has to equal the
// program's log exactly.
struct ReadCase {
    const char* what;
    uint32_t    magic;
    uint32_t    sizeField;
    size_t      fileBytes;  // 0: no file
    int32_t     result;
    const char* log;
    const char* userLog;  // the program's log, whatever the debug switches
};
// Joins adjacent string literals, so why has to be a literal itself.
#define NOT_LOADED(why) "save: \".\\save\\SAVE.DAT\" " why ": not loaded; the settings in use are kept, and the next save replaces the file\n"
// The first field is not checked on reading, while the size field has to be 9052 and the file at
// least that long. The row with 0x0101235C keeps the low 16 bits right (0x235C is 9052), so it
// catches a check that looks at those alone. A missing file is a normal state and leaves the
// program's log empty.
const ReadCase kReads[] = {
    {"any magic", 0xDEADBEEF, 9052, 9052, kSaveFileOk, "", ""},
    {"zero magic", 0, 9052, 9052, kSaveFileOk, "", ""},
    {"a longer file", 0x2A81511C, 9052, 9100, kSaveFileOk, "", ""},
    {"size field 9053", 0x2A81511C, 9053, 9052, kSaveFileInvalid,
     "Error: memory card data is invalid (probably old version)\n",
     NOT_LOADED("is of another version or damaged: its size field says 9053")},
    {"size field 9052 + 2^16 + 2^24", 0x2A81511C, 0x0101235C, 9052, kSaveFileInvalid,
     "Error: memory card data is invalid (probably old version)\n",
     NOT_LOADED("is of another version or damaged: its size field says 16851804")},
    {"size field 0", 0x2A81511C, 0, 9052, kSaveFileInvalid,
     "Error: memory card data is invalid (probably old version)\n",
     NOT_LOADED("is of another version or damaged: its size field says 0")},
    {"9,051 bytes", 0x2A81511C, 9052, 9051, kSaveFileShort, "Error: couldn't read from file \".\\save\\SAVE.DAT\"\n",
     NOT_LOADED("holds fewer bytes than a save, only 9051")},
    {"5,000 bytes", 0x2A81511C, 9052, 5000, kSaveFileShort, "Error: couldn't read from file \".\\save\\SAVE.DAT\"\n",
     NOT_LOADED("holds fewer bytes than a save, only 5000")},
    {"8 bytes", 0x2A81511C, 9052, 8, kSaveFileShort, "Error: couldn't read from file \".\\save\\SAVE.DAT\"\n",
     NOT_LOADED("holds fewer bytes than a save, only 8")},
    {"no file", 0, 0, 0, kSaveFileNoFile, "Error: couldn't open file \".\\save\\SAVE.DAT\" for reading\n", ""},
};
#undef NOT_LOADED

TEST_F(SaveFile, ReadResultsAndTheirLogs)
{
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.what);
        comdataInit();
        // Removes the file of the previous row; on the first row there is none and the failure is
        // ignored.
        unlink(game.file("save/SAVE.DAT").c_str());
        SaveImage image(true);
        image.u32(0, c.magic);
        image.u32(4, c.sizeField);
        // Cuts the image or pads it: 9100 adds 48 bytes of 0x11 after the save. The two fields are
        // set first, because the shortest image has no room beyond them.
        image.bytes.resize(c.fileBytes, '\x11');
        if (c.fileBytes)
            game.write("save/SAVE.DAT", image.bytes);
        // Taken after comdataInit, so a refused file has to leave the defaults exactly as they
        // were.
        const std::string before = blocks();
        void*             mark   = qmemStaticMark();
        print.clear();
        log.clear();
        EXPECT_EQ(saveFileRead(), c.result);
        EXPECT_TRUE(c.log[0] ? print.has(c.log) : !print.has("Error")) << print.text();
        EXPECT_EQ(log.text(), c.userLog);
        EXPECT_EQ(qmemStaticMark(), mark);
        // Answers whether a file is there, not whether it is usable: refused files count as
        // present as well.
        EXPECT_EQ(saveFileClose(), c.fileBytes ? kSaveFileThere : kSaveFileNoFile);
        if (c.result != kSaveFileOk) {
            EXPECT_TRUE(blocks() == before) << "memory unchanged";
            continue;
        }
        EXPECT_EQ(vslSaveOptions.riders[0].flags, image.u32At(SaveImage::career(0, 0)));
        EXPECT_EQ(vslSaveProfiles[0].masks[0], image.u32At(SaveImage::profile(0, 20)));
    }
}

// A file of the right size always loads; what the game would index out of
// range takes its default, and names end inside their field.
struct RepairCase {
    // Counted from the start of the file, as the SaveImage helpers return it.
    uint32_t offset;
    uint8_t  value;
    // The byte expected at the same offset after the loaded blocks are saved again.
    uint8_t  want;
    const char* log;  // null: kept as it is
};
// Rows mostly come in pairs around a limit: rider 12 is replaced while 11 stays. Defaults are not
// always 0: a pad index falls back to the profile's own number, a volume to its maximum of 18, and
// riders unlocked to 10, for which 0 is out of range as well.
const RepairCase kRepairs[] = {
    {SaveImage::profile(0, 3), 12, 0, "COMDATA: profile rider 0 is 12, out of range; using 0\n"},
    {SaveImage::profile(1, 3), 11, 11, nullptr},
    {SaveImage::profile(1, 1), 2, 1, "COMDATA: profile pad index 1 is 2, out of range; using 1\n"},
    {SaveImage::profile(0, 1), 1, 1, nullptr},
    {SaveImage::profile(0, 2), 3, 0, "COMDATA: profile configuration 0 is 3, out of range; using 0\n"},
    {SaveImage::profile(1, 2), 2, 2, nullptr},
    {SaveImage::profile(1, 4), 5, 0, "COMDATA: profile look 1 is 5, out of range; using 0\n"},
    {SaveImage::profile(0, 4), 4, 4, nullptr},
    {SaveImage::option(6), 10, 1, "COMDATA: music track 0 is 10, out of range; using 1\n"},
    {SaveImage::option(6), 9, 9, nullptr},
    {SaveImage::option(6), 0, 0, nullptr},
    {SaveImage::option(7), 40, 10, "COMDATA: riders unlocked 0 is 40, out of range; using 10\n"},
    {SaveImage::option(7), 13, 10, "COMDATA: riders unlocked 0 is 13, out of range; using 10\n"},
    {SaveImage::option(7), 0, 10, "COMDATA: riders unlocked 0 is 0, out of range; using 10\n"},
    {SaveImage::option(7), 12, 12, nullptr},
    {SaveImage::option(7), 1, 1, nullptr},
    {SaveImage::profile(0, 5), 5, 0, "COMDATA: profile bike 0 is 5, out of range; using 0\n"},
    {SaveImage::profile(1, 5), 4, 4, nullptr},
    {SaveImage::profile(1, 6), 4, 0, "COMDATA: profile view mode 1 is 4, out of range; using 0\n"},
    {SaveImage::profile(0, 6), 3, 3, nullptr},
    {SaveImage::profile(1, 75), 255, 0, "COMDATA: profile key-map set 1 is 255, out of range; using 0\n"},
    {SaveImage::profile(0, 75), 4, 4, nullptr},
    {SaveImage::option(3128), 4, 0, "COMDATA: language 0 is 4, out of range; using 0\n"},
    {SaveImage::option(3128), 3, 3, nullptr},
    {SaveImage::option(4), 19, 18, "COMDATA: effects volume 0 is 19, out of range; using 18\n"},
    {SaveImage::option(5), 255, 18, "COMDATA: music volume 0 is 255, out of range; using 18\n"},
    {SaveImage::option(5), 18, 18, nullptr},
    {SaveImage::option(4), 0, 0, nullptr},
    {SaveImage::score(3, 7, 4), 12, 0, "COMDATA: high-score rider of level 3 is 12, out of range; using 0\n"},
    {SaveImage::score(11, 23, 4), 11, 11, nullptr},
};

TEST_F(SaveFile, OutOfRangeValuesTakeTheirDefaults)
{
    // Read before the first load, while memory still holds the built-in table.
    const uint8_t builtIn = vslSaveRecords.levels[4][9].rider;
    for (const RepairCase& c : kRepairs) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " value " << int(c.value));
        SaveImage image(true);
        image.u8(c.offset, c.value);
        game.write("save/SAVE.DAT", image.bytes);
        print.clear();
        ASSERT_EQ(saveFileRead(), kSaveFileOk);
        EXPECT_EQ(print.text(), c.log ? c.log : "");
        ASSERT_EQ(saveFileWrite(), kSaveFileOk);
        // Turns the input into the expected output by replacing the one byte, so a repair that
        // touched a neighbouring field would fail the comparison.
        image.u8(c.offset, c.want);
        image.u32(0, 0x2A81511C);
        EXPECT_TRUE(saved() == image.bytes) << "only the value changed";
    }
    // the rider of a high-score entry returns to the built-in table's
    SaveImage image(true);
    image.u8(SaveImage::score(4, 9, 4), 200);
    game.write("save/SAVE.DAT", image.bytes);
    ASSERT_EQ(saveFileRead(), kSaveFileOk);
    // The loads above have replaced this entry since builtIn was read, so the repair cannot simply
    // keep what memory held.
    EXPECT_EQ(vslSaveRecords.levels[4][9].rider, builtIn);
}

TEST_F(SaveFile, NamesEndInsideTheirField)
{
    SaveImage image(true);
    // Thirteen letters fill the field from offset 7 up to the masks at 20 and leave no room for a
    // terminator. Loading keeps twelve and ends the name in the thirteenth byte.
    image.text(SaveImage::profile(1, 7), "ABCDEFGHIJKLM");
    image.text(SaveImage::score(2, 16, 7), "NOPQRSTUVWXYZ");
    game.write("save/SAVE.DAT", image.bytes);
    ASSERT_EQ(saveFileRead(), kSaveFileOk);
    EXPECT_STREQ(vslSaveProfiles[1].name, "ABCDEFGHIJKL");
    EXPECT_STREQ(vslSaveRecords.levels[2][16].name, "NOPQRSTUVWX" "Y");
    EXPECT_EQ(vslSaveProfiles[1].masks[0], image.u32At(SaveImage::profile(1, 20))) << "the masks after the name stay";
}

// However a write fails, the old save stays byte for byte and no temporary file is left.
TEST_F(SaveFile, FailedWritesKeepTheOldSave)
{
    const std::string old = SaveImage(true).bytes;
    struct Failure {
        const char* what;
        // A plain function pointer, so the lambdas capture nothing and act on the folder passed
        // in, on gWriteLimit or on the limits of the process.
        void (*arrange)(const TempDir& game);
        int32_t     result;
        const char* log;
        const char* failed;  // the program's log, whatever the debug switches: what failed, and why
        const char* why;
    };
    static const Failure kFailures[] = {
        {"a short write", [](const TempDir&) { gWriteLimit = 4000; }, kSaveFileShort,
         "Error: couldn't write to file \".\\save\\SAVE.DAT.tmp\"\n", "writing",
         "the disk took fewer bytes than were written"},
        {"the file-size limit",
         [](const TempDir&) {
             // Exceeding the limit raises SIGXFSZ, which ends the process by default; ignored, the
             // write fails with "File too large" instead.
             signal(SIGXFSZ, SIG_IGN);
             rlimit r;
             getrlimit(RLIMIT_FSIZE, &r);
             // Lies below the 9052 bytes of a save. Only the soft limit is lowered, so it can be
             // raised again without privileges.
             r.rlim_cur = 4096;
             setrlimit(RLIMIT_FSIZE, &r);
         },
         kSaveFileShort, "Error: couldn't write to file \".\\save\\SAVE.DAT.tmp\"\n", "writing", "File too large"},
        // root writes anywhere: a folder in the file's place stands for a folder it may not write in
        {"a folder in the temporary file's place", [](const TempDir& g) { g.mkdir("save/SAVE.DAT.tmp"); },
         kSaveFileNoFile, "Error: couldn't open file \".\\save\\SAVE.DAT.tmp\" for writing\n", "creating",
         "Is a directory"},
    };
    for (const Failure& f : kFailures) {
        SCOPED_TRACE(f.what);
        game.write("save/SAVE.DAT", old);
        // Runs after the old save is in place, since the file-size limit would also stop the test
        // from writing that one.
        f.arrange(game);
        print.clear();
        log.clear();
        EXPECT_EQ(saveFileWrite(), f.result);
        EXPECT_TRUE(print.has(f.log)) << print.text();
        EXPECT_EQ(log.text(), notSaved(f.failed, "save/SAVE.DAT.tmp", f.why));
        // The limits are lifted before the files are checked and before the next row writes its
        // old save. Doing so after every row is harmless where nothing was lowered.
        gWriteLimit = -1;
        rlimit r;
        getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_FSIZE, &r);
        EXPECT_TRUE(saved() == old);
        // In the last row this covers the folder put in the temporary file's place: listing would
        // show it, so the failed write has to remove it too.
        EXPECT_EQ(listing(game.file("save")), std::set<std::string>{"SAVE.DAT"});
    }
}

// Making the folder fails because the name is taken by a file, and that file must keep its
// contents.
TEST_F(SaveFile, AFileInTheSaveFoldersPlaceIsNoSave)
{
    game.write("save", "x");
    EXPECT_EQ(saveFileWrite(), kSaveFileNoFile);
    EXPECT_EQ(log.text(), notSaved("making the folder", "save", "File exists"));
    EXPECT_EQ(readFile(game.file("save")), "x");
}

// Here the temporary file is written completely and only the last step fails. The result code is
// the same as for a file that cannot be created, so the two logs tell the cases apart, and the
// temporary file still has to be removed.
TEST_F(SaveFile, AFailedRenameKeepsWhatWasThere)
{
    game.write("save/SAVE.DAT/keep", "x");  // a folder in the save's place cannot be replaced
    EXPECT_EQ(saveFileWrite(), kSaveFileNoFile);
    EXPECT_TRUE(print.has("Error: couldn't replace file \".\\save\\SAVE.DAT\" with \".\\save\\SAVE.DAT.tmp\"\n"))
        << print.text();
    EXPECT_EQ(log.text(), notSaved("replacing the save with", "save/SAVE.DAT.tmp", "Is a directory"));
    EXPECT_EQ(readFile(game.file("save/SAVE.DAT/keep")), "x");
    EXPECT_EQ(listing(game.file("save")), std::set<std::string>{"SAVE.DAT"});
}

// A game folder without a save folder gets one at the first save; one that
// is there under another case is the one used.
TEST_F(SaveFile, SaveNamesMatchAnyCaseAndTheFirstSaveMakesTheFolder)
{
    EXPECT_EQ(saveFileClose(), kSaveFileNoFile);
    ASSERT_EQ(saveFileWrite(), kSaveFileOk) << "the game folder has no save folder";
    EXPECT_EQ(listing(game.path()), std::set<std::string>{"save"});
    EXPECT_EQ(listing(game.file("save")), std::set<std::string>{"SAVE.DAT"});
    EXPECT_EQ(saveFileClose(), kSaveFileThere);
    // Clears the way for a folder spelled differently; with both present the lookup would have two
    // candidates.
    std::filesystem::remove_all(game.file("save"));
    game.write("Save/save.dat", SaveImage(true).bytes);
    EXPECT_EQ(saveFileClose(), kSaveFileThere);
    ASSERT_EQ(saveFileRead(), kSaveFileOk);
    // A changed value, looked for in the lower-case file below, shows that the write replaced that
    // file and did not make a second one.
    vslSaveOptions.musicTrack = 3;
    ASSERT_EQ(saveFileWrite(), kSaveFileOk);
    EXPECT_EQ(listing(game.path()), std::set<std::string>{"Save"});
    EXPECT_EQ(listing(game.file("Save")), std::set<std::string>{"save.dat"});
    EXPECT_EQ(readFile(game.file("Save/save.dat"))[SaveImage::option(6)], 3);
}

}  // namespace
