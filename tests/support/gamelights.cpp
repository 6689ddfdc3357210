#include "support/gamelights.h"

#include "Qge/QgeMods/qstring.h"
#include "support/chunkwriter.h"
#include "support/modlwriter.h"
#include "support/pngwriter.h"
#include "support/scenewriter.h"

namespace {
// A quad of the given half size (model units) across x and y, pre-lit in one
// colour.
ChunkGeometry card(float half, uint32_t rgb)
{
    ChunkGeometry g;
    g.format   = 0x08 | 0x04;
    g.vertices = 4;
    for (int i = 0; i < 4; i++)
        g.prelit.insert(g.prelit.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 0xFF});
    g.uv        = {0, 0, 1, 0, 1, 1, 0, 1};
    g.triangles = {{0, 1, 2, 0}, {0, 2, 3, 0}};
    ChunkMorphTarget mt;
    mt.sphere[3]  = half * 1.5f;
    mt.positions  = {-half, half, 0, half, half, 0, half, -half, 0, -half, -half, 0};
    g.morphTargets = {mt};
    g.materials.entries   = {-1};
    g.materials.materials = {ChunkMaterial{}};
    return g;
}

std::string clumpOf(const ChunkGeometry& g)
{
    ChunkClump c;
    c.frames.push_back({{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, -1, 0, {}});
    ChunkAtomic a;
    a.geometry = g;
    c.atomics.push_back(a);
    return ChunkWriter().clump(c).data();
}
}  // namespace

// The lamp: a glow texture of half alpha (the alpha is what turns blending
// on; the card's one-plus-one blending then adds the whole colour).
std::string gameLightModel()
{
    PngPixels glow;
    glow.width     = 2;
    glow.height    = 2;
    glow.colorType = 6;
    for (int i = 0; i < 4; i++)
        glow.samples.insert(glow.samples.end(), {0xFF, 0xE0, 0x80, 0x80});
    ModlSpec s;
    s.name      = kGameLightProp;
    s.flags     = 0x40;  // a glow: nothing rides into it
    s.materials = {modlMaterialImage("LampGlow", "TPNG", pngFile(glow))};
    s.lods      = {{0.0f, modlClump({{0x1234u, -1}}, "LampGlow", 0.4f)}};
    return modlBody(s);
}

std::string gameLightPoints(bool sky)
{
    // a warm one from above and a grey one from the side (a grey light's
    // colour is added once for all three channels)
    const uint8_t colours[2][4] = {{0x60, 0x50, 0x40, 0xFF}, {0x30, 0x30, 0x30, 0xFF}};
    const Vec3W   from[2] = {{0, -20, 5}, {-5, -2, -20}}, to[2] = {{3, 0, 0}, {0, 0, 0}};
    std::string   spot;
    for (uint32_t n = 1; n <= 2; n++)
        spot += scptChunk(qstrHash("SpotLight"), n, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, from[n - 1],
                          std::string(reinterpret_cast<const char*>(colours[n - 1]), 4)) +
                scptChunk(qstrHash("SpotLightT"), n, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, to[n - 1]);

    // the sun: flat, 40 units up, so that no camera pitched less than
    // about 60 degrees up sees it
    ChunkGeometry g = card(4.0f, 0xFFFFFF);
    for (size_t v = 0; v < g.morphTargets[0].positions.size(); v += 3) {
        float* p = &g.morphTargets[0].positions[v];
        p[2]     = p[1];
        p[1]     = 40.0f;  // the models' y is the engine's, negated: up
    }
    g.morphTargets[0].sphere[1] = 40.0f;
    ModlSpec s;
    s.name  = "Sky";
    s.flags = 0x01 | 0x10;  // drawn round the camera, in immediate mode
    s.lods  = {{0.0f, clumpOf(g)}};
    return sky ? spot + sdpaChunk(modlBody(s)) : spot;
}
