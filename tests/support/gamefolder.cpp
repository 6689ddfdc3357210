#include "support/gamefolder.h"
#include "support/demoblob.h"
#include "support/modlwriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "com/qge/LmIF/lmapp.h"
#include "com/qge/LmIF/lmifmodels.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "support/aviwriter.h"
#include "support/bmpwriter.h"
#include "support/chunkwriter.h"
#include "support/colworld.h"
#include "support/iffwriter.h"
#include "support/menuart.h"
#include "support/screensart.h"
#include "support/qalwriter.h"
#include "support/qcompresenc.h"
#include "support/gamelevels.h"
#include "support/gamemodels.h"
#include "support/gamemotions.h"
#include "support/gamesound.h"
#include "support/gametables.h"
#include "support/guimode.h"
#include "support/motionwriter.h"
#include "support/pngref.h"
#include "support/pngwriter.h"
#include "support/primart.h"
#include "support/qsdwriter.h"
#include "support/restables.h"
#include "support/scenewriter.h"

namespace fs = std::filesystem;

const char* const       GameFolder::kPropNames[2] = {"Bench", "Rail"};
const GameFolderAnimSet GameFolder::kAnimSets[5]  = {
    {"Idle", {11, 12, 13}},       // a chunk file
    {"Moves", {21, 22, 23, 24}},  // plain library: two groups of two
    {"Hashed", {31, 32}},         // method 1
    {"Packed", {41, 42}},         // method 2
    {"Linked", {51, 52}},         // by reference
};

