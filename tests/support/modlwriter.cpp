/*
 * Assembles model files for tests from nested chunks. A material image goes into a MATI chunk, a
 * clump stream into a level or the collision, and those into the MODL body in the order header,
 * materials, levels, collision. Images and clump streams are padded with zeros to four bytes,
 * while materials are appended as they come and so must be whole chunks already.
 */
#include "support/modlwriter.h"

#include "support/bmpwriter.h"
#include "support/chunkwriter.h"
#include "support/iffwriter.h"

std::string modlBody(const ModlSpec& spec)
{
    IffWriter w;
    IffWriter def;
    std::string name = spec.name;
    // The field is 16 bytes wide: longer names are cut, and one of exactly 16 has no closing zero.
    name.resize(16, '\0');
    def.u32(spec.flags).bytes(name).u32(spec.entryKey).bytes(std::string(16, '\0'));
    def.u32(spec.entryCount ? *spec.entryCount : uint32_t(spec.entries.size()));
    for (const ModlEntry& e : spec.entries) {
        std::string n = e.name;
        n.resize(16, '\0');
        def.bytes(n).u32(e.key);
    }
    w.chunk("MDEF", def.data());
    for (const std::string& m : spec.materials)
        w.bytes(m);
    for (const ModlLod& l : spec.lods) {
        w.begin("MLOD");
        if (l.distance)
            w.chunk("MLDF", IffWriter().u32(0).f32(*l.distance).data());
        std::string body = l.clump;
        // Rounds up to a multiple of four: 5 bytes become 8, while 8 stay 8.
        body.resize((body.size() + 3) & ~size_t(3), '\0');
        w.chunk("MDFF", body);
        w.end();
    }
    if (spec.collision) {
        std::string body = *spec.collision;
        body.resize((body.size() + 3) & ~size_t(3), '\0');
        w.begin("MCOL").chunk("MDFF", body).end();
    }
    return w.data();
}

std::string modlFile(const ModlSpec& spec) { return IffWriter().chunk("MODL", modlBody(spec)).data(); }

std::string modlMaterial(const std::string& texture, int width, int height, const std::vector<uint32_t>& texels,
                         uint32_t colour)
{
    BmpSpec s;
    s.width = width;
    s.height = height;
    s.bitCount = 24;
    s.data = bmpRows(width, height, 24, [&](int x, int y) { return texels[size_t(y * width + x)]; });
    return modlMaterialImage(texture, "TBMP", bmpFile(s), colour);
}

std::string modlMaterialImage(const std::string& texture, const char* chunk, const std::string& image,
                              uint32_t colour)
{
    std::string body = image;
    body.resize((body.size() + 3) & ~size_t(3), '\0');
    std::string n = texture;
    // Adding 4 instead of 3 leaves at least one closing zero: a name of 3 letters takes 4 bytes,
    // one of 4 takes 8.
    n.resize((n.size() + 4) & ~size_t(3), '\0');
    IffWriter def;
    def.u32(72).u32(0).u32(0).u32(0).bytes(std::string(40, '\0')).u32(colour).u32(0).u32(0).u32(0).bytes(n);
    return IffWriter().begin("MATI").chunk("MADF", def.data()).chunk(chunk, body).end().data();
}

std::string modlClump(const std::vector<ModlPart>& parts, const std::string& texture, float half, int atomics)
{
    ChunkClump c;
    for (const ModlPart& p : parts) {
        ChunkFrame f{{1, 0, 0, 0, 1, 0, 0, 0, 1, p.x, p.y, p.z}, p.parent, 0, {}};
        ChunkAnimFrame user;
        user.userValue = int32_t(p.hash);
        f.plugins.push_back({0x108, chunkAnimFrameBody(user)});
        c.frames.push_back(f);
    }
    ChunkGeometry g;
    // 0x08 announces the pre-lit colours and 0x04 the texture coordinates, so the second is set
    // only when uv is filled below.
    g.format   = 0x08 | (texture.empty() ? 0 : 0x04);
    g.vertices = 4;
    g.prelit.assign(16, 0xFF);
    if (!texture.empty())
        g.uv = {0, 0, 1, 0, 1, 1, 0, 1};
    g.triangles = {{0, 1, 2, 0}, {0, 2, 3, 0}};
    ChunkMorphTarget mt;
    // The corners lie about 1.414 times half from the centre, so 1.5 encloses them.
    mt.sphere[3]  = half * 1.5f;
    mt.positions  = {-half, half, 0, half, half, 0, half, -half, 0, -half, -half, 0};
    g.morphTargets = {mt};
    ChunkMaterial m;
    if (!texture.empty())
        m.texture = ChunkTexture{texture, ""};
    g.materials.entries   = {-1};
    g.materials.materials = {m};
    for (int i = 0; i < atomics; i++) {
        ChunkAtomic a;
        // Frame 0 carries each atomic, so parts must not be empty unless atomics is 0.
        a.frame    = 0;
        a.geometry = g;
        c.atomics.push_back(a);
    }
    return ChunkWriter().clump(c).data();
}
