#include "support/restables.h"

#include "support/iffwriter.h"
#include "support/tempdir.h"

std::string resTableFile(const char* headerId, const char* recordsId, uint32_t count, uint32_t recordSize,
                         const std::string& records, uint32_t headerBytes)
{
    std::string h = iffWords({count, recordSize});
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
    game.write("Assets/MiscData.QAL", qalBuild(resOneAsset(1, resTableFile("PLHD", "PLYR", 5, 24, std::string(5 * 24, '\0')))));
    game.write("Assets/Tables.QAL", qalBuild(resOneAsset(0, resTableFile("QMHD", "QMAP", 1, 100, std::string(100, '\0')))));
    game.write("Assets/Replay.QAL", qalBuild(resOneAsset(0, "replay")));
    game.write("Assets/Material.QAL", qalBuild(resOneAsset(9, "image")));
}

std::string resFontBlob(const std::vector<ResGlyph>& glyphs, uint8_t height)
{
    std::string b(12 + 13 * glyphs.size(), '\0');
    b[0] = char(glyphs.size());
    b[4] = char(height);
    auto put16 = [&](size_t at, int16_t v) { b[at] = char(v & 0xFF), b[at + 1] = char((v >> 8) & 0xFF); };
    for (size_t i = 0; i < glyphs.size(); i++) {
        const size_t at = 12 + 13 * i;
        b[at]           = char(glyphs[i].code);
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

void resAddOverlayAssets(QalLibrary& lib, const std::vector<std::pair<uint32_t, std::string>>& overrides)
{
    for (uint32_t asset : {30001u, 30002u, 30004u, 30005u})
        lib.groups.push_back({asset, {qalPlain(resOverlayFont())}});
    lib.groups.push_back({32001, {qalPlain(resOverlaySet(kResOverlayFirst, kResOverlayCount, overrides))}});
    lib.groups.push_back({32005, {qalPlain(resOverlaySet(kResOverlayFirst2, kResOverlayCount2, overrides))}});
    lib.groups.push_back({32009, {qalPlain(resOverlaySet(kResOverlayMp, kResOverlayCountMp, overrides))}});
}
