#include "support/gamemodels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Qge/QgeMods/qstring.h"
#include "com/qge/qactor.h"
#include "support/actormodel.h"
#include "support/chunkwriter.h"
#include "support/modlwriter.h"

namespace {
constexpr float kScale = 100.0f;  // the application's world scale

struct Part {
    const QVec3* offsets;
    const int*   parents;
    int          count;
};
const Part kRider = {kActorRiderOffsets, kActorRiderParents, kQactorRiderParts};
const Part kBike  = {kActorBikeOffsets, kActorBikeParents, kQactorBikeParts};

// Engine units (y and z pointing the other way) to the model's.
float mx(float x) { return x / kScale; }
float my(float y) { return -y / kScale; }

// A block from corner lo to corner hi (engine units, in the part's frame),
// pre-lit in one colour; a lit one has its corners' normals and the light
// flag, and takes little of the light, so that its colour stays its own.
ChunkGeometry block(const float* lo, const float* hi, uint32_t rgb, bool lit = false)
{
    ChunkGeometry g;
    g.format   = lit ? 0x08 | 0x10 | 0x20 : 0x08;
    g.vertices = 8;
    if (lit) {
        g.surface[0] = 0.125f;  // ambient
        g.surface[2] = 0.25f;   // diffuse
    }
    ChunkMorphTarget mt;
    float radius = 0;
    for (int i = 0; i < 8; i++) {
        const float x = i & 1 ? hi[0] : lo[0], y = i & 2 ? hi[1] : lo[1], z = i & 4 ? hi[2] : lo[2];
        mt.positions.insert(mt.positions.end(), {mx(x), my(y), my(z)});
        if (lit) {
            // the corner's normal: out along its three faces
            const float n = 0.57735027f;
            mt.normals.insert(mt.normals.end(), {i & 1 ? n : -n, i & 2 ? -n : n, i & 4 ? -n : n});
        }
        radius = std::max(radius, std::max(std::abs(x), std::max(std::abs(y), std::abs(z))) / kScale);
        // the lower corners a shade darker
        const int shade = i & 2 ? 3 : 4;
        g.prelit.insert(g.prelit.end(), {uint8_t((rgb >> 16 & 0xFF) * shade / 4), uint8_t((rgb >> 8 & 0xFF) * shade / 4),
                                         uint8_t((rgb & 0xFF) * shade / 4), 0xFF});
    }
    mt.sphere[3]   = radius * 1.8f;
    g.morphTargets = {mt};
    // six faces of two triangles, corners numbered by their x, y and z bits
    const uint16_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
        g.triangles.push_back({f[0], f[1], f[2], 0});
        g.triangles.push_back({f[0], f[2], f[3], 0});
    }
    g.materials.entries   = {-1};
    g.materials.materials = {ChunkMaterial{}};
    if (lit) {
        // the drawn box brings its mesh as a level tool writes it: one list of its triangles
        ChunkMesh m{0, {}};
        for (const ChunkTriangle& t : g.triangles)
            m.indices.insert(m.indices.end(), {t.a, t.b, t.c});
        g.mesh = ChunkMeshSet{0, {m}};
    }
    return g;
}

// The end of a part's bone: its first child's joint, or a short stub for the
// parts that end a chain (head, hands, feet, grips).
QVec3 boneEnd(const Part& p, int part, QVec3 stub)
{
    for (int i = 0; i < p.count; i++)
        if (p.parents[i] == part)
            return p.offsets[i];
    return stub;
}

// The block along a bone, `thick` on every side of it; a wheel (thick 0 and
// no bone) a disc of radius 25 about its hub.
ChunkGeometry bone(QVec3 end, float thick, uint32_t rgb, bool lit)
{
    if (thick == 0.0f) {
        const float lo[3] = {-25, -25, -2}, hi[3] = {25, 25, 2};
        return block(lo, hi, rgb, lit);
    }
    const float lo[3] = {std::min(0.0f, end.x) - thick, std::min(0.0f, end.y) - thick, std::min(0.0f, end.z) - thick};
    const float hi[3] = {std::max(0.0f, end.x) + thick, std::max(0.0f, end.y) + thick, std::max(0.0f, end.z) + thick};
    return block(lo, hi, rgb, lit);
}

// How a model is built: its parts one skinned atomic on the root (each part's
// block a span of it, owned by the part's bone), or an atomic per part with
// levels of detail; lit or not; and the definition's flags.
struct Build {
    bool     skinned = false, lod = false, lit = false;
    uint32_t flags   = 0;
};

// A part's place at rest in the root's frame (engine units).
QVec3 rest(const Part& p, int part)
{
    QVec3 r = {0, 0, 0};
    for (int j = part; j > 0; j = p.parents[j]) {
        r.x += p.offsets[j].x;
        r.y += p.offsets[j].y;
        r.z += p.offsets[j].z;
    }
    return r;
}

