/*
 * Builds small resource libraries in memory, byte by byte. Glyph lists and text lists become blobs
 * in resFontBlob and resStringSet, and addOverlay wraps those as library groups. The two functions
 * that add overlay assets share it and differ in the font and the text callback they pass.
 * resWriteLibraries alone puts files on disk, through the TempDir it is given.
 */
#include "support/restables.h"

#include "support/bitmapfont.h"
#include "support/bmpwriter.h"
#include "support/iffwriter.h"
#include "support/tempdir.h"

#include <functional>

std::string resTableFile(const char* headerId, const char* recordsId, uint32_t count, uint32_t recordSize,
                         const std::string& records, uint32_t headerBytes)
{
    std::string h = iffWords({count, recordSize});
    // Cuts or zero-fills the two words, so a short headerBytes drops the record size first.
    // Neither number is checked against the length of the records.
    h.resize(headerBytes);
    return IffWriter().begin("FORM").chunk(headerId, h).chunk(recordsId, records).end().data();
}

QalLibrary resOneAsset(uint32_t group, const std::string& bytes)
{
    QalLibrary lib;
    lib.groups.push_back({group, {qalPlain(bytes)}});
    return lib;
}

void resWriteLibraries(TempDir& game)
{
    // The record bytes agree with the count and size in the header: 5 * 24 = 120 here, 1 * 100 in
    // the next library.
    game.write("Assets/MiscData.QAL", qalBuild(resOneAsset(1, resTableFile("PLHD", "PLYR", 5, 24, std::string(5 * 24, '\0')))));
    game.write("Assets/Tables.QAL", qalBuild(resOneAsset(0, resTableFile("QMHD", "QMAP", 1, 100, std::string(100, '\0')))));
    game.write("Assets/Replay.QAL", qalBuild(resOneAsset(0, "replay")));
    game.write("Assets/Material.QAL", qalBuild(resOneAsset(9, "image")));
}

std::string resFontBlob(const std::vector<ResGlyph>& glyphs, uint8_t height)
{
    // A 12-byte header, then 13 bytes a glyph, so two glyphs take 38 bytes. The count goes into
    // byte 0 alone, which limits a font to 255 glyphs.
    std::string b(12 + 13 * glyphs.size(), '\0');
    b[0] = char(glyphs.size());
    b[4] = char(height);
    auto put16 = [&](size_t at, int16_t v) { b[at] = char(v & 0xFF), b[at + 1] = char((v >> 8) & 0xFF); };
    for (size_t i = 0; i < glyphs.size(); i++) {
        const size_t at = 12 + 13 * i;
        b[at]           = char(glyphs[i].code);
        // Fields start at 1, 5 and 9 of a record but only two bytes of each are set; the two bytes
        // after each stay zero, even for a negative value.
        put16(at + 1, glyphs[i].u);
        put16(at + 5, glyphs[i].v);
        put16(at + 9, glyphs[i].width);
    }
    return b;
}

std::string resOverlayFont()
{
    std::vector<ResGlyph> glyphs;
    for (int c = 32; c < 127; c++)
        glyphs.push_back({uint8_t(c), int16_t(c), 0, 6});
    return resFontBlob(glyphs, 10);
}

