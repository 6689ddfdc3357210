/*
 * Builds asset libraries as byte strings, writes them to a temporary folder and reads them back
 * through the engine. A handle carries a cursor: opening puts it on the first entry, qassetFind
 * places it, a read takes the current entry and steps on, and qassetNext goes to the following
 * group. The tests follow that cursor through both header forms, both compression methods, entries
 * that name files, very large counts and damaged input. Failures appear either as a zero or null
 * result, mostly with a printed line, or as an exit with code 3, which is checked in a child
 * process.
 */
#include "Qge/QgeMods/qasset.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "Qge/QgeMods/qcompres.h"
#include "support/debugprint.h"
#include "support/gamefolder.h"
#include "support/qalwriter.h"
#include "support/qcompresenc.h"
#include "support/tempdir.h"

namespace {
using ::testing::ExitedWithCode;

class QassetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startEngineFiles();
        // The tests pass bare file names to the engine, so the temporary folder has to be the
        // working directory.
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    // Without a name, a later call writes to the same file as an earlier one.
    QfileLibraryHandle* open(const std::string& bytes, const char* name = "Lib.QAL")
    {
        dir.write(name, bytes);
        return qassetOpenLibrary(name);
    }
    // The size has to be asked before the read, because the read moves the cursor and the size
    // would then be that of the next entry. Repeated calls walk through the group.
    std::string read(QfileLibraryHandle* l)
    {
        std::string out(qassetSize(l), '\0');
        EXPECT_EQ(qassetRead(l, out.data()), 1);
        return out;
    }
    TempDir           dir;
    // Declared after dir, so it is destroyed before the folder object is.
    CwdGuard          cwd;
    DebugPrintCapture print;
};

// The text names its group and index, and the index adds five stars, so a wrong entry shows in its
// contents and often in its length. asset(5, 0) has 15 bytes and asset(5, 1) has 20.
std::string asset(int group, int i) { return "group " + std::to_string(group) + " asset " + std::to_string(i) + std::string(size_t(i) * 5, '*'); }

QalLibrary threeGroups(bool longForm)
{
    QalLibrary lib;
    lib.longForm = longForm;
    // Ids 0 and 1 equal their positions, but 5 sits at position 2, so both ways of finding a group
    // get used.
    for (uint32_t id : {0u, 1u, 5u})
        lib.groups.push_back({id, {qalPlain(asset(int(id), 0)), qalPlain(asset(int(id), 1))}});
    return lib;
}