// The frames' keyframe sequences: every part sways in "Idle", the root also
// bobs, and the odd parts have a "Wave" of two steps. No part of the game
// starts them; a clump read builds them into its animations.
void animate(ChunkAnimFrame& f, int part)
{
    f.hasData  = true;
    f.priority = part;
    const float s = 0.0436194f, c = 0.9990482f;  // 5 degrees about x
    f.rotations.push_back({"Idle", 2, {0, 0, 0, 1, s, 0, 0, c}, {{0, 1, 0.5f}}, {}});
    if (part % 2)
        f.rotations.push_back({"Wave", 2, {0, 0, 0, 1, 0, s, 0, c, 0, 0, 0, 1}, {{0, 1, 0.25f}, {1, 2, 0.25f}}, {}});
    if (part == 0)
        f.translations.push_back({"Idle", 1, {0, 0, 0, 0, 0.02f, 0}, {{0, 1, 0.75f}}, {}});
}

// Levels of detail for a part's atomic: all ten levels hold the block (the
// atomic's own is level 0), a level every 20 model units along the view, so
// that the props ahead of a start change levels as a ride nears them.
ChunkPlugin lodLevels(const ChunkGeometry& g)
{
    ChunkLod l;
    l.factor  = 0.05f;
    l.range   = 200.0f;
    l.current = 0;
    for (uint32_t& f : l.levels)
        f = 1;
    l.geometries.assign(9, g);
    return {0x112, chunkLodBody(l)};
}

std::string model(const char* name, const char* const* names, const Part& p, const std::vector<uint32_t>& colours,
                  const std::vector<QVec3>& stubs, const std::vector<float>& thick, const Build& how = {})
{
    ChunkClump c;
    ChunkGeometry skin;
    std::vector<ChunkSkinSpan> spans;
    for (int i = 0; i < p.count; i++) {
        const QVec3& o = p.offsets[i];
        ChunkFrame   f{{1, 0, 0, 0, 1, 0, 0, 0, 1, mx(o.x), my(o.y), my(o.z)}, p.parents[i], 0, {}};
        ChunkAnimFrame user;
        user.userValue = int32_t(qstrHash(names[i]));
        if (how.skinned || how.lod)
            animate(user, i);
        f.plugins.push_back({0x108, chunkAnimFrameBody(user)});
        c.frames.push_back(f);
        ChunkGeometry g = bone(boneEnd(p, i, stubs[size_t(i)]), thick[size_t(i)], colours[size_t(i)], how.lit);
        if (!how.skinned) {
            ChunkAtomic a;
            a.frame    = uint32_t(i);
            a.geometry = g;
            if (how.lod)
                a.plugins.push_back(lodLevels(g));
            c.atomics.push_back(a);
            continue;
        }
        // the block moved to where its part rests in the root's frame; the
        // root's own span names no bone (the root is none) and stays put
        const QVec3 r    = rest(p, i);
        const int32_t at = skin.vertices;
        ChunkMorphTarget& mt = g.morphTargets[0];
        for (size_t v = 0; v < mt.positions.size(); v += 3) {
            mt.positions[v] += mx(r.x);
            mt.positions[v + 1] += my(r.y);
            mt.positions[v + 2] += my(r.z);
        }
        if (i == 0) {
            skin = g;
            skin.triangles.clear();
            skin.morphTargets[0].positions.clear();
            skin.morphTargets[0].normals.clear();
            skin.prelit.clear();
            skin.vertices = 0;
        }
        ChunkMorphTarget& all = skin.morphTargets[0];
        all.positions.insert(all.positions.end(), mt.positions.begin(), mt.positions.end());
        all.normals.insert(all.normals.end(), mt.normals.begin(), mt.normals.end());
        skin.prelit.insert(skin.prelit.end(), g.prelit.begin(), g.prelit.end());
        for (ChunkTriangle t : g.triangles)
            skin.triangles.push_back({uint16_t(t.a + at), uint16_t(t.b + at), uint16_t(t.c + at), t.material});
        skin.vertices += g.vertices;
        spans.push_back({at, g.vertices, user.userValue});
    }
    if (how.skinned) {
        float radius = 0;
        const std::vector<float>& v = skin.morphTargets[0].positions;
        for (size_t i = 0; i < v.size(); i += 3)
            radius = std::max(radius, std::sqrt(v[i] * v[i] + v[i + 1] * v[i + 1] + v[i + 2] * v[i + 2]));
        skin.morphTargets[0].sphere[3] = radius;
        skin.plugins.push_back({0x10E, chunkSkinBody(spans)});
        ChunkAtomic a;
        a.frame    = 0;
        a.geometry = skin;
        c.atomics.push_back(a);
    }
    if (how.skinned || how.lod)
        c.plugins.push_back({0x108, ChunkWriter().u32(1).data()});
    ModlSpec s;
    s.name  = name;
    s.flags = how.flags;
    s.lods  = {{0.0f, ChunkWriter().clump(c).data()}};
    return modlFile(s);
}

