#include "support/gamelevels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "com/action/gamegoal.h"
#include "com/action/prop.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "Qge/QgeMods/qstring.h"
#include "support/chunkwriter.h"
#include "support/colworld.h"
#include "support/gamefolder.h"
#include "support/gamemodels.h"
#include "support/gameswitches.h"
#include "support/modlwriter.h"
#include "support/scenewriter.h"

namespace {
constexpr float kScale = 100.0f;   // the application's world scale
constexpr float kHalf  = 330.0f;   // the world cube's half-size, model units
// The collision records keep a face's corners in 16-bit whole units, so no
// face may reach past 32767 from the origin (a corner past it wraps, and a
// rag doll falls through the face). The floor ends here, walled in.
constexpr float kEdge     = 32000.0f;
constexpr float kRim      = 200.0f;   // the walls' thickness
constexpr float kRimRise  = 3000.0f;  // and height, above any jump
static_assert(kEdge <= 32767.0f && kHalf * kScale > kEdge);
static_assert(kGameLaunchLevel >= kGameCareerLevels, "the launch pad is on no goal's way");
constexpr uint16_t kRimTag       = 4000;  // a tag no goal looks for
constexpr uint8_t  kTagNoRespawn = 1;     // the tag flag that keeps respawns off a face

// The floor's cell lines, engine units: fine round the start, wider out to
// the goals' areas, then the world's edge.
const float kLines[] = {-kEdge, -16000, -8000, -4000, -1000, 1000, 4000, 8000, 16000, kEdge};
constexpr int kLineCount = int(sizeof kLines / sizeof kLines[0]);

struct World {
    ChunkWorld   w;
    ChunkSector& s = w.root.sector;
    World()
    {
        w.origin[0] = w.origin[1] = w.origin[2] = -kHalf;
        w.flags = 0x40000000 | 0x04 | 0x08;
        gameFolderWorldMaterials(w, true);  // the courses' materials bring every image form
        s.sup[0] = s.sup[1] = s.sup[2] = 2 * kHalf;
    }
    // An engine point as a vertex of the world's own axes (x, -y, -z from the
    // cube's corner, model units), pre-lit; its number.
    uint8_t vertex(QVec3 p, const uint8_t* rgba)
    {
        s.vertices.insert(s.vertices.end(), {p.x / kScale + kHalf, kHalf - p.y / kScale, kHalf - p.z / kScale});
        s.uv.insert(s.uv.end(), {p.x / 400.0f, p.z / 400.0f});
        s.prelit.insert(s.prelit.end(), rgba, rgba + 4);
        return uint8_t(s.vertices.size() / 3 - 1);
    }
    // A quad a b c d, wound so that its face looks along `out`.
    void quad(const QVec3* q, QVec3 out, uint8_t material, const uint8_t* rgba)
    {
        const QVec3 u = {q[1].x - q[0].x, q[1].y - q[0].y, q[1].z - q[0].z};
        const QVec3 v = {q[2].x - q[0].x, q[2].y - q[0].y, q[2].z - q[0].z};
        const QVec3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const bool  flip = n.x * out.x + n.y * out.y + n.z * out.z < 0;
        uint8_t     at[4];
        for (int i = 0; i < 4; i++)
            at[i] = vertex(q[flip ? 3 - i : i], rgba);
        s.polygons.insert(s.polygons.end(), {material, at[0], at[1], at[2], material, at[0], at[2], at[3]});
    }
    void tri(const QVec3* t, QVec3 out, uint8_t material, const uint8_t* rgba)
    {
        const QVec3 u = {t[1].x - t[0].x, t[1].y - t[0].y, t[1].z - t[0].z};
        const QVec3 v = {t[2].x - t[0].x, t[2].y - t[0].y, t[2].z - t[0].z};
        const QVec3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const bool  flip = n.x * out.x + n.y * out.y + n.z * out.z < 0;
        const uint8_t a = vertex(t[0], rgba), b = vertex(t[flip ? 2 : 1], rgba), c = vertex(t[flip ? 1 : 2], rgba);
        s.polygons.insert(s.polygons.end(), {material, a, b, c});
    }
};

uint32_t nameHash(const char* name) { return qstrHash(name); }
std::string squareModel(const char* name, float half, bool solid);

const uint8_t kFloor[4] = {100, 90, 70, 255}, kLedge[4] = {150, 150, 160, 255};
const QVec3   kUp = {0, -1, 0};

// Up-facing triangles of the square x0..x1, z0..z1 at height y, as the tag
// info holds them.
void tagSquare(std::vector<ColTagFace>& faces, float x0, float z0, float x1, float z1, float y, uint32_t tag,
               const uint32_t* edges = nullptr)
{
    ColTagFace a{{{x0, y, z0}, {x1, y, z0}, {x1, y, z1}}}, b{{{x0, y, z0}, {x1, y, z1}, {x0, y, z1}}};
    a.tag = b.tag = tag;
    if (edges) {
        // the square's long sides, z0 and z1, are the two edges along x
        a.edge[0] = edges[0];
        b.edge[1] = edges[1];
    }
    faces.push_back(a);
    faces.push_back(b);
}

struct Level {
    World                   world;
    ColTagPool              pool;
    std::vector<ColTagFace> faces;
    std::set<uint32_t>      propTypes;
    std::vector<std::pair<uint32_t, QVec3>> props;  // type, place on the floor
    int                     ledges = 0;
    struct Named {
        std::string name, model;
        QVec3       at;
        bool        turned;  // a quarter about the vertical
        uint8_t     type;    // a collision prop's shape type
        uint16_t    tag;     // a scene node's
    };
    std::vector<Named> named;