TEST_F(QassetTest, BothHeaderFormsFindAndReadTheirAssets)
{
    for (bool longForm : {false, true}) {
        QfileLibraryHandle* l = open(qalBuild(threeGroups(longForm)));
        ASSERT_NE(l, nullptr) << longForm;
        EXPECT_EQ(qassetCount(l), 3u);
        EXPECT_EQ(read(l), asset(0, 0)) << "the first entry of the first group is current";
        ASSERT_EQ(qassetFind(l, 5, 0), 1);  // found by the scan: position 5 is out of range
        EXPECT_EQ(read(l), asset(5, 0));
        EXPECT_EQ(read(l), asset(5, 1)) << "a read moves on to the next entry";
        ASSERT_EQ(qassetFind(l, 1, 1), 1);  // the fast path
        EXPECT_EQ(read(l), asset(1, 1));
        // The read took group 1's last asset and moved the cursor past it. qassetNext must still
        // count from group 1, or a loop that reads a whole group and then calls it would skip the
        // following group.
        EXPECT_EQ(qassetNext(l), 1) << "after the group's last asset, still in group 1";
        EXPECT_EQ(read(l), asset(5, 0));
        EXPECT_EQ(qassetNext(l), 0);
        ASSERT_EQ(qassetFind(l, 1, 0), 1);
        EXPECT_EQ(qassetNext(l), 1) << "from a group's first asset";
        EXPECT_EQ(read(l), asset(5, 0));
        print.clear();
        EXPECT_EQ(qassetFind(l, 2, 0), 0);
        EXPECT_EQ(print.text(), "Failed to find asset Group=2, AssetNum=0\n");
        // an index past the group's assets reaches into the next group: only an
        // entry past the directory's end is refused
        const uint32_t stride = 2 * 8 + 4;
        // A group is a 4-byte id and two 8-byte entries, 20 bytes in all, so an entry lies at
        // position * 20 + 4 + index * 8. Position 1 with index 2 gives 20 + 4 + 16 = 40, where the
        // third group begins.
        ASSERT_EQ(qassetFind(l, 1, 2), 1);
        EXPECT_EQ(l->current, 2 * stride) << "the third group's id word";
        // Here the offset is 4 + 32 = 36, halfway through the last entry of the second group,
        // which spans bytes 20 to 39.
        ASSERT_EQ(qassetFind(l, 0, 4), 1);
        EXPECT_EQ(l->current, 4 + 4 * 8u) << "inside the second group";
        print.clear();
        // Position 2 with index 2 gives 40 + 4 + 16 = 60, exactly the directory's size and so the
        // first offset to be refused.
        EXPECT_EQ(qassetFind(l, 5, 2), 0);
        EXPECT_EQ(print.text(), "Failed to find asset Group=5, AssetNum=2\n");
        // The index times 8 is 2 to the power 33, which is 0 in 32 bits. A wrapped product would
        // give offset 4, a valid entry.
        EXPECT_EQ(qassetFind(l, 0, 0x40000000u), 0) << "far past it, without wrapping";
        print.clear();
        qassetDump(l);
        // The dump prints one line for a group, with the size of its first asset, which is 15 for
        // all three.
        const auto line = [](int g) { return "Asset=" + std::to_string(g) + ", Size=" + std::to_string(asset(g, 0).size()) + "\n"; };
        EXPECT_EQ(print.text(), "NumGroups=3, AssetsPerGroup=2\n" + line(0) + line(1) + line(5));
        qassetCloseLibrary(l);
    }
}

TEST_F(QassetTest, CompressedLibrariesOfBothMethodsReadBackExactly)
{
    std::string big;
    for (int i = 0; i < 3000; i++)
        big += "trick " + std::to_string(i % 17) + ", ";
    // The data gives the packers long repeats, a single byte with nothing to repeat, a medium
    // piece of text and a run of zeros.
    const std::vector<std::string> data = {big, "x", big.substr(7, 999), std::string(5000, '\0')};
    struct Form {
        uint32_t bits;
        bool     method2;
        bool     stored;
    };
    // Bit 15 marks a compressed library just as kQalCompressed does, and kQalMethod2 on top of
    // either selects the second method. The second row also asks the encoder for its stored form.
    const Form kForms[] = {{kQalCompressed, false, false}, {1u << 15, false, true}, {kQalCompressed | kQalMethod2, true, false},
                           {(1u << 15) | kQalMethod2, true, false}};
    for (const Form& f : kForms) {
        QalLibrary lib;
        lib.infoBits = f.bits;
        for (uint32_t g = 0; g < 2; g++) {
            // Ids 10 and 11 differ from positions 0 and 1, so the find below has to scan.
            QalGroup group{g + 10, {}};
            // The length is in the low 24 bits of the size word and 0xAB is put above it: the
            // one-byte asset is recorded as 0xAB000001 and must report 1.
            for (const std::string& d : data)
                group.assets.push_back({f.method2 ? lzoEncode(d) : hashedEncode(d, f.stored), uint32_t(d.size()) | 0xAB000000u});
            lib.groups.push_back(group);
        }
        QfileLibraryHandle* l = open(qalBuild(lib));
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(qassetFind(l, 11, 0), 1);
        // There is no find inside the loop; each read leaves the cursor on the entry for the next
        // round.
        for (const std::string& d : data) {
            EXPECT_EQ(qassetSize(l), d.size()) << "the size's high byte is not part of it";
            EXPECT_TRUE(read(l) == d) << f.bits << " " << d.size();
        }
        qassetCloseLibrary(l);
    }
}

