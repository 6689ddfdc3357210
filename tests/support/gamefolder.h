#pragma once
// A synthetic game folder: a whole game as the program reads it, and the
// parts the engine's tests open by themselves. "Scene.Txt" with an include,
// symbols and comments; a level's scene file with its component files
// (materials with a texture, world, tag info, scene points with a panorama,
// prop definitions and placed props); the ride level (see GameFolder); a
// course for every other level setting (support/gamelevels.h); a model file;
// animation sets as a chunk file and as asset libraries stored plain, by both
// compression methods and by reference; and what the application opens (its
// libraries in both header forms, by both methods and by reference): the
// sound banks (support/gamesound.h), the motions (support/gamemotions.h), the
// resource libraries with the tables (support/gametables.h), the string sets
// and the demo replays, the interface wrapper with the menus' art, every
// rider and bike model with the shadows (support/gamemodels.h), the shadow
// map and an empty save folder.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The bytes that no reader takes yet; later readers fill them in.
struct GameFolderParts {
    std::string world;  // the level's world stream; empty: one sector of the two textures
    std::string model;  // the MODL body of the props, the panorama and the rider (a one-part model when empty)
    std::vector<uint32_t> ground;  // the 4 x 4 texels (0xRRGGBB, rows top first) of "ground"; empty: the checker
    std::string actors;  // the MODL body of every rider, bike and shadow of the level scenes; empty: the game's own
    // every level setting's scene a plain level (a floor with the start
    // markers alone, no props or goals) rather than its own course
    bool plainLevels = false;
    // the application's libraries all stored plain, in the short form
    bool plainLibraries = false;
    // "Assets\shadowMap.Bmp": none given, the folder's own; an empty one, no file
    std::optional<std::string> shadowMap;
    // also the movies the program plays at its start (GameFolder::kMovies'
    // first three), which hold up every start until their frames have shown
    bool startMovies = false;
};

struct GameFolderAnimSet {
    const char*           name;
    std::vector<uint32_t> words;  // animation words in file order
};

// What the folder holds, for the tests that open it.
struct GameFolder {
    static constexpr const char* kScene      = "Level1";
    static constexpr const char* kOtherScene = "Level2";
    static constexpr const char* kModel      = "Rider";       // a model file
    static constexpr const char* kCommonModel = "Bike";       // in the common block, from the include
    static const char* const     kPropNames[2];               // definitions, by name hash
    static constexpr int         kPlacedProps = 3;            // two share the first definition
    static constexpr float       kPlayerPosition[3] = {1.0f, -2.0f, 3.0f};
    static constexpr uint32_t    kTagFaces = 2;
    static constexpr const char* kWorldTextures[2] = {"ground", "wall"};  // the materials' and the world's
    static constexpr float       kWorldMin[3] = {-10.0f, -5.0f, -5.0f};  // engine-space bounds at scale 1
    static constexpr float       kWorldMax[3] = {10.0f, 0.0f, 0.0f};
    static const GameFolderAnimSet kAnimSets[5];
    // The application's: the string set (language 0) and the wrapper's
    // pictures (0xRRGGBB): legal, loading, demo loading, second legal. The
    // scenes it loads levels by are named as kLevelSceneNames.
    static constexpr uint32_t kStringSetGroup = 31001;
    static constexpr uint16_t kStringFirst    = 0;  // the menus' texts (support/menuart.h)
    static const uint32_t     kPictures[4];
    // The misc library also holds the overlay's fonts and string sets
    // (support/restables.h); the overlay materials are white pictures.
    // The replay library: the demo blobs of the attract demo's three entries
    // (assets 8, 1 and 3) and asset 0, all alike.
    static constexpr uint32_t kDemoAssets[4] = {0, 1, 3, 8};
    static constexpr uint32_t kDemoTicks     = 240;
    // The level the rides use (level setting kRideLevel; support/gamelevels.h):
    // the wide floor, the start at the origin facing +x, a white square door
    // across the way at kDoorX, kDoorHalf above the floor and twice that wide
    // (a collision prop of shape type kDoorType: that level's pushable prop
    // slot 0), and beyond it a patch of floor (x, z from kGoalFace[0], [1] to
    // [2], [3]) tagged kGoalTag, which the level's first goal marks once the
    // rider is past x = kGoalAreaX. Further along the way: a kicker rising
    // kKickerRise from kKickerX[0] to kKickerX[1] (600 wide), a rail 40 high
    // and 40 wide from kRailX[0] to kRailX[1] whose top's long sides are
    // edges tagged kRailTag, and a wall 600 high and 18000 wide across the way at kWallX.
    // The level's other props stand off the way: its table's collision props
    // and scene nodes kSceneNodes (the first with its alternate model, tagged
    // one more).
    static constexpr int32_t  kRideLevel = 1;
    static constexpr float    kDoorX     = 600.0f;
    static constexpr float    kDoorHalf  = 150.0f;
    static constexpr uint8_t  kDoorType  = 1;
    static constexpr uint16_t kGoalTag   = 300;
    static constexpr float    kGoalFace[4] = {1000.0f, -400.0f, 1800.0f, 400.0f};
    static constexpr int16_t  kGoalAreaX  = 300;
    static constexpr float    kKickerX[2] = {2200.0f, 2600.0f};
    static constexpr float    kKickerRise = 100.0f;
    static constexpr float    kRailX[2]   = {4400.0f, 5600.0f};
    static constexpr uint16_t kRailTag    = 310;
    static constexpr float    kWallX      = 8000.0f;
    static constexpr uint16_t kSceneNodes[2] = {40, 50};
    // The movies in bin\movie ("NAME.AVI"): the three the program plays at
    // its start (written only when asked, GameFolderParts::startMovies), the
    // extras' list (the intro, three riders') and the credits; kMovieFrames
    // frames 8 x 4 of one grey each, no sound.
    static const char* const kMovies[7];
    static constexpr int     kMovieFrames = 3;
    static constexpr uint8_t movieGrey(size_t i) { return uint8_t(40 + 24 * i); }
};

// Writes the folder under root (created as needed).
void gameFolderWrite(const std::string& root, const GameFolderParts& parts = {});

// The smallest database that parses: a common block, no scene.
std::string gameFolderMinimalDatabase();

// A world's material list of the folder's two world textures, in order; with
// `variants`, then a material for each texture of every other image form that
// the courses' material files bring.
struct ChunkWorld;
void gameFolderWorldMaterials(ChunkWorld& w, bool variants = false);

// A MODL body of one part with one quad.
std::string gameFolderModelBody();