    // The prop table's collision props not placed by a goal: in a row ahead
    // of the start, off to its left.
    void tableProps(int32_t level)
    {
        if (level < kPropLevels)
            for (int slot = 0; slot < kPropSlots; slot++) {
                const PropDef& d = gPropDefs[level][slot];
                if (d.tag && d.cls <= 3)
                    prop(d.tag, {1500.0f + 600.0f * float(slot), 0, -2500});
            }
    }

    // The prop table's scene nodes (and a class 5 node's alternate, tagged
    // one more): in a row near the floor's far corner, out of the rides' way.
    void sceneProps(int32_t level)
    {
        if (level >= kPropLevels)
            return;
        float x = 25000.0f;
        for (int slot = 0; slot < kPropSlots; slot++) {
            const PropDef& d = gPropDefs[level][slot];
            if (!d.tag || d.cls < 4)
                continue;
            for (uint16_t tag = d.tag; tag <= d.tag + (d.cls == 5 ? 1 : 0); tag++) {
                char name[16];
                std::snprintf(name, sizeof name, "Node%03u", unsigned(tag));
                // nothing a ride meets: the course rides as it did without them
                named.push_back({name, squareModel(name, 80, false), {x, 0, 25000}, false, 0, tag});
                x += 400.0f;
            }
        }
    }