namespace {
// A course's files: "courseNN" by level setting.
std::string courseStem(int32_t level)
{
    char stem[16];
    std::snprintf(stem, sizeof stem, "course%02d", int(level));
    return stem;
}

// A rider's model for a look: the name table's prefix with its last
// character the look's digit, as the level roller makes it.
std::string riderModelName(int32_t rider, int32_t look)
{
    std::string name = lmifModelsRider(rider);
    name.back()      = char('1' + look);
    return name;
}

// The game's own name hash, so that prop definitions are found by name.
uint32_t nameHash(const char* name)
{
    uint32_t sum = 0, last = 0;
    for (uint32_t i = 0; name[i]; i++) {
        const char c = name[i];
        last         = uint32_t(int32_t(int8_t(c >= 'a' && c <= 'z' ? c - 32 : c)));
        sum += (i + 1) * last;
    }
    return name[0] ? sum + last * 65536u : 0;
}

void put(const std::string& root, const std::string& name, const std::string& bytes)
{
    fs::path p = fs::path(root) / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

const char kDatabase[] =
    "; the scene database of a synthetic game\n"
    "#INCLUDE_PATH \"Assets\\\"\n"
    "#DEFINE LEVELS 2\n"
    "/* block comments /* nest */ and are skipped */\n"
    "SCENE_COMMON\n"
    "{\n"
    "    NAME \"Common\"\n"
    "    #INCLUDE \"common.txt\"\n"
    "}\n"
    "SCENE\n"
    "{\n"
    "    NAME \"Level1\", FILE \"Assets\\Levels\\level1.scn\"\n"
    "    TYPE $LEVELS  SUBTYPE $+ 1 $LEVELS   // 2 and 3\n"
    "    MODEL { NAME \"Rider\" FILE \"Assets\\Models\\rider.qmd\" }\n"
    "    ANIM  { NAME \"Idle\"   FILE \"Assets\\Anims\\idle.nad\" }\n"
    "    ANIM  { NAME \"Moves\"  FILE \"Assets\\Anims\\moves.qal\" }\n"
    "    ANIM  { NAME \"Hashed\" FILE \"Assets\\Anims\\hashed.qal\" }\n"
    "    ANIM  { NAME \"Packed\" FILE \"Assets\\Anims\\packed.qal\" }\n"
    "    ANIM  { NAME \"Linked\" FILE \"Assets\\Anims\\linked.qal\" }\n"
    "}\n"
    "SCENE { NAME \"Level2\" FILE \"Assets\\Levels\\level2.scn\" }\n"
    "#INCLUDE \"levels.txt\"\n"
    "END\n";

const char kCommon[] =
    "; models every scene shares\n"
    "MODEL\n"
    "{\n"
    "    NAME \"Bike\"\n"
    "    FILE \"Assets\\Models\\bike.qmd\"\n"
    "}\n";

// The scenes the application loads by name, each the plain level with its
// start (the ride level for its level setting) with every look of every
// rider, every bike and the two shadows, by the model-name tables' names.
std::string levelScenes(bool ownWorld)
{
    std::string models;
    auto        model = [&](const std::string& name, const std::string& file) {
        models += "  MODEL { NAME \"" + name + "\" FILE \"Assets\\Models\\" + file + ".qmd\" }\n";
    };
    for (int32_t rider = 0; rider < kGameRiders; rider++)
        for (int32_t look = 0; look < 9; look++)
            model(riderModelName(rider, look), "Riders\\" + riderModelName(rider, look));
    for (int32_t bike = 0; bike < int32_t(kQrollerBikeModels); bike++)
        model(lmifModelsBike(bike), std::string("Bikes\\") + lmifModelsBike(bike));
    model("Rider Shadow", "RiderShadow");
    model("Bike Shadow", "BikeShadow");
    std::string text;
    for (int level = 0; level < kLmLevels; level++)
        text += std::string("SCENE { NAME \"") + kLevelSceneNames[level] + "\" FILE \"Assets\\Levels\\" +
                (level == GameFolder::kRideLevel ? "ride" : ownWorld ? "plain" : courseStem(level)) + ".scn\"\n" +
                models + "}\n";
    return text;
}

// The models the level scenes name: the riders' and bikes' own, or, when the
// folder's parts give one, that model for all of them.
void writeActors(const std::string& root, const std::string& given)
{
    std::string body;
    if (!given.empty())
        body = IffWriter().chunk("MODL", given).data();
    for (int32_t rider = 0; rider < kGameRiders; rider++)
        for (int32_t look = 0; look < 9; look++)
            put(root, "Assets/Models/Riders/" + riderModelName(rider, look) + ".qmd",
                given.empty() ? gameRiderModel(rider, look) : body);
    for (int32_t bike = 0; bike < int32_t(kQrollerBikeModels); bike++)
        put(root, std::string("Assets/Models/Bikes/") + lmifModelsBike(bike) + ".qmd",
            given.empty() ? gameBikeModel(bike) : body);
    put(root, "Assets/Models/RiderShadow.qmd", given.empty() ? gameRiderShadow() : body);
    put(root, "Assets/Models/BikeShadow.qmd", given.empty() ? gameBikeShadow() : body);
}

std::string picture(uint32_t rgb)
{
    BmpSpec bmp;
    bmp.width    = 4;
    bmp.height   = 4;
    bmp.bitCount = 24;
    bmp.data     = bmpRows(4, 4, 24, [&](int, int) { return rgb; });
    return bmpFile(bmp);
}

constexpr uint16_t kMenuFramePicture = 0x40C4;

// A run-length coded sprite the permanent art holds, decoded as it loads: a
// frame of a run of zeros, a short run of a colour and a literal stretch,
// and one long run.
constexpr uint16_t kRleSprite = 0x6001;
std::string rleSprite()
{
    PrimArtImage img;
    img.compressed = true;
    std::vector<uint8_t> mixed(32, 0);
    std::fill(mixed.begin() + 8, mixed.begin() + 16, 3);
    for (size_t i = 16; i < 32; i++)
        mixed[i] = uint8_t(1 + i % 2);
    img.frames.push_back({8, 4, 0, 0, mixed});
    img.frames.push_back({16, 16, 0, 0, std::vector<uint8_t>(256, 2)});
    img.palettes.push_back({0x7C1F, primArt15(31, 0, 0), primArt15(0, 31, 0), primArt15(0, 0, 31)});
    return primArtImage(img);
}

// The art the menus read besides the tests' own: the selection's backdrops
// for the timed and free rides and the two-player game (the career's is
// menuart's), and the slot and language screens with their groups.
std::vector<std::pair<uint32_t, std::string>> moreArt()
{
    const uint16_t timed[4] = {primArt15(20, 0, 0), primArt15(0, 20, 0), primArt15(0, 0, 20), primArt15(20, 20, 0)};
    const uint16_t free[4]  = {primArt15(31, 16, 0), primArt15(0, 31, 16), primArt15(16, 0, 31), primArt15(31, 31, 16)};
    const uint16_t two[4]   = {primArt15(16, 0, 16), primArt15(0, 16, 16), primArt15(16, 16, 0), primArt15(24, 24, 24)};
    std::vector<MenuArtPlace> slot = {{0x07, 60, 20}};
    for (uint16_t n = 0x08; n <= 0x14; n++)
        slot.push_back({n, 60, int16_t(20 + 22 * (n - 0x07))});
    return {
        {0xE010, primArtGroup({{5, primArtQuadrants(timed)}})},
        {0xE00F, primArtGroup({{4, primArtQuadrants(free)}})},
        {0xE006, primArtGroup({{9, primArtQuadrants(two)}})},
        {0xA012, menuArtScreen(0xA012, slot)},
        {0xE012, primArtGroup({})},
        {0xA014, menuArtScreen(0xA014, {{0x03, 180, 40}, {0x04, 180, 120}, {0x05, 180, 160}, {0x06, 180, 200}})},
        {0xE014, primArtGroup({})},
    };
}

// How a library of the application is stored: a real folder uses every
// form, and the program must read each as it reads the plain one.
enum class LibraryForm {
    kMethod1,        // every asset hashed
    kMethod1Stored,  // assets alternately stored and hashed
    kMethod2,
    kReference,      // each asset a file of its own under refFolder
};

// The library with its assets in the given form (sizes stay the plain ones).
std::string libraryIn(const std::string& root, bool plain, QalLibrary lib, LibraryForm form, bool longForm,
                      const std::string& refFolder = "")
{
    if (plain)
        return qalBuild(lib);
    lib.longForm = longForm;
    lib.infoBits = form == LibraryForm::kReference ? kQalByReference
                   : form == LibraryForm::kMethod2 ? kQalCompressed | kQalMethod2
                                                    : kQalCompressed;
    size_t n = 0;
    for (QalGroup& g : lib.groups)
        for (QalAsset& a : g.assets) {
            const std::string plain = a.stored;
            switch (form) {
            case LibraryForm::kMethod1:
            case LibraryForm::kMethod1Stored:
                a = {hashedEncode(plain, form == LibraryForm::kMethod1Stored && n % 2 == 0), uint32_t(plain.size())};
                break;
            case LibraryForm::kMethod2:
                a = {lzoEncode(plain), uint32_t(plain.size())};
                break;
            case LibraryForm::kReference: {
                const std::string file = refFolder + "/" + std::to_string(g.id) + "-" + std::to_string(n) + ".bin";
                put(root, "Assets/" + file, plain);
                std::string name = "Assets\\" + file;
                for (char& c : name)
                    if (c == '/')
                        c = '\\';
                a = qalReference(name);
                break;
            }
            }
            n++;
        }
    return qalBuild(lib);
}

// What the application opens at start-up: the sound banks, the motion
// library, the resource libraries with the string set and the interface
// wrapper with its art and pictures.
void writeApplication(const std::string& root, bool ownWorld, bool plain)
{
    for (const auto& [name, bank] : gameSoundBanks())
        put(root, "bin/audio/" + name, bank);
    {
        QalLibrary lib;
        lib.groups.push_back({0, {qalPlain(gameMotionBank())}});
        put(root, "Assets/MOTION.QAL", libraryIn(root, plain, lib, LibraryForm::kMethod2, true));
    }
    {
        QalLibrary lib;
        lib.groups.push_back({1, {qalPlain(gameRiderTable())}});
        lib.groups.push_back({GameFolder::kStringSetGroup, {qalPlain(resStringSet(GameFolder::kStringFirst, menuArtTexts()))}});
        resAddGameOverlayAssets(lib, screensArtStringOverrides());
        put(root, "Assets/MiscData.QAL", libraryIn(root, plain, lib, LibraryForm::kMethod1, true));
    }
    put(root, "Assets/Tables.QAL", libraryIn(root, plain, resOneAsset(0, gameLevelTable()), LibraryForm::kReference, true, "Tables"));
    {
        // the attract demos: pedal from the first tick, turn left from the
        // 60th, let go at the 120th
        DemoBlobSpec demo;
        demo.ticks  = GameFolder::kDemoTicks;
        demo.events = {{0, 1, 0x80}, {0, 31, 0}, {0, 28, 0x04}, {0, 31, 0}, {0, 29, 0x84}, {0, 31, 0}};
        QalLibrary lib;
        for (uint32_t asset : GameFolder::kDemoAssets)
            lib.groups.push_back({asset, {qalPlain(demoBlob(demo))}});
        put(root, "Assets/Replay.QAL", libraryIn(root, plain, lib, LibraryForm::kMethod1Stored, false));
    }
    {
        // the HUD's overlay materials (keys 0x30-0x3A): the fonts' page (keys
        // 0x30-0x35, assets 9-14), the sprites white, so that a glyph or
        // sprite shows as its colour
        QalLibrary lib;
        for (uint32_t asset = 9; asset <= 19; asset++)
            lib.groups.push_back({asset, {qalPlain(asset <= 14 ? resOverlayFontPage() : picture(0xFFFFFF))}});
        put(root, "Assets/Material.QAL", libraryIn(root, plain, lib, LibraryForm::kReference, false, "Materials"));
    }
    auto entries = menuArtEntries();
    for (auto& e : screensArtEntries())
        entries.push_back(e);
    for (auto& e : moreArt())
        entries.push_back(e);
    // the permanent art: the fonts, the tests' sprite and the header frame
    // every menu draws (selection, options, extras)
    entries.push_back({0xE000, primArtGroup({{kGuiTestFont, menuArtFont()},
                                             {kGuiTestSprite, guiTestSprite(1)},
                                             {kScreensArtStyledFont, screensArtStyledFont()},
                                             {kRleSprite, rleSprite()},
                                             {kMenuFramePicture, menuArtSolid(MenuArt::kFrame)}})});
    const std::string art = primArtLibrary(entries);
    QalLibrary wrapper;
    wrapper.groups.push_back({0, {qalPlain(art)}});
    for (uint32_t rgb : GameFolder::kPictures)
        wrapper.groups[0].assets.push_back(qalPlain(picture(rgb)));
    put(root, "Assets/intwrap.qal", libraryIn(root, plain, wrapper, LibraryForm::kMethod2, false));
    put(root, "Assets/levels.txt", levelScenes(ownWorld));
    {
        // the riders' ground shadow: dark in the middle, fading out to the rim
        BmpSpec bmp;
        bmp.width = bmp.height = 16;
        bmp.bitCount           = 24;
        bmp.data               = bmpRows(16, 16, 24, [](int x, int y) {
            const float    r = std::sqrt(float((x - 7.5f) * (x - 7.5f) + (y - 7.5f) * (y - 7.5f))) / 8.0f;
            const uint32_t v = uint32_t(std::fmin(255.0f, 64.0f + 191.0f * r));
            return v << 16 | v << 8 | v;
        });
        put(root, "Assets/shadowMap.Bmp", bmpFile(bmp));
    }
}

std::string libraryOf(const std::vector<std::string>& assets, uint32_t infoBits, bool method2)
{
    QalLibrary lib;
    lib.infoBits = infoBits;
    QalGroup g{0, {}};
    for (const std::string& a : assets) {
        if (infoBits & kQalCompressed)
            g.assets.push_back({method2 ? lzoEncode(a) : hashedEncode(a), uint32_t(a.size())});
        else if (infoBits & kQalByReference)
            g.assets.push_back(qalReference(a));
        else
            g.assets.push_back(qalPlain(a));
    }
    lib.groups.push_back(g);
    return qalBuild(lib);
}

// A texture a material brings besides the world's: a name, its chunk and the image.
struct TextureVariant {
    std::string name;
    const char* chunk;
    std::string image;
};

// The image forms a real folder's materials use: PNG of every colour type and
// depth (palettes with and without transparency, grey with a key, interlaced,
// stored and fixed-code streams over several IDAT chunks) and BMP of every
// depth (the 12-byte header, RLE8).
std::vector<TextureVariant> textureVariants()
{
    std::vector<TextureVariant> out;
    constexpr uint32_t          kSide = 4;
    struct Png {
        int  colorType, depth;
        bool trns, interlace, fixed;
    };
    const Png pngs[] = {
        {0, 1, true, false, true},  {0, 2, true, true, false},  {0, 4, false, false, true}, {0, 8, false, false, false},
        {0, 16, false, true, true}, {2, 8, false, false, true},  {2, 16, false, false, false}, {3, 1, false, false, true},
        {3, 2, true, false, true},  {3, 4, false, true, false},  {3, 8, true, false, true},   {4, 8, false, false, true},
        {4, 16, false, true, false}, {6, 8, false, false, true}, {6, 16, false, false, true},
    };
    for (const Png& v : pngs) {
        // a row more than the BMPs': the fifth row's filter is Paeth
        PngPixels px;
        px.width  = kSide;
        px.height = kSide + 1;
        px.depth             = v.depth;
        px.colorType         = v.colorType;
        const int      ch    = pngChannels(v.colorType);
        const uint32_t top   = (1u << v.depth) - 1;
        for (uint32_t y = 0; y < px.height; y++)
            for (uint32_t x = 0; x < px.width; x++)
                for (int c = 0; c < ch; c++)
                    px.samples.push_back(uint16_t(((x + 2 * y + 3 * uint32_t(c)) * 0x9E37u) % (top + 1)));
        PngOptions opt;
        opt.interlace  = v.interlace;
        opt.fixed      = v.fixed;
        opt.idatPieces = v.fixed ? 1 : 3;
        if (v.colorType == 3) {
            for (uint32_t i = 0; i <= top; i++)
                opt.plte += std::string{char(i * 40), char(255 - i * 16), char(i * 7)};
            if (v.trns)
                for (uint32_t i = 0; i <= top; i++)
                    opt.trns += char(i % 2 ? 0 : 255 - i);
        } else if (v.trns) {
            opt.trns = std::string{0, char(top)};  // the grey key
        }
        char name[32];
        std::snprintf(name, sizeof name, "png%d_%d%s", v.colorType, v.depth, v.trns ? "t" : "");
        out.push_back({name, "TPNG", pngFile(px, opt)});
    }
    // and as another writer makes it: dynamic codes, every row Paeth-filtered
    {
        const int colorType = 6;
        PngPixels px;
        px.width = px.height = 32;
        px.colorType         = colorType;
        const int ch         = pngChannels(colorType);
        for (uint32_t y = 0; y < 32; y++)
            for (uint32_t x = 0; x < 32; x++)
                for (int c = 0; c < ch; c++)
                    px.samples.push_back(uint16_t((x * 7 + y * 3 + uint32_t(c) * 50 + (x ^ y)) & 0xFF));
        out.push_back({"pngref" + std::to_string(colorType), "TPNG", refPngEncode(px, true, "", "", true)});
    }
    struct Bmp {
        uint16_t bitCount;
        uint32_t infoSize;
        int32_t  compression;
    };
    const Bmp bmps[] = {{1, 40, 0}, {4, 40, 0}, {8, 40, 0}, {8, 40, 1}, {16, 40, 0}, {24, 40, 0}, {32, 40, 0},
                        {8, 12, 0}, {24, 12, 0}};
    for (const Bmp& v : bmps) {
        BmpSpec bmp;
        bmp.width = bmp.height = int32_t(kSide);
        bmp.bitCount           = v.bitCount;
        bmp.infoSize           = v.infoSize;
        bmp.compression        = v.compression;
        if (v.bitCount <= 8)
            for (uint32_t i = 0; i < (1u << v.bitCount); i++)
                bmp.palette.push_back((i * 0x3F1D27u) & 0xFFFFFF);
        const uint32_t top = v.bitCount <= 8 ? (1u << v.bitCount) - 1 : 0xFFFFFFu;
        if (v.compression == 1) {
            // runs and a literal stretch, rows ending by their own marker
            std::vector<std::vector<uint8_t>> ops;
            for (uint32_t y = 0; y < kSide; y++) {
                ops.push_back({1, uint8_t(y)});
                ops.push_back({0, 3, uint8_t(y + 1), uint8_t(y + 2), uint8_t(y + 3)});
                ops.push_back({0, 0});
            }
            ops.back() = {0, 1};
            bmp.data   = bmpRle(ops);
        } else {
            bmp.data = bmpRows(bmp.width, bmp.height, v.bitCount,
                               [&](int x, int y) { return (uint32_t(x * 5 + y * 11) * 0x2F6B1u) & top; });
        }
        char name[32];
        std::snprintf(name, sizeof name, "bmp%u_%u%s", unsigned(v.bitCount), unsigned(v.infoSize),
                      v.compression ? "rle" : "");
        out.push_back({name, "TBMP", bmpFile(bmp)});
    }
    return out;
}

// One material: its definition naming the texture, and the texture's chunk.
void material(IffWriter& w, const std::string& texture, const char* chunk, std::string image)
{
    std::string madf = iffWords({72, 1, 0, 0});
    madf.resize(56, '\0');
    madf += iffWords({0xFF808080u, 0, 0, 0});
    std::string name = texture;
    name.resize((name.size() + 4) & ~size_t(3), '\0');
    madf += name;
    image.resize((image.size() + 3) & ~size_t(3), '\0');
    w.begin("MATI").chunk("MADF", madf).chunk(chunk, image).end();
}

// The world's two textures, and with `variants` every other image form too.
std::string materials(const std::vector<uint32_t>& ground, bool variants = false)
{
    BmpSpec bmp;
    bmp.width    = 4;
    bmp.height   = 4;
    bmp.bitCount = 24;
    IffWriter w;
    for (const char* texture : GameFolder::kWorldTextures) {
        const bool mine = !ground.empty() && std::string(texture) == "ground";
        bmp.data        = bmpRows(4, 4, 24, [&](int x, int y) {
            return mine ? ground.at(size_t(y * 4 + x)) : (x + y) % 2 ? 0xFF00FFu : 0x336699u;
        });
        material(w, texture, "TBMP", bmpFile(bmp));
    }
    if (variants)
        for (const TextureVariant& v : textureVariants())
            material(w, v.name, v.chunk, v.image);
    return w.data();
}

// One sector from (0, 0, 0) to (20, 5, 5) around the origin (10, 0, 0): a
// quad over the two materials' textures.
std::string world()
{
    ChunkWorld w;
    w.origin[0] = -10;  // stored negated
    w.flags     = 0x40000000 | 0x04;
    gameFolderWorldMaterials(w);
    ChunkSector& s = w.root.sector;
    s.sup[0] = 20, s.sup[1] = 5, s.sup[2] = 5;
    s.vertices = {0, 0, 0, 20, 0, 0, 20, 0, 5, 0, 5, 5};
    s.uv       = {0, 0, 1, 0, 1, 1, 0, 1};
    s.polygons = {0, 0, 1, 2, 1, 0, 2, 3};
    return chunkWorld(w);
}

// The collision records keep corners in 16 bits: 320 model units are 32,000
// engine units, within them.
constexpr float kFloorHalf = 320.0f;

// One sector over the two materials, a cube of twice the half-size about the origin.
ChunkWorld cubeWorld(float half)
{
    ChunkWorld w;
    w.origin[0] = w.origin[1] = w.origin[2] = -half;
    w.flags = 0x40000000 | 0x04 | 0x08;
    gameFolderWorldMaterials(w);
    w.root.sector.sup[0] = w.root.sector.sup[1] = w.root.sector.sup[2] = 2 * half;
    return w;
}

// The plain second level's world: a floor at height 0 over the middle of a
// cube of 640 about the origin, wide enough for a ride and for the spots
// the camera and the respawn probe look for.
std::string floorWorld()
{
    constexpr float h = kFloorHalf;
    ChunkWorld      w = cubeWorld(h);
    ChunkSector&    s = w.root.sector;
    // engine (x, 0, z) in the world's own axes: (x + h, h, h - z)
    s.vertices = {0, h, 2 * h, 2 * h, h, 2 * h, 2 * h, h, 0, 0, h, 0};
    s.uv       = {0, 0, 1, 0, 1, 1, 0, 1};
    s.prelit   = {100, 10, 20, 255, 100, 10, 20, 255, 100, 10, 20, 255, 100, 10, 20, 255};
    s.polygons = {0, 0, 1, 2, 0, 0, 2, 3};
    return chunkWorld(w);
}

std::string tagInfo()
{
    const std::string pool("GRASS\0METAL\0rough\0", 18);
    TagFaceW          a{}, b{};
    for (int i = 0; i < 12; i++) {
        a.rows[i] = float(i);
        b.rows[i] = float(-i);
    }
    for (uint32_t& s : a.strings)
        s = 0xFFFFFFFFu;
    for (uint32_t& s : b.strings)
        s = 0xFFFFFFFFu;
    a.strings[0] = 0;
    a.strings[1] = 12;
    b.strings[0] = 6;
    TagNodeW root{0, {1, 2, 3, 4, 5, 6, 7}, {}};
    TagNodeW left{1, {0, 0, 0, 0, 0, 0, 0}, {0}};
    TagNodeW right{1, {0, 0, 0, 0, 0, 0, 0}, {1, 0}};
    return tagbChunk(GameFolder::kTagFaces, pool, {a, b}, {root, left, right});
}

std::string scenePoints(const std::string& model)
{
    const float* p = GameFolder::kPlayerPosition;
    return scptChunk(nameHash("Player"), 0, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {p[0], p[1], p[2]}, "start") +
           scptChunk(nameHash("PlayerT"), 0, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 10}) +
           scptChunk(nameHash("SpotLight"), 1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {5, -20, 5}) + sdpaChunk(model);
}

std::string propDefinitions(const std::string& model)
{
    return pdblChunk(nameHash(GameFolder::kPropNames[0]), GameFolder::kPropNames[0], model, "bench data") +
           pdblChunk(nameHash(GameFolder::kPropNames[1]), GameFolder::kPropNames[1], model);
}

std::string placedProps()
{
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float turned[9]   = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    return prblChunk(nameHash(GameFolder::kPropNames[0]), identity, {10, 0, 10}) +
           prblChunk(nameHash(GameFolder::kPropNames[1]), turned, {-10, 0, 4}, "rail data") +
           prblChunk(nameHash(GameFolder::kPropNames[0]), turned, {0, 0, -6});
}

enum class LevelKind { kFull, kPlain, kStart, kRide };

// A level: its component files beside its scene file.
void writeLevel(const std::string& root, const std::string& stem, const GameFolderParts& parts, LevelKind kind)
{
    const std::string folder = "Assets/Levels/";
    const bool        full   = kind == LevelKind::kFull;
    struct Component {
        uint8_t     type;
        std::string name, bytes;
    };
    std::vector<Component> parts_ = {{1, stem + ".mat", materials(parts.ground)},
                                      {4, stem + ".bsp",
                                       !parts.world.empty()      ? parts.world
                                       : full                    ? world()
                                                                 : floorWorld()}};
    if (full) {
        parts_.push_back({3, stem + ".tag", tagInfo()});
        parts_.push_back({6, stem + ".pts", scenePoints(parts.model)});
        parts_.push_back({2, stem + ".pdf", propDefinitions(parts.model)});
        parts_.push_back({5, stem + ".prp", placedProps()});
    } else if (kind == LevelKind::kRide) {
        parts_.clear();
        for (const GameLevelPart& c : gameRideLevel(stem, materials(parts.ground, parts.world.empty())))
            parts_.push_back({c.type, c.name, c.type == 4 && !parts.world.empty() ? parts.world : c.bytes});
    } else {
        // a level without tag info, points or props: their records say so;
        // or with its start, the points of the start alone
        parts_.push_back({3, "", ""});
        if (kind == LevelKind::kStart)
            parts_.push_back({6, stem + ".pts", gameStartPoints()});
        else
            parts_.push_back({6, "", ""});
        parts_.push_back({2, "", ""});
        parts_.push_back({5, "", ""});
    }
    std::vector<std::string> records;
    for (const Component& c : parts_) {
        records.push_back(scfiRecord(c.type, uint32_t(c.bytes.size()), c.name));
        if (!c.name.empty())
            put(root, folder + c.name, c.bytes);
    }
    put(root, folder + stem + ".scn", sceneFile(records));
}
}  // namespace