TEST_F(QassetTest, InfoWordCountsGroupsAndEntrySize)
{
    // bits 31 and 16 with 3 assets: one group of three 12-byte entries, 40 bytes of directory
    QalLibrary lib;
    lib.infoBits = kQalCompressed;
    lib.groups.push_back({7, {{hashedEncode("one"), 3}, {hashedEncode("two!"), 4}, {hashedEncode("three"), 5}}});
    const std::string bytes = qalBuild(lib);
    // Read as a little-endian word this is 0x80010003: 3 assets a group in the low half, one group
    // counted from bit 16, and bit 31 for compression.
    ASSERT_EQ(bytes.substr(8, 4), std::string("\x03\x00\x01\x80", 4));
    // The directory starts at byte 12 and holds a 4-byte id and three 12-byte entries, 4 + 36 = 40
    // bytes.
    ASSERT_EQ(bytes.size(), 12u + 40u + hashedEncode("one").size() + hashedEncode("two!").size() + hashedEncode("three").size());
    QfileLibraryHandle* l = open(bytes);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->directorySize, 40u);
    EXPECT_EQ(l->entrySize, 12u);
    EXPECT_EQ(read(l), "one");
    EXPECT_EQ(read(l), "two!");
    EXPECT_EQ(read(l), "three");
    print.clear();
    std::string past(16, '\0');
    EXPECT_EQ(qassetRead(l, past.data()), 0) << "off the directory's end";
    EXPECT_TRUE(print.has("FAILED - Could not load asset\n"));

    // empty assets: the directory runs to the file's last byte
    QalLibrary empty;
    empty.groups.push_back({2, {qalPlain(""), qalPlain("")}});
    const std::string none = qalBuild(empty);
    // Plain entries take 8 bytes, so this directory is 4 + 16 = 20 bytes and no asset data follows
    // it.
    ASSERT_EQ(none.size(), 12u + 20u);
    QfileLibraryHandle* e = open(none, "Empty.QAL");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(qassetSize(e), 0u);
    // Reading zero bytes at the file's end is a success and must not be mistaken for a short read.
    EXPECT_EQ(qassetRead(e, past.data()), 1);
}

// Every bit of the counts and of the 24-bit size counts: libraries large
// enough to set the top bit of each field.
TEST_F(QassetTest, CountsAndSizesUseTheirWholeFields)
{
    // 4097 assets a group (bit 12), bit 14 set to no effect, and a first asset
    // of 0x800003 bytes (bit 23) whose size word's high byte is not part of it
    std::string big(0x800003, '\0');
    // Marks spread through the asset keep it from being all zeros, which would equal the
    // zero-filled buffer of a read that fetched nothing.
    for (size_t i = 0; i < big.size(); i += 4093)
        big[i] = char(i >> 12);
    QalLibrary wide;
    wide.infoBits = 1u << 14;
    // The low 24 bits of 0x5A800003 are 8388611, the true length. Losing bit 23 would leave 3, and
    // keeping the high byte would ask for far more than the file holds.
    QalGroup group{3, {{big, 0x5A800003u}}};
    for (int i = 1; i < 4097; i++)
        group.assets.push_back(qalPlain("asset " + std::to_string(i)));
    wide.groups.push_back(group);
    QfileLibraryHandle* w = open(qalBuild(wide), "Wide.QAL");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(qassetSize(w), 0x800003u);
    EXPECT_TRUE(read(w) == big);
    // The last entry lies at 4 + 4096 * 8 = 32772. Index 4097 gives 32780, which is the
    // directory's size, and is refused below.
    ASSERT_EQ(qassetFind(w, 3, 4096), 1);
    EXPECT_EQ(read(w), "asset 4096");
    EXPECT_EQ(qassetFind(w, 3, 4097), 0) << "past the directory's end";
    print.clear();
    qassetDump(w);
    EXPECT_EQ(print.text(), "NumGroups=1, AssetsPerGroup=4097\nAsset=3, Size=8388611\n");
    qassetCloseLibrary(w);

    // 8193 groups (bit 13 of the count, bit 29 of the info word)
    QalLibrary many;
    // 8193 is 0x2001. The count begins at bit 16 of the info word, so a reader that dropped bit 29
    // would see a single group.
    for (uint32_t g = 0; g < 8193; g++)
        many.groups.push_back({g, {qalPlain("g" + std::to_string(g))}});
    QfileLibraryHandle* m = open(qalBuild(many), "Many.QAL");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(qassetCount(m), 8193u);
    ASSERT_EQ(qassetFind(m, 8192, 0), 1);
    EXPECT_EQ(read(m), "g8192");
    EXPECT_EQ(qassetNext(m), 0) << "the last group";
    qassetCloseLibrary(m);
}

