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
// pre-lit in one colour.
ChunkGeometry block(const float* lo, const float* hi, uint32_t rgb)
{
    ChunkGeometry g;
    g.format   = 0x08;
    g.vertices = 8;
    ChunkMorphTarget mt;
    float radius = 0;
    for (int i = 0; i < 8; i++) {
        const float x = i & 1 ? hi[0] : lo[0], y = i & 2 ? hi[1] : lo[1], z = i & 4 ? hi[2] : lo[2];
        mt.positions.insert(mt.positions.end(), {mx(x), my(y), my(z)});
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
ChunkGeometry bone(QVec3 end, float thick, uint32_t rgb)
{
    if (thick == 0.0f) {
        const float lo[3] = {-25, -25, -2}, hi[3] = {25, 25, 2};
        return block(lo, hi, rgb);
    }
    const float lo[3] = {std::min(0.0f, end.x) - thick, std::min(0.0f, end.y) - thick, std::min(0.0f, end.z) - thick};
    const float hi[3] = {std::max(0.0f, end.x) + thick, std::max(0.0f, end.y) + thick, std::max(0.0f, end.z) + thick};
    return block(lo, hi, rgb);
}

std::string model(const char* name, const char* const* names, const Part& p, const std::vector<uint32_t>& colours,
                  const std::vector<QVec3>& stubs, const std::vector<float>& thick)
{
    ChunkClump c;
    for (int i = 0; i < p.count; i++) {
        const QVec3& o = p.offsets[i];
        ChunkFrame   f{{1, 0, 0, 0, 1, 0, 0, 0, 1, mx(o.x), my(o.y), my(o.z)}, p.parents[i], 0, {}};
        ChunkAnimFrame user;
        user.userValue = int32_t(qstrHash(names[i]));
        f.plugins.push_back({0x108, chunkAnimFrameBody(user)});
        c.frames.push_back(f);
        ChunkAtomic a;
        a.frame    = uint32_t(i);
        a.geometry = bone(boneEnd(p, i, stubs[size_t(i)]), thick[size_t(i)], colours[size_t(i)]);
        c.atomics.push_back(a);
    }
    ModlSpec s;
    s.name = name;
    s.lods = {{0.0f, ChunkWriter().clump(c).data()}};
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
    return model(name, kQactorRiderPartNames, kRider, colours, riderStubs(), kRiderThick);
}

std::string gameBikeModel(int32_t bike)
{
    const uint32_t frame = kShirts[bike % 9] ^ (bike >= 48 ? 0xFFFFFF : uint32_t(bike / 4) * 0x101010);
    std::vector<uint32_t> colours = {frame,    0xC0C0C0, 0x909090, 0x303030, 0x303030,
                                     0x202020, 0x202020, 0x101010, 0x101010, 0x404040};
    char name[16];
    std::snprintf(name, sizeof name, "Bike%02d", int(bike));
    return model(name, kQactorBikePartNames, kBike, colours, bikeStubs(), kBikeThick);
}

std::string gameRiderShadow()
{
    return model("Rider Shadow", kQactorRiderPartNames, kRider, std::vector<uint32_t>(kQactorRiderParts, 0x101010),
                 riderStubs(), kRiderThick);
}

std::string gameBikeShadow()
{
    return model("Bike Shadow", kQactorBikePartNames, kBike, std::vector<uint32_t>(kQactorBikeParts, 0x101010),
                 bikeStubs(), kBikeThick);
}

std::string gamePropModel(const char* name, float hx, float hy, float hz, uint32_t rgb)
{
    ChunkClump c;
    c.frames.push_back({{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, -1, 0, {}});
    const float lo[3] = {-hx, -2 * hy, -hz}, hi[3] = {hx, 0, hz};
    ChunkAtomic a;
    a.geometry = block(lo, hi, rgb);
    c.atomics.push_back(a);
    const std::string clump = ChunkWriter().clump(c).data();
    ModlSpec          s;
    s.name      = name;
    s.flags     = 0x80;  // with its collision clump, which the rider's rays meet
    s.lods      = {{0.0f, clump}};
    s.collision = clump;
    return modlBody(s);
}