std::string resStringSet(uint16_t first, const std::vector<std::string>& texts)
{
    std::string b = "STRS";
    auto put16 = [&](size_t at, uint16_t v) { b[at] = char(v & 0xFF), b[at + 1] = char(v >> 8); };
    // The offset table gets its full size before any text is added, because b.size() then is the
    // offset of the next text, counted from the start of the blob. Texts "a" and "bc" get offsets
    // 12 and 14, in 17 bytes. Offsets have 16 bits, so the texts must start below 65536.
    b.resize(8 + 2 * texts.size());
    put16(4, first);
    put16(6, uint16_t(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        put16(8 + 2 * i, uint16_t(b.size()));
        b += texts[i];
        b.push_back('\0');
    }
    return b;
}

std::string resOverlayText(uint32_t id, const std::vector<std::pair<uint32_t, std::string>>& overrides)
{
    // The first match wins when an id is listed twice, and an empty override still counts as a
    // text.
    for (const auto& [at, text] : overrides)
        if (at == id)
            return text;
    return "t" + std::to_string(id);
}

std::string resOverlaySet(uint16_t first, uint32_t count, const std::vector<std::pair<uint32_t, std::string>>& overrides)
{
    std::vector<std::string> texts;
    for (uint32_t id = first; id < first + count; id++)
        texts.push_back(resOverlayText(id, overrides));
    return resStringSet(first, texts);
}

namespace {
// Appends seven groups: the same font four times, then three string sets. The callback runs once
// for each id and is finished with when this returns, so callers can capture their arguments by
// reference. A second call on the same library appends the same group ids again.
void addOverlay(QalLibrary& lib, const std::string& font, const std::function<std::string(uint32_t)>& text)
{
    for (uint32_t asset : {30001u, 30002u, 30004u, 30005u})
        lib.groups.push_back({asset, {qalPlain(font)}});
    const auto set = [&](uint16_t first, uint32_t count) {
        std::vector<std::string> texts;
        for (uint32_t id = first; id < first + count; id++)
            texts.push_back(text(id));
        return qalPlain(resStringSet(first, texts));
    };
    lib.groups.push_back({32001, {set(kResOverlayFirst, kResOverlayCount)}});
    lib.groups.push_back({32005, {set(kResOverlayFirst2, kResOverlayCount2)}});
    lib.groups.push_back({32009, {set(kResOverlayMp, kResOverlayCountMp)}});
}

// A fixed text for one id. resOverlayGameText searches these before its ranges, so an entry wins
// over a range around it: 4207 reads "hit combo" although message 12 is empty, and 8545 reads
// "Rewards" among the headings.
struct GameText {
    uint32_t    id;
    const char* text;
};
// Ids as the overlay screens and HUD use them.
const GameText kGameTexts[] = {
    {4096, "Player"}, {4097, "Run score"}, {4098, "Total"}, {4099, "Game total"}, {4100, "Round"}, {4101, "run"},
    {4102, "Continue"}, {4103, "Watch the replay"}, {4104, "Quit"}, {4106, "Best this round"}, {4107, "Best ever"},
    {4108, "one"}, {4109, "two"}, {4112, "First"}, {4113, "Second"}, {4114, "Third"}, {4115, "Fourth"},
    {4116, "Last"}, {4117, "wins the game"}, {4118, "wins every round"}, {4119, "leads"}, {4120, "All square"},
    {4121, "A tie"}, {4122, "On"}, {4123, "Off"},
    {4207, "hit combo"},
    {4217, "Paused"}, {4218, "Resume"}, {4220, "Goals"}, {4221, "Options"}, {4222, "Trick list"},
    {4223, "High scores"}, {4224, "Quit the run"},
    {4226, "Options"}, {4227, "Camera"}, {4229, "Riding hints"}, {4230, "Audio"}, {4231, "Near"}, {4232, "Far"},
    {4233, "High"}, {4234, "Fixed"},
    {4236, "Audio"}, {4237, "Effects"}, {4238, "Music"}, {4239, "Track"},
    {4241, "A new best!"}, {4242, "Your name"}, {4243, "High scores"}, {4245, "Run score"},
    {4254, "Quit the run?"}, {4255, "Leave the judging?"}, {4256, "No"}, {4257, "Yes"},
    {4258, "Standings"}, {4259, "Place"}, {4260, "Rider"}, {4261, "Marks"}, {4262, "Average"},
    {4263, "Judged run"}, {4264, "Judges"}, {4265, "Average"}, {4266, "Next run"}, {4267, "Watch the replay"},
    {4268, "Trick list"}, {4269, "High scores"}, {4270, "Quit"},
    {4271, "Run over"}, {4272, "Ride again"}, {4273, "Play again"}, {4274, "Another level"},
    {4275, "Another bike"}, {4277, "Watch the replay"}, {4278, "Trick list"}, {4279, "High scores"},
    {4280, "Quit"}, {4281, "Choose a mode"},
    {8252, "Goals"}, {8545, "Rewards"},
    {12288, "Two players"}, {12301, "short"}, {12302, "medium"}, {12303, "long"}, {12304, "endless"},
    {12365, "Enter the word"}, {12366, "Next rider"}, {12367, "Copy these tricks"}, {12368, "Run over"},
    {12369, "Both won the round"}, {12370, "Game over"},
};
// Indexed by the level names' ids and by the career intros, whose ranges both end at index 11;
// change the length and those ranges together.
const char* const kLevels[12]  = {"Dockyard", "Rooftops",  "Quarry", "Warehouse", "Harbour",  "Old Town",
                                  "Arena",    "Skatepark", "Canyon", "Stadium",   "Night Jam", "Final Bowl"};
// Serves the mode names and the two-player intros, both of which reach index 9.
const char* const kModes[10]   = {"Score attack",   "Head to head", "Letters",     "Total points",
                                  "Best trick",     "Longest grind", "Longest manual", "Highest air",
                                  "Longest jump",   "Longest skid"};
// Status messages 0-21 (string 4195 + message): goals' progress, then the
// records a combo or a jump set (16-21 with their length after them).
const char* const kMessages[22] = {"One more to go",   "Two more to go",   "Three more to go", "Goal 1 of 4 done",
                                   "Goal 2 of 4 done", "Goal 3 of 4 done", "Goal set 1 done",  "Goal set 2 done",
                                   "Goal set 3 done",  "Well ridden",      "Nice line",        "Clean landing",
                                   "",                 "Best score",       "Best trick",       "Best combo",
                                   "Longest grind",    "Longest manual",   "Longest skid",     "Best lip trick",
                                   "Highest air",      "Longest jump"};

std::string num(uint32_t n) { return std::to_string(n); }
}  // namespace

void resAddOverlayAssets(QalLibrary& lib, const std::vector<std::pair<uint32_t, std::string>>& overrides)
{
    addOverlay(lib, resOverlayFont(), [&](uint32_t id) { return resOverlayText(id, overrides); });
}

std::string resOverlayLetterFont()
{
    std::vector<ResGlyph> glyphs;
    for (int c = 32; c < 127; c++) {
        int u, v;
        // The cells come from the same sheet that resOverlayFontPage draws, so this blob fits that
        // picture and no other layout.
        bitmapFontCell(char(c), &u, &v);
        glyphs.push_back({uint8_t(c), int16_t(u), int16_t(v), int16_t(kBitmapFontW)});
    }
    return resFontBlob(glyphs, uint8_t(kBitmapFontCell));
}

std::string resOverlayFontPage()
{
    BmpSpec bmp;
    bmp.width    = kBitmapFontSheetW;
    bmp.height   = kBitmapFontSheetH;
    bmp.bitCount = 24;
    // Lit pixels become white and the rest magenta, the colour key.
    bmp.data     = bmpRows(bmp.width, bmp.height, 24,
                           [](int x, int y) { return bitmapFontSheetLit(x, y) ? 0xFFFFFFu : 0xFF00FFu; });
    return bmpFile(bmp);
}

// Tries the table, then the id ranges, then falls back to the number. The ranges do not overlap,
// so their order is free, but the table has to stay first.
std::string resOverlayGameText(uint32_t id)
{
    for (const GameText& t : kGameTexts)
        if (t.id == id)
            return t.text;
    if (id >= 4126 && id < 4138)
        return kLevels[id - 4126];
    // 4142 % 4 is 2, so remainder 2 is a track's first line and 3 its second; the other two are
    // empty. 4146 gives "Track 2".
    if (id >= 4142 && id < 4182)  // the tracks' title lines, four a track
        return id % 4 == 2 ? "Track " + num((id - 4142) / 4 + 1) : id % 4 == 3 ? "by the house band" : "";
    if (id >= 4182 && id < 4195)  // the captions of a bail
        return "Bailed!";
    if (id >= 4195 && id < 4217)
        return kMessages[id - 4195];
    // Numbers start at 0 in both halves: 4283 is trick 0, 4328 trick 45, and 4329 starts again at
    // modifier 0.
    if (id >= 4283 && id < 4367)  // the trick list's input descriptions (button font)
        return id < 4329 ? "trick " + num(id - 4283) + ": a then d" : "modifier " + num(id - 4329) + ": w";
    if (id >= 4426 && id < 4492) {  // hints, three lines each; A to L would be button glyphs
        const uint32_t h = (id - 4426) / 3, line = (id - 4426) % 3;
        return line == 0 ? "riding hint " + num(h + 1) : line == 1 ? "press A to hop" : "";
    }
    if (id >= 8192 && id < 8252) {  // a career level's mode intro, five lines
        const uint32_t level = (id - 8192) / 5, line = (id - 8192) % 5;
        static const char* const kLines[5] = {"Ride the course", "and reach the goals", "shown next.", "",
                                              "Good luck!"};
        return line == 0 ? std::string("Career: ") + kLevels[level] : kLines[line];
    }
    if (id >= 8257 && id < 8329) {  // below a goal set's list
        static const char* const kLines[3] = {"All four goals", "open the next set", ""};
        return kLines[(id - 8257) % 3];
    }
    if (id >= 8543 && id < 8609)  // the rewards' headings
        return "You have opened:";
    if (id >= 8609 && id < 8895)  // a reward's two lines
        return (id - 8609) % 2 == 0 ? "Something new" : "is in the menus now";
    if (id >= 12290 && id < 12300)
        return kModes[id - 12290];
    if (id >= 12310 && id < 12360) {  // a two-player mode's intro, five lines
        static const char* const kLines[5] = {"", "Each rider rides", "a run in turn:", "the best one wins", ""};
        const uint32_t           line      = (id - 12305) % 5;
        return line == 0 ? kModes[(id - 12305) / 5 - 1] : kLines[line];
    }
    return "Text " + num(id);
}

void resAddGameOverlayAssets(QalLibrary& lib, const std::vector<std::pair<uint32_t, std::string>>& overrides)
{
    // The overrides are searched here because resOverlayText would answer "t<n>" for an id without
    // one and never reach the game's texts.
    addOverlay(lib, resOverlayLetterFont(), [&](uint32_t id) {
        for (const auto& [at, text] : overrides)
            if (at == id)
                return text;
        return resOverlayGameText(id);
    });
}