// The rider's stubs: the head up, the hands and feet forward.
std::vector<QVec3> riderStubs()
{
    std::vector<QVec3> s(kQactorRiderParts, QVec3{0, 0, 0});
    s[2]  = {0, -22, 0};
    s[5]  = {0, 9, 0};
    s[8]  = {0, 9, 0};
    s[11] = {12, 4, 0};
    s[14] = {12, 4, 0};
    return s;
}

std::vector<QVec3> bikeStubs() { return std::vector<QVec3>(kQactorBikeParts, QVec3{0, 0, 0}); }

const std::vector<float> kRiderThick(kQactorRiderParts, 5.0f);
const std::vector<float> kBikeThick = {3, 2, 3, 2, 2, 0, 0, 2, 2, 3};  // the wheels discs

const uint32_t kShirts[9] = {0xC03020, 0x2050C0, 0x30A040, 0xE0B020, 0x802090, 0x20A0A0, 0xE06010, 0x606060, 0xF0F0F0};
const uint32_t kSkins[4]  = {0xF0C8A0, 0xC89070, 0x8C5A3C, 0x5A3C28};
}  // namespace

std::string gameRiderModel(int32_t rider, int32_t look)
{
    // the shirt by look, the trousers by rider, the skin by rider
    const uint32_t shirt = kShirts[look % 9], skin = kSkins[rider % 4], legs = 0x202840 + uint32_t(rider) * 0x080604;
    std::vector<uint32_t> colours = {legs,  shirt, skin,  shirt, shirt, skin, shirt, shirt,
                                     skin,  legs,  legs,  0x181818, legs, legs, 0x181818};
    char name[16];
    std::snprintf(name, sizeof name, "Rider%02d%d", int(rider), int(look) + 1);
    Build how;
    how.skinned = how.lit = true;
    how.flags   = 0x02;  // skinned
    return model(name, kQactorRiderPartNames, kRider, colours, riderStubs(), kRiderThick, how);
}

std::string gameBikeModel(int32_t bike)
{
    const uint32_t frame = kShirts[bike % 9] ^ (bike >= 48 ? 0xFFFFFF : uint32_t(bike / 4) * 0x101010);
    std::vector<uint32_t> colours = {frame,    0xC0C0C0, 0x909090, 0x303030, 0x303030,
                                     0x202020, 0x202020, 0x101010, 0x101010, 0x404040};
    char name[16];
    std::snprintf(name, sizeof name, "Bike%02d", int(bike));
    Build how;
    how.lod = how.lit = true;
    return model(name, kQactorBikePartNames, kBike, colours, bikeStubs(), kBikeThick, how);
}

// The shadows' geometry carries the light flag, which their definitions'
// not-lit flag takes off: a shadow stays dark whatever shines on it.
std::string gameRiderShadow()
{
    Build how;
    how.lit   = true;
    how.flags = 0x08;
    return model("Rider Shadow", kQactorRiderPartNames, kRider, std::vector<uint32_t>(kQactorRiderParts, 0x101010),
                 riderStubs(), kRiderThick, how);
}

std::string gameBikeShadow()
{
    Build how;
    how.lit   = true;
    how.flags = 0x08;
    return model("Bike Shadow", kQactorBikePartNames, kBike, std::vector<uint32_t>(kQactorBikeParts, 0x101010),
                 bikeStubs(), kBikeThick, how);
}

std::string gamePropModel(const char* name, float hx, float hy, float hz, uint32_t rgb)
{
    ChunkClump c;
    c.frames.push_back({{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, -1, 0, {}});
    const float lo[3] = {-hx, -2 * hy, -hz}, hi[3] = {hx, 0, hz};
    ChunkAtomic a;
    a.geometry = block(lo, hi, rgb);
    c.atomics.push_back(a);
    const std::string collision = ChunkWriter().clump(c).data();
    // the drawn clump lit, in levels of detail, with keyframes (a placed prop
    // is a copy of its definition's clump, animations and all); the rays meet
    // the plain one
    a.geometry = block(lo, hi, rgb, true);
    a.plugins  = {lodLevels(a.geometry)};
    c.atomics  = {a};
    ChunkAnimFrame keys;
    animate(keys, 1);
    c.frames[0].plugins = {{0x108, chunkAnimFrameBody(keys)}};
    c.plugins           = {{0x108, ChunkWriter().u32(1).data()}};
    ModlSpec s;
    s.name      = name;
    s.flags     = 0x80;  // with its collision clump, which the rider's rays meet
    s.lods      = {{0.0f, ChunkWriter().clump(c).data()}};
    s.collision = collision;
    return modlBody(s);
}