    std::vector<GameLevelPart> parts(const std::string& stem, const std::string& materials, const std::string& points)
    {
        for (const auto& [type, at] : props) {
            char name[16];
            std::snprintf(name, sizeof name, "Prop%02u", unsigned(type));
            const uint32_t rgb = 0x406080u + 0x201008u * (type % 6);
            named.push_back({name, gamePropModel(name, 60, 30 + 10 * float(type % 4), 60, rgb), at, false,
                             uint8_t(type), 0});
        }
        std::string defs, placed;
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, turned[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
        for (const Named& n : named) {
            defs += pdblChunk(nameHash(n.name.c_str()), n.name, n.model);
            QBspShape info{};
            info.propType = n.type;
            info.tag      = n.tag;
            placed += prblChunk(nameHash(n.name.c_str()), n.turned ? turned : identity,
                                {n.at.x / kScale, n.at.y / kScale, n.at.z / kScale},
                                std::string(reinterpret_cast<const char*>(&info), sizeof info));
        }
        return {{1, stem + ".mat", materials},
                {4, stem + ".bsp", chunkWorld(world.w)},
                {3, stem + ".tag", colTagInfoChunk(pool, faces)},
                {6, stem + ".pts", points},
                {2, stem + ".pdf", defs},
                {5, stem + ".prp", placed}};
    }

    // The floor cut along the lines xs (and zs, the same when not given).
    void floor(const std::vector<float>& xs = {kLines, kLines + kLineCount}, std::vector<float> zs = {})
    {
        if (zs.empty())
            zs = xs;
        std::vector<uint8_t> at;
        for (float z : zs)
            for (float x : xs)
                at.push_back(world.vertex({x, 0, z}, kFloor));
        const size_t w = xs.size();
        for (size_t j = 0; j + 1 < zs.size(); j++)
            for (size_t i = 0; i + 1 < w; i++) {
                const uint8_t a = at[j * w + i], b = at[j * w + i + 1], c = at[(j + 1) * w + i + 1], d = at[(j + 1) * w + i];
                world.s.polygons.insert(world.s.polygons.end(), {0, a, b, c, 0, a, c, d});
            }
    }

    // Walls along the floor's edge, inside it, so that no ride leaves it.
    // Their tops are no ground to put a rider on (a respawn or the camera's
    // random spot would find them, and a rider there rolls off the world).
    void rim()
    {
        const float e = kEdge, i = kEdge - kRim;
        const float walls[4][4] = {{-e, -e, e, -i}, {-e, i, e, e}, {-e, -i, -i, i}, {i, -i, e, i}};
        const uint32_t off = pool.tag(kRimTag, kTagNoRespawn);
        for (const auto& w : walls) {
            block(w[0], w[1], w[2], w[3], kRimRise, 0);
            tagSquare(faces, w[0], w[1], w[2], w[3], -kRimRise, off);
        }
    }

    // A ledge 40 high along x, its top square tagged with the two edge tags.
    void ledge(float x0, float z0, float x1, float z1, uint16_t edgeTag) { block(x0, z0, x1, z1, 40, edgeTag); }

    // A box standing on the floor; with an edge tag its top square's sides
    // along x are tagged edges.
    void block(float x0, float z0, float x1, float z1, float height, uint16_t edgeTag)
    {
        const float h = -height;
        const QVec3 top[4] = {{x0, h, z0}, {x1, h, z0}, {x1, h, z1}, {x0, h, z1}};
        world.quad(top, kUp, 1, kLedge);
        const QVec3 sides[4][4] = {{{x0, 0, z0}, {x1, 0, z0}, {x1, h, z0}, {x0, h, z0}},
                                   {{x0, 0, z1}, {x1, 0, z1}, {x1, h, z1}, {x0, h, z1}},
                                   {{x0, 0, z0}, {x0, 0, z1}, {x0, h, z1}, {x0, h, z0}},
                                   {{x1, 0, z0}, {x1, 0, z1}, {x1, h, z1}, {x1, h, z0}}};
        const QVec3 outs[4] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}};
        for (int i = 0; i < 4; i++)
            world.quad(sides[i], outs[i], 1, kLedge);
        if (!edgeTag)
            return;
        const uint32_t edges[2] = {pool.edge(edgeTag, 1), pool.edge(edgeTag, 1)};
        tagSquare(faces, x0, z0, x1, z1, h, pool.tag(edgeTag, 0), edges);
        ledges++;
    }

    // A quad of the world in the given material, raised off the floor: the
    // floor goes on below it, and a ray from above meets it first.
    void patch(float x0, float z0, float x1, float z1, float rise, uint8_t material, const uint8_t* rgba)
    {
        const QVec3 q[4] = {{x0, -rise, z0}, {x1, -rise, z0}, {x1, -rise, z1}, {x0, -rise, z1}};
        world.quad(q, kUp, material, rgba);
    }

