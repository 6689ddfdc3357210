#include "support/gamelevels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "com/action/gamegoal.h"
#include "com/action/prop.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "Qge/QgeMods/qstring.h"
#include "support/bmpwriter.h"
#include "support/chunkwriter.h"
#include "support/colworld.h"
#include "support/gamefolder.h"
#include "support/gamelights.h"
#include "support/gamemodels.h"
#include "support/gameswitches.h"
#include "support/gameworlds.h"
#include "support/iffwriter.h"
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
static_assert(kGameLaunchLevel >= kGameCareerLevels && kGameHighLaunchLevel >= kGameCareerLevels &&
                  kGameHighLaunchLevel != kGameLaunchLevel && kGameHighLaunchLevel != kGameFeatureLevel,
              "the launch pads are on no goal's way");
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
    uint32_t vertex(QVec3 p, const uint8_t* rgba)
    {
        s.vertices.insert(s.vertices.end(), {p.x / kScale + kHalf, kHalf - p.y / kScale, kHalf - p.z / kScale});
        s.uv.insert(s.uv.end(), {p.x / 400.0f, p.z / 400.0f});
        s.prelit.insert(s.prelit.end(), rgba, rgba + 4);
        return uint32_t(s.vertices.size() / 3 - 1);
    }
    // The faces with their corners' whole numbers (material, then three): the
    // one sector holds more corners than a face's 8-bit numbers reach, and the
    // world's cut into sectors renumbers them.
    std::vector<uint32_t> faces;
    void face(uint8_t material, uint32_t a, uint32_t b, uint32_t c) { faces.insert(faces.end(), {material, a, b, c}); }
    // A quad a b c d, wound so that its face looks along `out`.
    void quad(const QVec3* q, QVec3 out, uint8_t material, const uint8_t* rgba)
    {
        const QVec3 u = {q[1].x - q[0].x, q[1].y - q[0].y, q[1].z - q[0].z};
        const QVec3 v = {q[2].x - q[0].x, q[2].y - q[0].y, q[2].z - q[0].z};
        const QVec3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const bool  flip = n.x * out.x + n.y * out.y + n.z * out.z < 0;
        uint32_t    at[4];
        for (int i = 0; i < 4; i++)
            at[i] = vertex(q[flip ? 3 - i : i], rgba);
        face(material, at[0], at[1], at[2]);
        face(material, at[0], at[2], at[3]);
    }
    // The quad q of the vertices v already made, wound as quad() winds it.
    void quadOf(const QVec3* q, const uint32_t* v, QVec3 out, uint8_t material)
    {
        const QVec3 u = {q[1].x - q[0].x, q[1].y - q[0].y, q[1].z - q[0].z};
        const QVec3 w = {q[2].x - q[0].x, q[2].y - q[0].y, q[2].z - q[0].z};
        const QVec3 n = {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
        const bool  flip = n.x * out.x + n.y * out.y + n.z * out.z < 0;
        uint32_t    at[4];
        for (int i = 0; i < 4; i++)
            at[i] = v[flip ? 3 - i : i];
        face(material, at[0], at[1], at[2]);
        face(material, at[0], at[2], at[3]);
    }
    void tri(const QVec3* t, QVec3 out, uint8_t material, const uint8_t* rgba)
    {
        const QVec3 u = {t[1].x - t[0].x, t[1].y - t[0].y, t[1].z - t[0].z};
        const QVec3 v = {t[2].x - t[0].x, t[2].y - t[0].y, t[2].z - t[0].z};
        const QVec3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const bool  flip = n.x * out.x + n.y * out.y + n.z * out.z < 0;
        const uint32_t a = vertex(t[0], rgba), b = vertex(t[flip ? 2 : 1], rgba), c = vertex(t[flip ? 1 : 2], rgba);
        face(material, a, b, c);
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

// A definition's size values, as a real folder's give them: a box (model
// type 1) of the block's whole sizes in world units, standing on its origin
// (the engine's y points down: the first height term lifts the box's middle
// by half its height, and the top comes out at the block's top); a
// definition without a block keeps the words of a shapeless one.
struct PropSize {
    uint32_t words[7];
};
PropSize propSize(QVec3 half)
{
    PropSize s{{0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106}};
    if (half.x <= 0 || half.y <= 0 || half.z <= 0)
        return s;
    const float w = 2 * half.x / kScale, h = 2 * half.y / kScale, d = 2 * half.z / kScale;
    const float v[6] = {w, h, d, -h / 2, -h, 0};
    s.words[0]       = 1;
    for (int i = 0; i < 6; i++)
        std::memcpy(&s.words[1 + i], &v[i], 4);
    return s;
}

struct Level {
    World                   world;
    ColTagPool              pool;
    std::vector<ColTagFace> faces;
    std::set<uint32_t>      propTypes;
    struct Placed {
        uint32_t type;
        QVec3    at;    // on the floor
        QVec3    half;  // its box's half sizes
        bool     edges;
    };
    std::vector<Placed> props;
    int                     ledges = 0;
    struct Named {
        std::string name, model;
        QVec3       at;
        bool        turned;  // a quarter about the vertical
        uint8_t     type;    // a collision prop's shape type
        uint16_t    tag;     // a scene node's
        QVec3       half{};  // a block's half sizes (its definition's box); none for a flat square
        bool        edges = false;  // its box's top edges are grinds' (the object info's first flag)
    };
    std::vector<Named> named;
    // definitions' own collision shapes (what a prop's surface is), by name
    std::vector<std::pair<std::string, QBspShape>> shapes;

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
        for (const auto& [type, at, half, edges] : props) {
            char name[16];
            std::snprintf(name, sizeof name, "Prop%02u", unsigned(type));
            const uint32_t rgb = 0x406080u + 0x201008u * (type % 6);
            named.push_back({name, gamePropModel(name, half.x, half.y, half.z, rgb), at, false, uint8_t(type), 0,
                             half, edges});
        }
        std::string defs, placed;
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, turned[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
        for (const Named& n : named) {
            std::string shape;
            for (const auto& [name, given] : shapes)
                if (name == n.name)
                    shape.assign(reinterpret_cast<const char*>(&given), sizeof given);
            const PropSize size = propSize(n.half);
            defs += pdblChunk(nameHash(n.name.c_str()), n.name, n.model, shape, 56, size.words);
            QBspShape info{};
            info.propType = n.type;
            info.tag      = n.tag;
            info.flags    = n.edges ? 1 : 0;
            placed += prblChunk(nameHash(n.name.c_str()), n.turned ? turned : identity,
                                {n.at.x / kScale, n.at.y / kScale, n.at.z / kScale},
                                std::string(reinterpret_cast<const char*>(&info), sizeof info));
        }
        return {{1, stem + ".mat", materials},
                {4, stem + ".bsp", gameWorldChunk(world.w, world.faces, stem)},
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
        std::vector<uint32_t> at;
        for (float z : zs)
            for (float x : xs)
                at.push_back(world.vertex({x, 0, z}, kFloor));
        const size_t w = xs.size();
        for (size_t j = 0; j + 1 < zs.size(); j++)
            for (size_t i = 0; i + 1 < w; i++) {
                const uint32_t a = at[j * w + i], b = at[j * w + i + 1], c = at[(j + 1) * w + i + 1],
                               d = at[(j + 1) * w + i];
                world.face(0, a, b, c);
                world.face(0, a, c, d);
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
        // the top, then the sides, of eight shared corners (corner i: x1 with
        // bit 0, z1 with bit 1, the top with bit 2)
        QVec3   c[8];
        uint32_t v[8];
        for (int i = 0; i < 8; i++) {
            c[i] = {i & 1 ? x1 : x0, i & 4 ? h : 0.0f, i & 2 ? z1 : z0};
            v[i] = world.vertex(c[i], kLedge);
        }
        const int   quads[5][4] = {{4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
        const QVec3 outs[5]     = {kUp, {0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}};
        for (int f = 0; f < 5; f++) {
            const QVec3   q[4]  = {c[quads[f][0]], c[quads[f][1]], c[quads[f][2]], c[quads[f][3]]};
            const uint32_t at[4] = {v[quads[f][0]], v[quads[f][1]], v[quads[f][2]], v[quads[f][3]]};
            world.quadOf(q, at, outs[f], 1);
        }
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
    // on, facing -x, its faces of the pipe class (1-3) carrying the lip's
    // edge id. Its quads share their corners.
    void quarterPipe(float x0, float z0, float z1, float radius, uint16_t edgeId, uint16_t cls)
    {
        constexpr int kSteps = 6;
        // a pipe face's record needs its second word: without it the class is dropped
        const uint32_t tag  = pool.tag(uint16_t(cls << 12 | edgeId), 0, 1);
        const uint32_t lip  = pool.edge(edgeId, 0);
        const float    step = 3.14159265f / 2.0f / float(kSteps);
        QVec3          at[kSteps + 1][2];
        uint32_t       id[kSteps + 1][2];
        for (int i = 0; i <= kSteps; i++) {
            const float a = step * float(i), x = x0 + radius * std::sin(a), y = -(radius - radius * std::cos(a));
            at[i][0] = {x, y, z0}, at[i][1] = {x, y, z1};
            id[i][0] = world.vertex(at[i][0], kLedge), id[i][1] = world.vertex(at[i][1], kLedge);
        }
        for (int i = 0; i < kSteps; i++) {
            const float m    = step * (float(i) + 0.5f);
            const QVec3 q[4] = {at[i][0], at[i + 1][0], at[i + 1][1], at[i][1]};
            const uint32_t v[4] = {id[i][0], id[i + 1][0], id[i + 1][1], id[i][1]};
            world.quadOf(q, v, {-std::sin(m), -std::cos(m), 0}, 1);
            ColTagFace t0{{q[0], q[1], q[2]}}, t1{{q[0], q[2], q[3]}};
            t0.tag = t1.tag = tag;
            if (i == kSteps - 1)
                t0.edge[1] = lip;  // q[1] to q[2], the top
            faces.push_back(t0);
            faces.push_back(t1);
        }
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

    // A wall along x from x0 to x1 at z, off the start's way, whose faces are
    // a breakable's (struck, its node under the tag hides and the one under
    // the next shows).
    void breakable(float x0, float x1, float z, uint16_t tag)
    {
        constexpr float kThick = 40, kHigh = 300;
        const uint16_t  node = uint16_t(0x9000u | (tag & 0xFFFu));
        const uint32_t  face = pool.tag(node, 0);
        const float     z0 = z - kThick / 2, z1 = z + kThick / 2, h = -kHigh;
        const QVec3     q[5][4] = {{{x0, 0, z0}, {x1, 0, z0}, {x1, h, z0}, {x0, h, z0}},
                                   {{x0, 0, z1}, {x1, 0, z1}, {x1, h, z1}, {x0, h, z1}},
                                   {{x0, 0, z0}, {x0, 0, z1}, {x0, h, z1}, {x0, h, z0}},
                                   {{x1, 0, z0}, {x1, 0, z1}, {x1, h, z1}, {x1, h, z0}},
                                   {{x0, h, z0}, {x1, h, z0}, {x1, h, z1}, {x0, h, z1}}};
        const QVec3     outs[5] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, kUp};
        for (int i = 0; i < 5; i++) {
            world.quad(q[i], outs[i], 1, kLedge);
            ColTagFace a{{q[i][0], q[i][1], q[i][2]}}, b{{q[i][0], q[i][2], q[i][3]}};
            a.tag = b.tag = face;
            faces.push_back(a);
            faces.push_back(b);
        }
        // the intact node's tag is even, its broken form's odd
        char name[16];
        std::snprintf(name, sizeof name, "Wall%03u", unsigned(tag));
        named.push_back({name, squareModel(name, 150, false), {(x0 + x1) / 2, 0, z}, false, 0, node});
        std::snprintf(name, sizeof name, "Bits%03u", unsigned(tag));
        named.push_back({name, squareModel(name, 60, false), {(x0 + x1) / 2, 0, z + 300}, false, 0,
                         uint16_t(node + 1)});
    }

    // A box prop of the type standing at `at`, of the half sizes given (none: a
    // block of its own type's height), with its top's edges grinds' or not.
    void prop(uint32_t type, QVec3 at, QVec3 half = {}, bool edges = false)
    {
        if (type == 0 || !propTypes.insert(type).second)
            return;  // one of each type: the props' slots bind the first they find
        if (half.x <= 0)
            half = {60, 30 + 10 * float(type % 4), 60};
        props.push_back({type, at, half, edges});
    }

    // A slab kGameLaunchRise high whose top throws a rider rolling onto it, or
    // landing on it, up at `speed`.
    void launchPad(float x0, float z0, float x1, float z1, uint16_t speed)
    {
        block(x0, z0, x1, z1, kGameLaunchRise, 0);
        tagSquare(faces, x0, z0, x1, z1, -kGameLaunchRise, pool.tag(uint16_t(0xA000 | speed), 0));
    }

    // What one goal condition looks for, inside its area (x0..x1, z0..z1).
    void condition(const GameCondition& c)
    {
        const float x0 = c.xmin, z0 = c.zmin, x1 = c.xmax, z1 = c.zmax;
        const float cx = (x0 + x1) / 2, cz = (z0 + z1) / 2, w = std::fmin(x1 - x0, z1 - z0) / 4;
        auto        face = [&](uint16_t tag, float dx) {
            tagSquare(faces, cx + dx - w / 2, cz - w / 2, cx + dx + w / 2, cz + w / 2, 0, pool.tag(tag, 0));
        };
        // the area's point nearest the start, well inside it: a straight line from the start meets it
        const float nx = std::clamp(0.0f, x0 + 1000, x1 - 1000), nz = std::clamp(0.0f, z0 + 1000, z1 - 1000);
        // beside the start's way, on the area's side nearest it
        const float sideZ = z0 > 0 ? z0 + 250 : z1 < 0 ? z1 - 250 : cz;
        switch (c.type) {
        // an air trick outlasts a hop: a launch pad gives the air
        case 0: launchPad(nx - 500, nz - 500, nx + 500, nz + 500, kGameLaunchSpeed); break;
        case 4: {
            // a combo of air tricks outlasts one flight: where the first pad's
            // flight comes down, on away from the start, a large second pad
            // throws the rider up again, higher; both lie deeper inside the
            // area than other pads, off the ways along its edge
            const float px = std::clamp(0.0f, x0 + 1500, x1 - 1500), pz = std::clamp(0.0f, z0 + 1500, z1 - 1500);
            launchPad(px - 500, pz - 500, px + 500, pz + 500, kGameLaunchSpeed);
            const float k = kGameLaunchFlight / std::hypot(px, pz), fx = px + k * px, fz = pz + k * pz;
            launchPad(fx - 1500, fz - 1500, fx + 1500, fz + 1500, kGameComboLaunchSpeed);
            break;
        }
        case 1: face(c.c, 0); break;
        case 6: face(c.b, 0); break;
        case 2: prop(c.c, {cx, 0, cz}); break;
        // a slab too low to meet the wheels' wall probes, ridden onto; close
        // to the area's edge nearest the start, short of the walls further in
        case 7: prop(c.b, {nx, 0, std::clamp(0.0f, z0 + 400, z1 - 400)}, {500, 1, 300}); break;
        // a rail, its top's long sides edges a grind takes; toward the area's
        // far end, off the ways the ledge rides take past it
        case 9: prop(c.a, {x1 - 1000, 0, cz}, {600, 20, 20}, true); break;
        case 10:
        case 11: prop(c.a, {cx, 0, cz}); break;
        case 12: prop(c.a, {nx, 0, nz}); break;
        // the jumps' two ends in line along +x, a hop's gap apart
        case 17:
            prop(c.a, {cx - 210, 0, cz});
            prop(c.b, {cx + 210, 0, cz});
            break;
        case 3: ledge(cx - w, cz - 20, cx + w, cz + 20, c.c); break;
        // along x, toward the area's far end
        case 8: ledge(cx, sideZ - 20, x1 - 200, sideZ + 20, c.a); break;
        // in line, a hop's gap apart: a grind popped off the first lands on the second
        case 16:
            ledge(cx - w, sideZ - 20, cx - 150, sideZ + 20, c.a);
            ledge(cx + 150, sideZ - 20, cx + w, sideZ + 20, c.b);
            break;
        case 13:
            // side by side along +x, a hop's gap apart: a hop from one lands on the other
            tagSquare(faces, cx, cz - w / 2, cx + w / 2, cz + w / 2, 0, pool.tag(c.a, 0));
            tagSquare(faces, cx + w / 2 + 50, cz - w / 2, cx + w, cz + w / 2, 0, pool.tag(c.b, 0));
            break;
        case 14:
        case 15: {
            // a trick or a spin needs more air than a hop: in line from the
            // area's middle, along the axis it lies furthest off the start on
            // and away from it, the first face, then a launch pad a hop lands
            // on (thrown up, the jump still the face's), then the second face
            // where the flight comes down; a line along x that would lie
            // across the start's way (z -500 .. 1000) keeps beside it, on
            // the side no ledge ride takes
            const bool  alongX = std::fabs(cx) >= std::fabs(cz);
            const float d = (alongX ? cx : cz) >= 0 ? 1.0f : -1.0f;
            const float mz = alongX && cz + 500 > -500 && cz - 500 < 1000 ? -1000.0f : cz;
            // the span from a to b along the line, 1000 wide
            auto span = [&](float a, float b, float (&q)[4]) {
                const float from = alongX ? cx : mz, lo = std::fmin(from + d * a, from + d * b),
                            hi = std::fmax(from + d * a, from + d * b);
                q[0] = alongX ? lo : cx - 500, q[1] = alongX ? mz - 500 : lo;
                q[2] = alongX ? hi : cx + 500, q[3] = alongX ? mz + 500 : hi;
            };
            float q[4];
            span(0, 800, q);
            tagSquare(faces, q[0], q[1], q[2], q[3], 0, pool.tag(c.a, 0));
            span(800, 1600, q);
            launchPad(q[0], q[1], q[2], q[3], kGameLaunchSpeed);
            span(2000, 4400, q);
            tagSquare(faces, q[0], q[1], q[2], q[3], 0, pool.tag(c.b, 0));
            break;
        }
        case 21:
            // beside the start's way (z -500 .. 1000), not across it
            breakable(x0 + 200, x1 - 200, z1 - 750 > 1000 ? z1 - 750 : z0 + 750, c.a);
            break;
        case 18:
            tagSquare(faces, cx - w, cz - w / 2, cx, cz + w / 2, 0, pool.tag(c.a, 0));
            ledge(cx + 300, cz - 20, cx + w, cz + 20, c.b);
            break;
        case 19:
            tagSquare(faces, cx - w, cz - w / 2, cx, cz + w / 2, 0, pool.tag(c.a, 0));
            prop(c.b, {cx + 360, 0, cz});
            break;
        default: break;  // tricks, modes and records: any floor serves
        }
    }
};


// The course's own surfaces: a material of the level's file is known to the
// rider by its colour word, whose low four bits are the surface kind and
// bits 19-20 a water's depth (1 deep, 0 not, 2 only wading).
struct Surface {
    const char* texture;
    uint32_t    word;
    uint8_t     rgba[4];  // how the world shows it
};
constexpr uint32_t kSurfaceDust = 5, kSurfaceWater = 6;
const Surface      kSurfaces[] = {
    {"fxwater", 0xFFC06000u | kSurfaceWater, {0x30, 0x80, 0xD0, 0xFF}},
    {"fxdeep", 0xFFC06000u | 1u << 19 | kSurfaceWater, {0x10, 0x40, 0xB0, 0xFF}},
    {"fxwading", 0xFFC06000u | 2u << 19 | kSurfaceWater, {0x60, 0xB0, 0xE0, 0xFF}},
    {"fxdust", 0xFF70A000u | kSurfaceDust, {0xA0, 0x70, 0x40, 0xFF}},
};
enum { kWater, kDeep, kWading, kDust };

// One material of the level's file: its definition (the colour word at 56,
// then the texture's name) and a small texture of its own.
std::string surfaceMaterial(const Surface& s)
{
    std::string madf = iffWords({72, 1, 0, 0});
    madf.resize(56, '\0');
    madf += iffWords({s.word, 0, 0, 0});
    std::string name = s.texture;
    name.resize((name.size() + 4) & ~size_t(3), '\0');
    madf += name;
    BmpSpec bmp;
    bmp.width = bmp.height = 4;
    const uint32_t rgb     = uint32_t(s.rgba[0]) << 16 | uint32_t(s.rgba[1]) << 8 | s.rgba[2];
    bmp.data               = bmpRows(4, 4, 24, [&](int, int) { return rgb; });
    std::string image = bmpFile(bmp);
    image.resize((image.size() + 3) & ~size_t(3), '\0');  // the chunks hold whole words
    IffWriter w;
    w.begin("MATI").chunk("MADF", madf).chunk("TBMP", image).end();
    return w.data();
}

std::string squareModel(const char* name, float half, bool solid);

// A vector font chunk, as a materials file may carry one among its
// materials: a glyph of three points in two strokes, and an empty one.
std::string vectorFont()
{
    std::string body;
    auto        u16 = [&](uint32_t v) { body += std::string{char(v & 0xFF), char(v >> 8 & 0xFF)}; };
    u16(0x0101);
    u16(2);
    u16(3);
    u16(2);
    for (uint32_t p = 0; p < 3; p++)
        body += iffWords({10 * p, 20 * p, 0, 1});
    for (uint32_t s = 0; s < 2; s++) {
        u16(2);
        u16(s);
        u16(s + 1);
    }
    u16(0);
    body.resize((body.size() + 3) & ~size_t(3), '\0');
    return IffWriter().chunk("QFNT", body).data();
}

// The feature course's surfaces join the level's materials file.
void features(Level& l, std::string& materials)
{
    ChunkMaterialList& m = l.world.w.materials;
    uint8_t            first = uint8_t(m.materials.size());
    for (const Surface& s : kSurfaces) {
        ChunkMaterial c;
        c.texture = ChunkTexture{s.texture, ""};
        std::copy(s.rgba, s.rgba + 4, c.rgba);
        m.entries.push_back(-1);
        m.materials.push_back(c);
        materials += surfaceMaterial(s);
    }
    materials += vectorFont();
    const float h = kGameLaneHalf;
    l.patch(kGameDustX[0], -h, kGameDustX[1], h, 2, uint8_t(first + kDust), kSurfaces[kDust].rgba);
    // the pipe: a quarter pipe on the way, a vertical one to its right, and
    // further right a low lip onto a deck of its own
    const float top = kGamePipeX + kGamePipeRadius;
    l.quarterPipe(kGamePipeX, 0, h, kGamePipeRadius, kGamePipeEdge, 1);
    l.quarterPipe(kGamePipeX, -h, 0, kGamePipeRadius, kGamePipeEdge + 1, 3);
    l.block(top, -h, top + 400, h, kGamePipeRadius, 0);
    l.quarterPipe(top - kGameLipRadius, -3 * h, -h, kGameLipRadius, kGamePipeEdge + 2, 2);
    l.block(top, -3 * h, top + 400, -h, kGameLipRadius, 0);
    // the pool: a wading rim, then deep water, beyond kGameDeepX water not
    // as deep; on the floor's cell lines (a respawn takes a floor face's
    // centroid: none may lie under the water)
    const float z = kGameWaterZ, w = kGameWaterZ + kGameWading;
    l.patch(-4000, z, 8000, w, 4, uint8_t(first + kWading), kSurfaces[kWading].rgba);
    l.patch(-4000, w, kGameDeepX, 8000, 4, uint8_t(first + kDeep), kSurfaces[kDeep].rgba);
    l.patch(kGameDeepX, w, 8000, 8000, 4, uint8_t(first + kWater), kSurfaces[kWater].rgba);
    // a sandy slab on the way, too low to meet the wheels' wall probes: a
    // prop whose surface throws dust
    const QVec3 sandHalf{(kGameSandX[1] - kGameSandX[0]) / 2, 1, h};
    l.named.push_back({"Sand", gamePropModel("Sand", sandHalf.x, sandHalf.y, sandHalf.z, 0xD0B070),
                       {(kGameSandX[0] + kGameSandX[1]) / 2, 0, 0}, false, 0, 0, sandHalf});
    QBspShape sand{};
    sand.surface = uint8_t(kSurfaceDust);
    l.shapes.push_back({"Sand", sand});
    // the breakable wall across the way, higher than a hop, and what is left
    // of it, hidden until then
    l.named.push_back({"Crate", gamePropModel("Crate", 40, 150, h, 0xC08040), {kGameCrateX, 0, 0}, false, 0,
                       kGameCrateTag, {40, 150, h}});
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
    // the respawn faces
    const float* c = kGameStartCell;
    tagSquare(l.faces, c[0], c[1], c[2], c[3], 0, l.pool.tag(kGameRespawnTag, 0));
    if (level == kGameLaunchLevel)
        for (const auto& cell : kGameRespawnCells)
            tagSquare(l.faces, cell[0], cell[1], cell[2], cell[3], 0, l.pool.tag(kGameRespawnTag, 0));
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
    if (level == kGameLaunchLevel || level == kGameHighLaunchLevel) {
        const float* pad = kGameLaunchPad;
        l.launchPad(pad[0], -pad[2], pad[1], pad[2], level == kGameLaunchLevel ? kGameLaunchSpeed : kGameHighLaunchSpeed);
    }
    l.tableProps(level);
    std::string mats = materials;
    if (level == kGameFeatureLevel)
        features(l, mats);
    l.sceneProps(level);
    l.named.push_back({kGameLightProp, gameLightModel(), kGameLightAt, false, 0, 0});
    return l.parts(stem, mats, points(level) + gameLightPoints(true));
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

}  // namespace

std::string gameStartPoints()
{
    // the first player's points (index 1)
    return scptChunk(nameHash("Player"), 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}) +
           scptChunk(nameHash("PlayerT"), 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0});
}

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
    l.named.push_back({kGameLightProp, gameLightModel(), kGameLightAt, false, 0, 0});
    return l.parts(stem, materials, gameStartPoints() + gameLightPoints(false));
}