TEST_F(QassetTest, FindTakesTheFirstGroupCarryingTheId)
{
    struct Case {
        std::vector<uint32_t> ids;
        uint32_t              find;
        int                   position;
    };
    // The id is tried as a position before the scan. In the last row id 1 leads to position 1,
    // which carries 2, so the scan runs and stops at position 2.
    const Case cases[] = {
        {{0, 9, 0, 9}, 0, 0},  // by position, however many later groups carry it
        {{9, 0, 9, 0}, 9, 0},  // by the scan, from the first group
        {{9, 0, 9, 0}, 0, 1},
        {{4, 2, 1, 9}, 1, 2},  // position 1 carries another id
    };
    for (const Case& c : cases) {
        QalLibrary lib;
        // The asset text holds the group's position and not its id, which tells apart two groups
        // that carry the same id.
        for (size_t g = 0; g < c.ids.size(); g++)
            lib.groups.push_back({c.ids[g], {qalPlain("at " + std::to_string(g))}});
        QfileLibraryHandle* l = open(qalBuild(lib));
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(qassetFind(l, c.find, 0), 1);
        EXPECT_EQ(read(l), "at " + std::to_string(c.position)) << c.find;
        qassetCloseLibrary(l);
    }
}

TEST_F(QassetTest, ByReferenceEntriesReadTheNamedFiles)
{
    dir.write("Art/Menu.bin", "menu art bytes");
    dir.write("Art/Font.bin", std::string(3000, 'f'));
    QalLibrary lib;
    lib.infoBits = kQalByReference;
    // The first name differs from the file on disk in case and separator and still has to open it.
    lib.groups.push_back({0, {qalReference("art\\MENU.bin"), qalReference("Art\\Font.bin")}});
    QfileLibraryHandle* l = open(qalBuild(lib));
    ASSERT_NE(l, nullptr);
    // This is the length of the named file; the stored name itself has 12 bytes.
    EXPECT_EQ(qassetSize(l), 14u);
    EXPECT_EQ(read(l), "menu art bytes");
    std::string font(3000, '\0');
    EXPECT_EQ(qassetRead(l, font.data()), 1) << "read without asking the size first";
    EXPECT_EQ(font, std::string(3000, 'f'));
    qassetCloseLibrary(l);

    // a name that opens nothing is the library's fault: it is named, with the
    // entry and the name as stored, a byte that does not print as '?' (a space prints)
    QalLibrary missing;
    missing.infoBits = kQalByReference;
    missing.groups.push_back({4, {qalReference("Art\\Menu.bin"), qalReference("Art\\G\x95 ne.bin")}});
    QfileLibraryHandle* m = open(qalBuild(missing), "Missing.QAL");
    ASSERT_EQ(qassetFind(m, 4, 1), 1);
    // This is a regular expression: the bare dot after Art matches the backslash, and the escaped
    // question mark is the one printed for byte 0x95.
    const char* kMissing = "^while reading Missing\\.QAL \\(asset group 4, entry 1, a reference to Art.G\\? ne\\.bin\\): "
                           "fatal error: Not found, ";
    EXPECT_EXIT(qassetSize(m), ExitedWithCode(3), kMissing);
    char buf[8];
    // A read opens the named file too, so it ends with the same message even if the size was not
    // asked first.
    EXPECT_EXIT(qassetRead(m, buf), ExitedWithCode(3), kMissing);

    // a stored name of 261 bytes, its zeros included, fills the name buffer exactly
    QalLibrary padded;
    padded.infoBits = kQalByReference;
    // The name has 12 characters, so 249 zeros bring it to 261 bytes. The second entry stores one
    // zero less.
    const std::string menu = std::string("Art\\Menu.bin") + std::string(261 - 12, '\0');
    padded.groups.push_back({0, {{menu, 261}, {menu.substr(0, 260), 260}}});
    QfileLibraryHandle* p = open(qalBuild(padded), "Padded.QAL");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(qassetSize(p), 14u);
    EXPECT_EQ(read(p), "menu art bytes");
    ASSERT_EQ(qassetFind(p, 0, 1), 1);
    EXPECT_EQ(read(p), "menu art bytes");
    qassetCloseLibrary(p);

    // more than the name buffer holds (bit 23 is part of the size), or all of it without an ending zero
    for (const QalAsset& name : {qalReference(std::string(300, 'n')), QalAsset{std::string(261, 'n'), 261},
                                 QalAsset{menu + '\0', 262}, QalAsset{"Art\\Menu.bin" + std::string(1, '\0'), 0x80000Du}}) {
        // The last name in the list is 13 bytes long but records 0x80000D. A reader that dropped
        // bit 23 would see a size of 13 and accept it.
        QalLibrary longName;
        longName.infoBits = kQalByReference;
        longName.groups.push_back({0, {name}});
        QfileLibraryHandle* n = open(qalBuild(longName), "Long.QAL");
        // Opening succeeds because it does not judge the names; the first call that needs the file
        // does.
        ASSERT_NE(n, nullptr);
        EXPECT_EXIT(qassetSize(n), ExitedWithCode(3), "Could not read the referenced file name") << name.size;
        char buf[8];
        EXPECT_EXIT(qassetRead(n, buf), ExitedWithCode(3), "Could not read the referenced file name") << name.size;
        qassetCloseLibrary(n);
    }

    QalLibrary both;
    both.infoBits = kQalByReference | kQalCompressed;
    both.groups.push_back({0, {qalReference("x")}});
    // The two modes exclude each other, and this is settled at the open, before any entry is used.
    EXPECT_EXIT(open(qalBuild(both), "Both.QAL"), ExitedWithCode(3), "Compression in ref mode");
}