    // A quarter pipe along +x from the floor at x0 up to vertical `radius`
    // on, facing -x, its faces of the pipe class carrying the lip's edge id;
    // a deck of plain faces behind its lip.
    void quarterPipe(float x0, float z0, float z1, float radius, uint16_t edgeId)
    {
        constexpr int kSteps = 6;
        // a pipe face's record needs its second word: without it the class is dropped
        const uint32_t tag  = pool.tag(uint16_t(0x1000u | edgeId), 0, 1);
        const uint32_t lip  = pool.edge(edgeId, 0);
        const float    step = 3.14159265f / 2.0f / float(kSteps);
        for (int i = 0; i < kSteps; i++) {
            const float a = step * float(i), b = step * float(i + 1), m = (a + b) / 2;
            const float xa = x0 + radius * std::sin(a), ya = -(radius - radius * std::cos(a));
            const float xb = x0 + radius * std::sin(b), yb = -(radius - radius * std::cos(b));
            const QVec3 q[4] = {{xa, ya, z0}, {xb, yb, z0}, {xb, yb, z1}, {xa, ya, z1}};
            world.quad(q, {-std::sin(m), -std::cos(m), 0}, 1, kLedge);
            ColTagFace t0{{q[0], q[1], q[2]}}, t1{{q[0], q[2], q[3]}};
            t0.tag = t1.tag = tag;
            if (i == kSteps - 1)
                t0.edge[1] = lip;  // q[1] to q[2], the top
            faces.push_back(t0);
            faces.push_back(t1);
        }
        block(x0 + radius, z0, x0 + radius + 400, z1, radius, 0);
    }

    // A kicker along +x: a slope rising from the floor at x0 to `rise` at x1,
    // where it drops straight back down.
    void kicker(float x0, float z0, float x1, float z1, float rise)
    {
        const float h     = -rise;
        const QVec3 slope[4] = {{x0, 0, z0}, {x1, h, z0}, {x1, h, z1}, {x0, 0, z1}};
        world.quad(slope, {-rise, -(x1 - x0), 0}, 1, kLedge);
        const QVec3 back[4] = {{x1, 0, z0}, {x1, 0, z1}, {x1, h, z1}, {x1, h, z0}};
        world.quad(back, {1, 0, 0}, 1, kLedge);
        const QVec3 left[3] = {{x0, 0, z0}, {x1, 0, z0}, {x1, h, z0}}, right[3] = {{x0, 0, z1}, {x1, 0, z1}, {x1, h, z1}};
        world.tri(left, {0, 0, -1}, 1, kLedge);
        world.tri(right, {0, 0, 1}, 1, kLedge);
    }

    void prop(uint32_t type, QVec3 at)
    {
        if (type == 0 || !propTypes.insert(type).second)
            return;  // one of each type: the props' slots bind the first they find
        props.push_back({type, at});
    }

