/*
 * Writes small sound banks with the qsdwriter helpers, hands them to the loader from disk or
 * straight from memory, and compares what the getters return with the values written. qsdWrite
 * also fills a QsdTestLayout with the offsets it chose, which lets the tests predict positions and
 * overwrite a single field of an otherwise correct image. A bank loaded with 1 as the whole
 * argument exposes its sample data, while a table part, loaded with 0, has null data and names its
 * file instead. Structural errors end the program with exit code 3, so those cases run in the
 * child process of EXPECT_EXIT and leave the test's own slots as they were.
 */
#include "Pc/qge/sound/winload.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Pc/qge/sound/winchan.h"
#include "sound/vsldsound.h"
#include "support/qsdwriter.h"
#include "support/tempdir.h"

namespace {
// A bank with one of every record kind and recognisable values.
QsdTestBank richBank()
{
    QsdTestBank b;
    // The nine values of the first voice all differ, so a field read from the wrong offset shows
    // up in the checks.
    b.voices  = { { 1, 5000, 100, -20, 3, 4, 5, 6, 70 }, { 0xFFFF }, { 0 } };
    // Each sample takes a sample file entry, even the third, which carries no data. The first
    // holds 10 frames in 20 bytes, which makes 9 the last loop start that is accepted.
    b.samples = { { 1 | 8, 11025, 7, pcm16({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }), false, { 1, 2, 3, 4, 5, 6 } },
                  { 2 | 4, 44100, 0, { 0x80, 0x81, 0x82, 0x83 } },
                  { 0, 22050, 0, {}, true } };
    // Entries 0 to 2 belong to the samples, so this 300-byte file becomes entry 3.
    b.files   = { std::vector<uint8_t>(300, 0x55) };
    b.phrases = { { 'a', 'b', 'c' }, { 'x' } };
    b.tracks  = { { 90, -5, 2, 0xFF, { 0x03, 10, 0x18, 0, 0 }, { 9, 8, 7, 6 }, { 5, 4 } },
                  { 127, 0, 0xFF, 1, { 0x00, 60, 100 } } };
    // Three keys starting at key 48, then a keymap without keys, which must still count as a
    // record.
    b.keymaps = { { 48, { { 0, -3 }, { 0xFF, 0 }, { 2, 12 } } }, { 0, {} } };
    return b;
}

// Built from iterators and not from a C string, so the zero bytes inside a bank survive.
std::string asString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Unloading cuts the bank's voices on the mixer, so the mixer runs (offline).
struct Fresh {
    Fresh()
    {
        vslSoundSetOfflineRate(22050);
        WinchanInitParams p = { (HWND)1, 0, 22050, 0, 0.0f };
        EXPECT_EQ(winchanInit(&p), 0);
    }
    // The banks go first, while the channels their voices play on still exist. Emptying the slots
    // also matters to the next test, which expects its first bank in slot 0.
    ~Fresh()
    {
        winloadUnload(kWinloadAllFiles);
        winchanShutdown();
    }
};

TEST(Winload, AWholeBankGivesEveryRecordKind)
{
    Fresh         fresh;
    TempDir       dir;
    QsdTestLayout L;
    std::string   path = dir.write("bin/audio/SFXCOM.QSD", asString(qsdWrite(richBank(), &L)));
    uint16_t      slot = 0;
    ASSERT_EQ(winloadLoad(path.c_str(), 1, &slot), 0);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(winloadIsLoaded(0), 1);
    EXPECT_EQ(winloadIsLoaded(1), 0);
    // An index beyond the slots is answered with 0 here, whereas the getters treat such a handle
    // as fatal.
    EXPECT_EQ(winloadIsLoaded(200), 0);
    EXPECT_EQ(winloadGetVoiceCount(0), 3u);
    EXPECT_EQ(winloadGetSampleCount(0), 3u);
    EXPECT_EQ(winloadGetSampleFileCount(0), 4u);
    EXPECT_EQ(winloadGetPhraseCount(0), 2u);
    EXPECT_EQ(winloadGetTrackDefCount(0), 2u);
    EXPECT_EQ(winloadGetKeymapCount(0), 2u);

    const QsdVoice* v = winloadGetVoice(0, 0);
    EXPECT_EQ(v->sample, 1);
    EXPECT_EQ(v->pitch, 5000);
    EXPECT_EQ(v->volume, 100);
    EXPECT_EQ(v->pan, -20);
    // Packs the four one-digit fields into one number, so two swapped fields change it: 3 + 10 * 4
    // + 100 * 5 + 1000 * 6 = 6543.
    EXPECT_EQ(v->attack + 10 * v->decay + 100 * v->sustainTime + 1000 * v->release, 6543);
    EXPECT_EQ(v->sustainLevel, 70);
    // The loader stamps the slot into each voice record, including the ones that have no usable
    // sample.
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(winloadGetVoice(0, i)->bankSlot, 0);

    const WinloadSample* s = winloadGetSample(0, 0);
    EXPECT_EQ(s->sampleFile, 0);
    EXPECT_EQ(s->flags, 9);
    EXPECT_EQ(s->rate, 11025u);
    EXPECT_EQ(s->loopStart, 7u);
    EXPECT_EQ(memcmp(s->kept, "\1\2\3\4\5\6", 6), 0);
    EXPECT_EQ(s->bankSlot, 0);
    ASSERT_NE(s->data, nullptr);
    EXPECT_EQ(s->data[0], 1);
    // The tenth sample starts at byte 18 and is stored low byte first.
    EXPECT_EQ(s->data[18], 10);
    EXPECT_EQ(winloadGetSample(0, 1)->data[3], 0x83);
    EXPECT_EQ(winloadGetSample(0, 2)->data, nullptr);  // no sample file

    const WinloadSampleFile* f = winloadGetSampleFile(0, 3);
    EXPECT_STREQ(f->name, "");
    // The offset counts from the start of the bank, and the sample data lies behind the tables,
    // hence the comparison with tableSize below.
    EXPECT_EQ(f->offset, L.fileData[3]);
    EXPECT_EQ(f->size, 300u);
    EXPECT_GE(f->offset, L.tableSize);

    EXPECT_EQ(memcmp(winloadGetPhrase(0, 0), "abc", 3), 0);
    EXPECT_EQ(winloadGetPhrase(0, 1)[0], 'x');

    const WinloadTrackDef* t = winloadGetTrackDef(0, 0);
    EXPECT_EQ(t->volume, 90);
    EXPECT_EQ(t->pan, -5);
    EXPECT_EQ(t->voice, 2);
    EXPECT_EQ(t->keymap, 0xFF);
    EXPECT_EQ(memcmp(t->kept, "\11\10\7\6", 4), 0);
    EXPECT_EQ(memcmp(t->kept2, "\5\4", 2), 0);
    EXPECT_EQ(t->bankSlot, 0);
    // The events pointer starts four bytes ahead of the first event, here filled with 0xEE, so the
    // first event byte is events[4]. That is why the key 60 of the second track is found at index
    // 5.
    EXPECT_EQ(memcmp(t->events, "\xEE\xEE\xEE\xEE\x03\x0A\x18", 7), 0);
    // The bank stores no length for a track's events, so eventBytes is the upper limit a reader
    // may reach: from the track's data to the end of the image, not to the end of that track.
    EXPECT_EQ(t->eventBytes, (uint32_t)readFile(path).size() - L.eventData[0]);
    EXPECT_EQ(winloadGetTrackDef(0, 1)->events[5], 60);

    const QsdKeymap* k = winloadGetKeymap(0, 0);
    EXPECT_EQ(k->first, 48);
    EXPECT_EQ(k->count, 3);
    EXPECT_EQ(k->bankSlot, 0);
    EXPECT_EQ(qsdKeymapKeys(k)[0].semitones, -3);
    EXPECT_EQ(qsdKeymapKeys(k)[1].voice, 0xFF);
    EXPECT_EQ(qsdKeymapKeys(k)[2].voice, 2);
    EXPECT_EQ(qsdKeymapKeys(k)[2].semitones, 12);
    EXPECT_EQ(winloadGetKeymap(0, 1)->count, 0);
}

TEST(Winload, ATablePartKeepsItsTablesAndNamesItsFile)
{
    Fresh         fresh;
    TempDir       dir;
    QsdTestLayout L;
    // the longest name kept: 63 bytes with its terminator
    const std::string name = std::string(62 - dir.path().size() - 1 - 4, 'M') + ".QSD";
    std::string       path = dir.write(name, asString(qsdWrite(richBank(), &L)));
    // For a directory path of 20 characters the name gets 62 - 20 - 1 - 4 = 37 letters, and 20 + 1
    // + 37 + 4 is 62 again.
    ASSERT_EQ(path.size(), 62u);
    uint16_t a = 0, b = 0;
    ASSERT_EQ(winloadLoad(path.c_str(), 1, &a), 0);
    // The same file a second time gets a slot of its own. This load keeps the tables without the
    // sample data.
    ASSERT_EQ(winloadLoad(path.c_str(), 0, &b), 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(winloadGetSample(1, 0)->data, nullptr);
    EXPECT_EQ(winloadGetVoice(1, 1)->bankSlot, 1);
    EXPECT_EQ(winloadGetKeymap(1, 0)->bankSlot, 1);
    EXPECT_EQ(winloadGetKeymap(0, 0)->bankSlot, 0);  // its own image
    EXPECT_EQ(winloadGetTrackDef(1, 1)->bankSlot, 1);
    // the events end where the tables end
    EXPECT_EQ(winloadGetTrackDef(1, 1)->eventBytes, L.tableSize - L.eventData[1]);
    // Only the pointer is kept, so the fields of f have to be checked before the next call to the
    // getter changes them.
    const WinloadSampleFile* f = winloadGetSampleFile(1, 3);
    EXPECT_STREQ(f->name, path.c_str());
    EXPECT_EQ(f->offset, L.fileData[3]);
    // one shared record, rewritten by the next call
    const WinloadSampleFile* g = winloadGetSampleFile(0, 1);
    EXPECT_EQ(g, f);
    // A whole bank has its data in memory, so it gives an empty name where the table part gave the
    // path.
    EXPECT_STREQ(g->name, "");
    EXPECT_EQ(g->offset, L.fileData[1]);
    EXPECT_EQ(g->size, 4u);
}

TEST(Winload, LoadResultsAndSlots)
{
    Fresh       fresh;
    TempDir     dir;
    uint16_t    slot = 7;
    std::string bank = asString(qsdBuild({ { 0 } }, { { 0, 22050, 0, pcm16({ 5, 6 }) } }));
    // The slot starts at 7 to prove that a failed load overwrites it with kWinloadNone.
    EXPECT_EQ(winloadLoad(dir.file("none.qsd").c_str(), 1, &slot), 1);
    EXPECT_EQ(slot, kWinloadNone);
    // a table size beyond the file, and a file too short to hold one
    std::string big = bank;
    // Bytes 12 and 13 are the low half of the table size, which becomes at least 0xFFF0 = 65520,
    // far more than this small bank holds.
    big[12] = (char)0xF0, big[13] = (char)0xFF;
    EXPECT_EQ(winloadLoad(dir.write("big.qsd", big).c_str(), 0, &slot), 2);
    // The table size occupies bytes 12 to 15, so a file of 15 bytes ends one byte short of it.
    // Like the oversized table, this gives result 2 and not a fatal end when loading a table part.
    EXPECT_EQ(winloadLoad(dir.write("short.qsd", bank.substr(0, 15)).c_str(), 0, &slot), 2);
    EXPECT_EQ(winloadIsLoaded(0), 0);
    // game paths: backslashes and any case
    dir.write("bin/audio/SFXMENU.QSD", bank);
    std::string game = dir.path() + "\\BIN\\Audio\\sfxmenu.qsd";
    // Fills the slots from 0 upwards, with table parts in the even ones and whole banks in the odd
    // ones, so both kinds share one numbering.
    for (uint16_t want = 0; want < kWinloadSlots; want++) {
        ASSERT_EQ(winloadLoad(game.c_str(), want % 2, &slot), 0);
        EXPECT_EQ(slot, want);
    }
    // Slot 5 is now the only gap, so the next load has to find it between occupied slots.
    winloadUnload(5);
    EXPECT_EQ(winloadIsLoaded(5), 0);
    ASSERT_EQ(winloadLoad(game.c_str(), 1, &slot), 0);
    EXPECT_EQ(slot, 5);
    winloadUnload(kWinloadAllFiles);
    for (uint16_t s = 0; s < kWinloadSlots; s++)
        EXPECT_EQ(winloadIsLoaded(s), 0);
    winloadUnload(kWinloadAllFiles);  // none loaded: nothing happens
    // With the slots empty again, the search gives the lowest one.
    ASSERT_EQ(winloadLoad(game.c_str(), 1, &slot), 0);
    EXPECT_EQ(slot, 0);
}

TEST(Winload, UnloadingCutsTheBanksVoicesOnTheMixer)
{
    Fresh fresh;
    // Both voices play sample 0, so unloading has to find more than one channel that uses the
    // bank.
    std::vector<uint8_t> image = qsdBuild({ { 0 }, { 0 } }, { { 1, 22050, 0, pcm16(std::vector<int16_t>(64, 9)) } });
    uint16_t             slot  = 0;
    ASSERT_EQ(winloadRegister(image.data(), (uint32_t)image.size(), 1, &slot), 0);
    uint8_t a = winchanVoiceAlloc(winloadGetVoice(slot, 0), 5);
    uint8_t b = winchanVoiceAlloc(winloadGetVoice(slot, 1), 5);
    winchanVoiceStart(a);
    winchanVoiceStart(b);
    // A started voice reports status 2 straight away, before anything has been mixed.
    EXPECT_EQ(winchanVoiceStatus(a), 2);
    winloadUnloadFile(slot);
    EXPECT_EQ(winchanVoiceStatus(a), 0);
    EXPECT_EQ(winchanVoiceStatus(b), 0);
    // The two voices took the first two channels. Their records must be idle as well as the status
    // by handle, or the mixer could go on using data of an unloaded bank.
    EXPECT_EQ(gWinchanChannels[0].state, 0);
    EXPECT_EQ(gWinchanChannels[1].state, 0);
}

// The text that must appear on stderr, and the steps that lead to it. A lambda without captures
// converts to this plain function pointer.
struct FatalCase {
    const char* message;
    void (*run)();
};

// Global because the lambdas in the case tables capture nothing and so cannot reach a local image.
std::vector<uint8_t> gImage;

// Registers gImage and drops the slot number, as the callers either expect the program to end or
// look at slot 0.
void registerImage(int whole = 1)
{
    uint16_t slot;
    winloadRegister(gImage.data(), (uint32_t)gImage.size(), whole, &slot);
}

// Puts the rich bank into slot 0, so the cases after it can ask for the first number past each
// table: 3 voices make voice 3 the first invalid one.
void loadOnce()
{
    gImage = qsdWrite(richBank());
    registerImage();
}

TEST(Winload, StructuralErrorsAreFatal)
{
    // The loader has 16 slots, so the 17th registration is the fatal one, and handle 16 is the
    // first invalid handle.
    const FatalCase cases[] = {
        { "too many audio asset files", [] {
              gImage = qsdBuild({}, {});
              for (int i = 0; i < 17; i++)
                  registerImage();
          } },
        { "invalid audio asset file header", [] { gImage = qsdBuild({}, {}); gImage[3] = 'd'; registerImage(); } },
        { "invalid audio asset file platform", [] { gImage = qsdBuild({}, {}); gImage[7] = '_'; registerImage(); } },
        { "invalid sample file number", [] {
              gImage = qsdBuild({}, { { 0, 22050, 0, pcm16({ 1 }) } });
              // The header takes 72 bytes and this bank has no voices, so the sample table starts
              // at 72 with the sample file number. Only entry 0 exists, which puts 1 just out of
              // range.
              qsdPut16(gImage, 72, 1);
              registerImage();
          } },
        { "file name too long", [] {
              TempDir     dir;  // 64 bytes with the terminator
              std::string name(63 - dir.path().size() - 1, 'n');
              std::string path = dir.write(name, asString(qsdBuild({}, {})));
              uint16_t    slot;
              winloadLoad(path.c_str(), 0, &slot);
          } },
        { "invalid file handle", [] { winloadGetVoice(16, 0); } },
        { "file not loaded", [] { winloadGetVoiceCount(3); } },
        { "file not loaded", [] { winloadUnloadFile(0); } },
        { "file not loaded", [] { winloadUnloadFile(16); } },
        { "invalid voice number", [] { loadOnce(); winloadGetVoice(0, 3); } },
        { "sample number out of range", [] { loadOnce(); winloadGetSample(0, 3); } },
        { "sample file number out of range", [] { loadOnce(); winloadGetSampleFile(0, 4); } },
        { "phrase number out of range", [] { loadOnce(); winloadGetPhrase(0, 2); } },
        { "track def number out of range", [] { loadOnce(); winloadGetTrackDef(0, 2); } },
        { "keymap number out of range", [] { loadOnce(); winloadGetKeymap(0, 2); } },
    };
    // EXPECT_EXIT runs each case in a child process and matches the message as a regular
    // expression against its stderr. Banks loaded by one case are therefore gone in the next.
    for (const FatalCase& c : cases)
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(3), c.message) << c.message;
}

// Every count, offset and size is held against the image (or the file).
struct BoundsCase {
    // The message names the check that has to catch the value, so a case fails if some other check
    // stops the bank first.
    const char* message;
    uint32_t (*at)(const QsdTestLayout&);  // where the 32-bit value goes
    // Gets the image size, which lets a case place its value right at the limit whatever size the
    // writer produced.
    uint32_t (*value)(const QsdTestLayout&, uint32_t bytes);
    int whole = 1;
};

TEST(Winload, CountsOffsetsAndSizesOutsideTheFileAreFatal)
{
    // Several values end one byte too far: three voices of 20 bytes placed at n - 59 end at n + 1,
    // and 300 bytes of sample data at n - 299 do too. Others catch 32-bit overflow: 0x80000000
    // voices of 20 bytes, or 0x40000000 phrase offsets of 4 bytes, multiply to 0, and 0x0AAAAAAB
    // samples of 24 bytes to 8, so a check on the wrapped product would accept them. The event
    // offset n - 3 fails because of the four bytes in front of the events.
    const BoundsCase cases[] = {
        { "invalid audio asset file table size", [](auto&) { return 12u; }, [](auto&, uint32_t n) { return n + 1; } },
        { "invalid audio asset file table size", [](auto&) { return 12u; }, [](auto&, uint32_t) { return 71u; } },
        { "voice table out of range", [](auto&) { return 16u; }, [](auto&, uint32_t n) { return n / 20; } },
        { "voice table out of range", [](auto&) { return 20u; }, [](auto&, uint32_t n) { return n - 59; } },
        { "voice table out of range", [](auto&) { return 16u; }, [](auto&, uint32_t) { return 0x80000000u; } },
        { "sample table out of range", [](auto&) { return 24u; }, [](auto&, uint32_t) { return 0x0AAAAAABu; } },
        { "sample table out of range", [](auto&) { return 28u; }, [](auto&, uint32_t) { return 0xFFFFFFF0u; } },
        { "sample file table out of range", [](auto&) { return 32u; }, [](auto&, uint32_t n) { return n / 8; } },
        { "sample file table out of range", [](auto&) { return 36u; }, [](auto&, uint32_t n) { return n - 31; } },
        { "phrase table out of range", [](auto&) { return 40u; }, [](auto&, uint32_t) { return 0x40000000u; } },
        { "phrase table out of range", [](auto&) { return 44u; }, [](auto&, uint32_t n) { return n - 7; } },
        { "track def table out of range", [](auto&) { return 48u; }, [](auto&, uint32_t n) { return n / 16; } },
        { "track def table out of range", [](auto&) { return 52u; }, [](auto&, uint32_t n) { return n - 16; } },
        { "keymap table out of range", [](auto&) { return 64u; }, [](auto&, uint32_t n) { return n / 4; } },
        { "keymap table out of range", [](auto&) { return 68u; }, [](auto&, uint32_t n) { return n - 7; } },
        { "phrase out of range", [](auto& L) { return L.phraseAt + 4; }, [](auto&, uint32_t n) { return n + 1; } },
        { "track def events out of range", [](auto& L) { return L.trackAt + 16 + 8; },
          [](auto&, uint32_t n) { return n - 3; } },
        { "keymap out of range", [](auto& L) { return L.keymapAt; }, [](auto&, uint32_t n) { return n - 3; } },
        { "keymap out of range", [](auto& L) { return L.keymapData[0] + 1; }, [](auto&, uint32_t) { return 0xFFu; } },
        { "sample file out of range", [](auto& L) { return L.fileAt + 8 * 3; },
          [](auto&, uint32_t n) { return n - 299; } },
        { "sample file out of range", [](auto& L) { return L.fileAt + 8 * 3 + 4; },
          [](auto&, uint32_t) { return 0xFFFFFF00u; } },
        { "loop start out of range", [](auto& L) { return L.sampleAt + 12; }, [](auto&, uint32_t) { return 10u; } },
    };
    Fresh fresh;
    for (const BoundsCase& c : cases) {
        QsdTestLayout L;
        // Built anew for each case, so exactly one value is wrong at a time.
        gImage     = qsdWrite(richBank(), &L);
        uint32_t n = (uint32_t)gImage.size();
        qsdPut32(gImage, c.at(L), c.value(L, n));
        // The registration happens in the child process, so slot 0 of this process is still free
        // for the good bank below.
        EXPECT_EXIT(registerImage(c.whole), ::testing::ExitedWithCode(3), c.message) << c.message;
    }
    // the same bank untouched registers, with its loop start on the last frame
    QsdTestLayout L;
    gImage = qsdWrite(richBank(), &L);
    // Offset 12 in the sample record is the loop start. Frames count from 0, so 9 is allowed for
    // 10 frames where the table above uses 10 as the first bad value.
    qsdPut32(gImage, L.sampleAt + 12, 9);
    registerImage();
    EXPECT_EQ(winloadIsLoaded(0), 1);
}

// A bank read from a file names it in the log before the fatal message.
TEST(Winload, ABadBankFileIsNamedBeforeItsFatalEnd)
{
    struct Case { const char* message; uint32_t (*at)(const QsdTestLayout&); uint32_t value; };
    const Case cases[] = {
        {"invalid audio asset file table size", [](auto&) { return 12u; }, 71u},
        {"invalid audio asset file platform", [](auto&) { return 4u; }, 0x20584F44u},
        {"voice table out of range", [](auto&) { return 16u; }, 0x80000000u},
        {"loop start out of range", [](auto& L) { return L.sampleAt + 12; }, 10u},
    };
    Fresh   fresh;
    TempDir dir;
    // The file is rewritten under the same name on each pass, with one damaged field.
    for (const Case& c : cases) {
        QsdTestLayout        L;
        std::vector<uint8_t> bank = qsdWrite(richBank(), &L);
        qsdPut32(bank, c.at(L), c.value);
        const std::string path = dir.write("Bank7.qsd", asString(bank));
        uint16_t          slot;
        // The pattern demands the order: the line with the path first, then the fatal message. The
        // path goes in as it is, so its dots match any character.
        EXPECT_EXIT(winloadLoad(path.c_str(), 1, &slot), ::testing::ExitedWithCode(3),
                    "sound: " + path + ": the bank cannot be read\n.*" + c.message)
            << c.message;
    }
}

TEST(Winload, ATablePartHoldsItsSampleFilesAgainstTheFile)
{
    Fresh         fresh;
    TempDir       dir;
    QsdTestLayout L;
    std::vector<uint8_t> bank = qsdWrite(richBank(), &L);
    uint16_t             slot;
    std::string          ok = dir.write("ok.qsd", asString(bank));
    // The undamaged bank must load as a table part first, which shows that the changed size alone
    // causes the failure below.
    ASSERT_EQ(winloadLoad(ok.c_str(), 0, &slot), 0);
    // Entry 3 holds 300 bytes and is the last data in the file, so a size of 301 reaches one byte
    // past the end. The field lies 4 bytes into the 8-byte entry.
    qsdPut32(bank, L.fileAt + 8 * 3 + 4, 301);
    std::string bad = dir.write("bad.qsd", asString(bank));
    EXPECT_EXIT(winloadLoad(bad.c_str(), 0, &slot), ::testing::ExitedWithCode(3),
                "sound: [^\n]*bad\\.qsd: the bank cannot be read\n.*sample file out of range");
    // registered from memory, a table part has no file to hold them against
    std::vector<uint8_t> tables(bank.begin(), bank.begin() + L.tableSize);
    // The image ends with the tables, so the sample file offsets already point past it. A table
    // part from memory must accept that, and it reports the size of 301 unchanged.
    EXPECT_EQ(winloadRegister(tables.data(), (uint32_t)tables.size(), 0, &slot), 0);
    EXPECT_EQ(winloadGetSampleFile(slot, 3)->size, 301u);
}
}  // namespace