TEST_F(QassetTest, CutAndCorruptLibrariesFailCleanly)
{
    const std::string good = qalBuild(threeGroups(false));
    // 27 bytes are refused and 28 are accepted below, so a file needs 28 bytes to open even though
    // a short form directory starts at byte 12.
    EXPECT_EQ(open(good.substr(0, 27)), nullptr);
    EXPECT_TRUE(print.has("FAILED - Could not load header!\n"));
    const std::string bare = qalBuild(QalLibrary{});  // a header of no groups, 28 bytes
    ASSERT_EQ(bare.size(), 28u);
    QfileLibraryHandle* b = open(bare, "Bare.QAL");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(qassetCount(b), 0u);
    qassetCloseLibrary(b);
    EXPECT_EQ(open(std::string()), nullptr);
    print.clear();
    QalLibrary huge = threeGroups(false);
    huge.groups.resize(1);
    std::string lying = qalBuild(huge);
    // These two bytes are the upper half of the info word. They become 0x3FFF, which asks for
    // 16383 groups and leaves the top two bits clear. At 20 bytes a group the directory would need
    // 327660 bytes.
    lying[10] = char(0xFF);  // 255 + groups whose directory the file does not hold
    lying[11] = char(0x3F);
    EXPECT_EQ(open(lying), nullptr);
    EXPECT_TRUE(print.has("FAILED to load library directory\n"));
    // A library that does not exist gives null, whereas a missing file named by an entry is fatal.
    EXPECT_EQ(qassetOpenLibrary("NoSuch.QAL"), nullptr);

    // an asset cut off by the file's end
    QfileLibraryHandle* cut = open(good.substr(0, good.size() - 3));
    ASSERT_NE(cut, nullptr);
    // The missing 3 bytes belong to the last asset. The directory is whole, so the library opens
    // and the loss shows at this asset's read.
    ASSERT_EQ(qassetFind(cut, 5, 1), 1);
    print.clear();
    std::string out(200, '\0');
    EXPECT_EQ(qassetRead(cut, out.data()), 0);
    EXPECT_TRUE(print.has("FAILED - Could not load asset\n"));

    // compressed streams cut short or damaged, of both methods
    const std::string text = std::string(2000, 'a') + "tail of the asset";
    for (bool method2 : {false, true}) {
        const std::string packed = method2 ? lzoEncode(text) : hashedEncode(text);
        // One stream is cut in half; the other keeps its first 4 bytes and has 0xFF for the rest.
        for (const std::string& bad : {packed.substr(0, packed.size() / 2), packed.substr(0, 4) + std::string(packed.size() - 4, '\xFF')}) {
            QalLibrary lib;
            lib.infoBits = kQalCompressed | (method2 ? kQalMethod2 : 0);
            lib.groups.push_back({0, {{bad, uint32_t(text.size())}}});
            QfileLibraryHandle* l = open(qalBuild(lib));
            ASSERT_NE(l, nullptr);
            std::string dst(text.size(), '\0');
            // the hashed form has no end marker: a cut between items decodes whole to the wrong size
            uint32_t   produced = 0;
            // The decoder is run directly first, with 0 meaning success, because the damage may or
            // may not stop the hashed form. Its answer decides which of the two failures
            // qassetRead has to show.
            const bool decodes  = qassetDecompress(method2 ? 2 : 1, bad.data(), uint32_t(bad.size()), dst.data(),
                                                   uint32_t(dst.size()), &produced) == 0;
            if (decodes) {
                // Damage must be noticed by the second method's own decoder. With the first, a
                // stream may decode whole, and then the length must differ from the recorded 2017
                // bytes for the size check to catch it.
                ASSERT_FALSE(method2);
                ASSERT_NE(produced, text.size());
                EXPECT_EXIT(qassetRead(l, dst.data()), ExitedWithCode(3), "Size mismatch in decompressed data");
            } else {
                print.clear();
                EXPECT_EQ(qassetRead(l, dst.data()), 0) << method2;
                EXPECT_TRUE(print.has("QCOMPRES: Decompression failed!\n")) << method2 << print.text();
            }
            qassetCloseLibrary(l);
        }
        // a stored size beyond the file's end is a short read, with nothing decompressed
        QalLibrary lib;
        lib.infoBits = kQalCompressed | (method2 ? kQalMethod2 : 0);
        lib.groups.push_back({0, {{packed, uint32_t(text.size())}}});
        std::string bytes = qalBuild(lib);
        // The file loses its last byte while the entry still records the full stored size, so the
        // read fails before the decoder is called.
        QfileLibraryHandle* l = open(bytes.substr(0, bytes.size() - 1));
        print.clear();
        std::string dst(text.size(), '\0');
        EXPECT_EQ(qassetRead(l, dst.data()), 0);
        EXPECT_FALSE(print.has("Decompression failed"));
        qassetCloseLibrary(l);
    }

    // a stream that decodes whole but to another size: a failed assertion, after
    // its line, naming the group id and entry it came from
    for (const uint32_t bits : {kQalCompressed, kQalCompressed | kQalMethod2}) {
        QalLibrary wrong;
        wrong.infoBits = bits;
        const auto     pack = [&](const char* t) { return (bits & kQalMethod2) ? lzoEncode(t) : hashedEncode(t); };
        const QalAsset bad  = {pack("short"), 9}, fine = {pack("fine"), 4};
        // The bad entry unpacks to 5 bytes but records 9. It is entry 0 of group 0 and entry 1 of
        // group 5, and group 5 is at position 1, so a message that gave the position in place of
        // the id would fail.
        wrong.groups.push_back({0, {bad, fine}});
        wrong.groups.push_back({5, {fine, bad}});
        QfileLibraryHandle* w = open(qalBuild(wrong));
        ASSERT_NE(w, nullptr);
        char buf[16];
        EXPECT_EXIT(qassetRead(w, buf), ExitedWithCode(3),
                    "\\(asset group 0, entry 0\\): fatal error: ERROR - Size mismatch in decompressed data");
        ASSERT_EQ(qassetFind(w, 5, 1), 1);
        EXPECT_EXIT(qassetRead(w, buf), ExitedWithCode(3), "\\(asset group 5, entry 1\\): fatal error: ERROR - Size mismatch");
        qassetCloseLibrary(w);
    }
}
}  // namespace