    // What one goal condition looks for, inside its area (x0..x1, z0..z1).
    void condition(const GameCondition& c)
    {
        const float x0 = c.xmin, z0 = c.zmin, x1 = c.xmax, z1 = c.zmax;
        const float cx = (x0 + x1) / 2, cz = (z0 + z1) / 2, w = std::fmin(x1 - x0, z1 - z0) / 4;
        auto        face = [&](uint16_t tag, float dx) {
            tagSquare(faces, cx + dx - w / 2, cz - w / 2, cx + dx + w / 2, cz + w / 2, 0, pool.tag(tag, 0));
        };
        switch (c.type) {
        case 1: face(c.c, 0); break;
        case 6: face(c.b, 0); break;
        case 2: prop(c.c, {cx, 0, cz}); break;
        case 7: prop(c.b, {cx, 0, cz}); break;
        case 9:
        case 10:
        case 11:
        case 12: prop(c.a, {cx, 0, cz}); break;
        case 17:
            prop(c.a, {cx - w, 0, cz});
            prop(c.b, {cx + w, 0, cz});
            break;
        case 3: ledge(cx - w, cz - 20, cx + w, cz + 20, c.c); break;
        case 8: ledge(cx - w, cz - 20, cx + w, cz + 20, c.a); break;
        case 16:
            ledge(cx - w, cz - w / 2 - 20, cx + w, cz - w / 2 + 20, c.a);
            ledge(cx - w, cz + w / 2 - 20, cx + w, cz + w / 2 + 20, c.b);
            break;
        case 13:
        case 14:
        case 15:
        case 21:
            face(c.a, -w);
            face(c.b, w);
            break;
        case 18:
            face(c.a, -w);
            ledge(cx + w / 2, cz - 20, cx + 2 * w, cz + 20, c.b);
            break;
        case 19:
            face(c.a, -w);
            prop(c.b, {cx + w, 0, cz});
            break;
        default: break;  // tricks, modes and records: any floor serves
        }
    }
};


// The world's materials past the folder's two: water, then a dusty ground
// (their colours' low bits are the surface kinds the rider reads).
constexpr uint8_t kWaterMaterial = 2, kDustMaterial = 3;
const uint8_t     kWaterRgba[4] = {0x06, 0x60, 0xC0, 0xFF}, kDustRgba[4] = {0x05, 0xA0, 0x70, 0xFF};

std::string squareModel(const char* name, float half, bool solid);

void features(Level& l)
{
    ChunkMaterialList& m = l.world.w.materials;
    for (const uint8_t* rgba : {kWaterRgba, kDustRgba}) {
        ChunkMaterial c = m.materials[0];
        std::copy(rgba, rgba + 4, c.rgba);
        m.entries.push_back(-1);
        m.materials.push_back(c);
    }
    const float h = kGameLaneHalf;
    l.patch(kGameDustX[0], -h, kGameDustX[1], h, 2, kDustMaterial, kDustRgba);
    l.quarterPipe(kGamePipeX, -h, h, kGamePipeRadius, kGamePipeEdge);
    l.patch(-8000, -6000, kGameWaterX, 6000, 4, kWaterMaterial, kWaterRgba);
    // the breakable wall across the way, and what is left of it, hidden until then
    l.named.push_back({"Crate", squareModel("Crate", 120, true), {kGameCrateX, 0, 0}, true, 0, kGameCrateTag});
    l.named.push_back({"CrateBits", squareModel("CrateBits", 60, false), {kGameCrateX, 0, 600}, false, 0,
                       uint16_t(kGameCrateTag + 1)});
}

std::string points(int32_t level)
{
    std::string out;
    for (uint32_t n = 1; n <= 2; n++) {
        const float z = n == 1 ? 0.0f : kGameLevelStart2Z / kScale;
        out += scptChunk(nameHash("Player"), n, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, z});
        out += scptChunk(nameHash("PlayerT"), n, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, z});
    }
    // the sky: a colour of the level's own
    const uint32_t sky = 0xFF000000u | uint32_t(0x804020 + 0x0A0C10 * uint32_t(level % 8));
    return out + scptChunk(nameHash("Globals"), 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -50, 0},
                           std::string(reinterpret_cast<const char*>(&sky), 4));
}
}  // namespace