namespace {
// The movies the program and its menus play (bin\movie): each a few frames
// of a grey of its own, no sound.
void writeMovies(const std::string& root, bool start)
{
    for (size_t i = start ? 0 : 3; i < std::size(GameFolder::kMovies); i++)
        put(root, std::string("bin/movie/") + GameFolder::kMovies[i] + ".AVI",
            aviFile({cinepakGreyMovie(GameFolder::movieGrey(i), GameFolder::kMovieFrames)}));
}
}  // namespace

const char* const GameFolder::kMovies[7] = {"HALVERN", "KORVA", "INTRO", "Ride0", "Ride1", "Ride11", "credits"};

void gameFolderWrite(const std::string& root, const GameFolderParts& given)
{
    GameFolderParts parts = given;
    if (parts.model.empty())
        parts.model = gameFolderModelBody();
    put(root, "Scene.Txt", kDatabase);
    fs::create_directories(fs::path(root) / "save");  // a fresh install's: no save file yet
    writeApplication(root, !parts.world.empty() || parts.plainLevels, parts.plainLibraries);
    if (parts.shadowMap && !parts.shadowMap->empty())
        put(root, "Assets/shadowMap.Bmp", *parts.shadowMap);
    else if (parts.shadowMap)
        fs::remove(fs::path(root) / "Assets/shadowMap.Bmp");
    put(root, "Assets/common.txt", kCommon);
    writeLevel(root, "level1", parts, LevelKind::kFull);
    writeLevel(root, "level2", parts, LevelKind::kPlain);
    writeLevel(root, "plain", parts, LevelKind::kStart);
    writeLevel(root, "ride", parts, LevelKind::kRide);
    // the courses of every other level setting (a world of the test's own
    // takes their place: the plain level then stands for every one of them)
    if (parts.world.empty() && !parts.plainLevels)
        for (int32_t level = 0; level < kLmLevels; level++) {
            if (level == GameFolder::kRideLevel)
                continue;
            std::vector<std::string> records;
            for (const GameLevelPart& c : gameLevel(level, courseStem(level), materials(parts.ground, true))) {
                records.push_back(scfiRecord(c.type, uint32_t(c.bytes.size()), c.name));
                put(root, "Assets/Levels/" + c.name, c.bytes);
            }
            put(root, "Assets/Levels/" + courseStem(level) + ".scn", sceneFile(records));
        }

    writeActors(root, given.actors);
    writeMovies(root, given.startMovies);
    IffWriter model;
    model.chunk("MODL", parts.model);
    put(root, "Assets/Models/rider.qmd", model.data());
    put(root, "Assets/Models/bike.qmd", model.data());

    const GameFolderAnimSet* sets = GameFolder::kAnimSets;
    put(root, "Assets/Anims/idle.nad", animForm(sets[0].words));
    {
        QalLibrary lib;
        lib.groups.push_back({0, {qalPlain(animForm({sets[1].words[0]})), qalPlain(animForm({sets[1].words[1]}))}});
        lib.groups.push_back({1, {qalPlain(animForm({sets[1].words[2]})), qalPlain(animForm({sets[1].words[3]}))}});
        put(root, "Assets/Anims/moves.qal", qalBuild(lib));
    }
    put(root, "Assets/Anims/hashed.qal",
        libraryOf({animForm({sets[2].words[0]}), animForm({sets[2].words[1]})}, kQalCompressed, false));
    put(root, "Assets/Anims/packed.qal",
        libraryOf({animForm({sets[3].words[0]}), animForm({sets[3].words[1]})}, kQalCompressed | kQalMethod2, true));
    put(root, "Assets/Anims/Linked/first.nad", animForm({sets[4].words[0]}));
    put(root, "Assets/Anims/Linked/second.nad", animForm({sets[4].words[1]}));
    put(root, "Assets/Anims/linked.qal",
        libraryOf({"Assets\\Anims\\Linked\\first.nad", "Assets\\Anims\\Linked\\second.nad"}, kQalByReference, false));
}

const uint32_t GameFolder::kPictures[4] = {0xC03020, 0x2040C0, 0x208040, 0x30B030};

std::string gameFolderMinimalDatabase() { return "SCENE_COMMON\n{\n}\nEND\n"; }

void gameFolderWorldMaterials(ChunkWorld& w, bool variants)
{
    w.materials.entries = {-1, -1};
    for (const char* texture : GameFolder::kWorldTextures) {
        ChunkMaterial m;
        m.texture = ChunkTexture{texture, ""};
        w.materials.materials.push_back(m);
    }
    if (!variants)
        return;
    // every other one with filter mode 4 and automatic mip levels asked for
    bool mip = false;
    for (const TextureVariant& v : textureVariants()) {
        ChunkMaterial m;
        m.texture = ChunkTexture{v.name, "", mip ? 0x104u : 0x10000u};
        w.materials.entries.push_back(-1);
        w.materials.materials.push_back(m);
        mip = !mip;
    }
}

std::string gameFolderModelBody()
{
    ModlSpec m;
    m.name = "Thing";
    m.lods = {{0.0f, modlClump({{0x1234u, -1}})}};
    return modlBody(m);
}