// The game folder's libraries come in every form a real folder uses, and
// each reads asset for asset as the same library stored plain.
TEST_F(QassetTest, TheGameFolderLibrariesReadAsTheirPlainForms)
{
    GameFolderParts plainParts;
    plainParts.plainLibraries = true;
    gameFolderWrite(dir.file("rich"));
    gameFolderWrite(dir.file("plain"), plainParts);
    struct Library {
        const char* name;
        bool        longForm;
        uint16_t    compressed, method;
        uint8_t     byReference;
    };
    const Library libraries[] = {
        {"Assets\\MOTION.QAL", true, 1, 1, 0},   {"Assets\\MiscData.QAL", true, 1, 0, 0},
        {"Assets\\Tables.QAL", true, 0, 0, 1},   {"Assets\\Replay.QAL", false, 1, 0, 0},
        {"Assets\\Material.QAL", false, 0, 0, 1}, {"assets\\intwrap.qal", false, 1, 1, 0},
        {"Assets\\Anims\\hashed.qal", false, 1, 0, 0}, {"Assets\\Anims\\packed.qal", false, 1, 1, 0},
        {"Assets\\Anims\\linked.qal", false, 0, 0, 1},
    };
    // Returns a library's assets in directory order. It changes to the folder first, since the
    // library names are relative. An ASSERT cannot be used in a lambda that returns a value, so a
    // failed open is recorded and an empty list returned.
    auto assets = [&](const char* folder, const Library& lib, bool rich) {
        EXPECT_EQ(chdir(dir.file(folder).c_str()), 0);
        std::vector<std::string> out;
        QfileLibraryHandle*      l = qassetOpenLibrary(lib.name);
        if (!l) {
            ADD_FAILURE() << folder << " " << lib.name << " does not open";
            return out;
        }
        // The plain folder holds the same libraries without these forms, so the header bytes and
        // flags are checked for the rich one alone.
        if (rich) {
            std::string path = lib.name;
            for (char& c : path)
                if (c == '\\')
                    c = '/';
            path[0] = 'A';  // the folder's own case
            const std::string bytes = readFile(dir.file(std::string(folder) + "/" + path));
            EXPECT_EQ(bytes.substr(0, 4) == std::string("\x1C\x51\x81\x2A", 4), lib.longForm) << lib.name;
            EXPECT_EQ(l->compressed, lib.compressed) << lib.name;
            EXPECT_EQ(l->method, lib.method) << lib.name;
            EXPECT_EQ(l->byReference, lib.byReference) << lib.name;
        }
        // Opening leaves the cursor on the first entry, the inner loop reads the whole group, and
        // qassetNext goes on from its end. A library of no groups is kept out of the loop by the
        // count.
        for (int more = qassetCount(l) > 0; more; more = qassetNext(l))
            for (uint32_t a = 0; a < l->assetsPerGroup; a++)
                out.push_back(read(l));
        qassetCloseLibrary(l);
        return out;
    };
    for (const Library& lib : libraries) {
        const std::vector<std::string> plain = assets("plain", lib, false);
        const std::vector<std::string> rich  = assets("rich", lib, true);
        // Two empty lists would compare equal, so a library that yields nothing in either folder
        // has to be caught here.
        ASSERT_FALSE(plain.empty()) << lib.name;
        EXPECT_EQ(rich, plain) << lib.name;
    }
    // The capture is not cleared during this test, so this covers the opens and reads of all nine
    // libraries in both folders.
    EXPECT_FALSE(print.has("FAILED")) << print.text();
}