std::vector<GameLevelPart> gameLevel(int32_t level, const std::string& stem, const std::string& materials)
{
    Level l;
    l.floor();
    l.rim();
    // the respawn faces: the start's own cell
    tagSquare(l.faces, -1000, -1000, 1000, 1000, 0, l.pool.tag(kGameRespawnTag, 0));
    for (const GameLevelProp& p : gameSwitchProps(level))
        l.prop(p.type, {p.x, 0, p.z});
    if (level < kGameCareerLevels)
        for (int set = 0; set < kGameGoalSets; set++)
            for (int goal = 0; goal < kGameSetGoals; goal++) {
                const uint8_t n = gGameGoals[kGameGoalTableSize / kGameCareerLevels * level +
                                             kGameGoalTableSize / kGameCareerLevels / kGameGoalSets * set +
                                             kGameGoalBytes * goal];
                for (int c = 0; c < n && c < kGameGoalConds; c++)
                    l.condition(gameCondition(level, set, goal, c));
            }
    if (level == kGameLaunchLevel) {
        // a slab a wheel rolls onto, its top the tagged face
        const float* pad = kGameLaunchPad;
        l.block(pad[0], -pad[2], pad[1], pad[2], kGameLaunchRise, 0);
        tagSquare(l.faces, pad[0], -pad[2], pad[1], pad[2], -kGameLaunchRise,
                  l.pool.tag(uint16_t(0xA000 | kGameLaunchSpeed), 0));
    }
    l.tableProps(level);
    if (level == kGameFeatureLevel)
        features(l);
    l.sceneProps(level);
    return l.parts(stem, materials, points(level));
}

namespace {
// A model of the door's: a white square of the given half size, with its
// collision clump when it is to be met.
std::string squareModel(const char* name, float half, bool solid)
{
    const std::string clump = modlClump({{0x1234u, -1}}, "", half / kScale);
    ModlSpec          m;
    m.name = name;
    m.lods = {{0.0f, clump}};
    if (solid) {
        m.flags     = 0x80;  // with its collision clump, which the rider's rays meet
        m.collision = clump;
    }
    return modlBody(m);
}

std::string ridePoints()
{
    // the first player's points (index 1)
    return scptChunk(nameHash("Player"), 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}) +
           scptChunk(nameHash("PlayerT"), 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0});
}
}  // namespace

std::vector<GameLevelPart> gameRideLevel(const std::string& stem, const std::string& materials)
{
    using G = GameFolder;
    Level l;
    // the start's cell is cut so that one of its triangles has its centroid
    // at the origin: a respawn (a level's start is one) puts the rider there
    l.floor({-kEdge, -4000, -500, 1000, 4000, 8000, kEdge}, {-kEdge, -4000, -1000, 500, 4000, kEdge});
    l.rim();
    tagSquare(l.faces, -500, -1000, 1000, 500, 0, l.pool.tag(kGameRespawnTag, 0));
    const float* g = G::kGoalFace;
    tagSquare(l.faces, g[0], g[1], g[2], g[3], 0, l.pool.tag(G::kGoalTag, 0));
    l.kicker(G::kKickerX[0], -300, G::kKickerX[1], 300, G::kKickerRise);
    l.block(G::kRailX[0], -20, G::kRailX[1], 20, 40, G::kRailTag);
    l.block(G::kWallX, -9000, G::kWallX + 200, 9000, 600, 0);
    // the door, turned a quarter about the vertical across the way
    l.named.push_back({"Door", squareModel("Door", G::kDoorHalf, true), {G::kDoorX, 0, 0}, true, G::kDoorType, 0});
    l.propTypes.insert(G::kDoorType);
    l.tableProps(G::kRideLevel);
    // the scene nodes the table names, off to the right of the way; a node
    // with an alternate model has it under the next tag
    l.named.push_back({"Flag", squareModel("Flag", 80, false), {2000, 0, 2500}, false, 0, G::kSceneNodes[0]});
    l.named.push_back({"FlagAlt", squareModel("FlagAlt", 80, false), {2400, 0, 2500}, false, 0,
                       uint16_t(G::kSceneNodes[0] + 1)});
    l.named.push_back({"Sign", squareModel("Sign", 80, false), {2800, 0, 2500}, false, 0, G::kSceneNodes[1]});
    return l.parts(stem, materials, ridePoints());
}
