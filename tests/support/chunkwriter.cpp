/*
 * Writes nested chunks into one growing string, with a stack of open chunks whose sizes are
 * patched in when they close. The primitive writers return the writer itself, so calls chain in
 * the order of the bytes, and the larger chunks are built from them: a clump holds a frame list
 * and atomics, an atomic holds a geometry, and a geometry holds a material list. Worlds,
 * animations, skins and detail levels are built by free functions with a writer of their own.
 * Every begin needs its end, and counts come from the arrays given unless the description
 * overrides them.
 */
#include "support/chunkwriter.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {
void putU32(std::string& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + i] = char(v >> (8 * i));
}
}  // namespace

ChunkWriter& ChunkWriter::begin(uint32_t type, uint32_t version)
{
    header(type, 0, version);
    // Remembers where the body starts, just past the 12-byte header whose size is still 0.
    open_.push_back(out_.size());
    return *this;
}

ChunkWriter& ChunkWriter::end()
{
    EXPECT_FALSE(open_.empty()) << "ChunkWriter::end without begin";
    if (open_.empty()) return *this;
    const size_t start = open_.back();
    open_.pop_back();
    // The size word lies 8 bytes before the body, after the type and ahead of the version. It
    // counts nested chunks with their headers but not this chunk's own header.
    putU32(out_, start - 8, uint32_t(out_.size() - start));
    return *this;
}

ChunkWriter& ChunkWriter::chunk(uint32_t type, const std::string& body, uint32_t version)
{
    header(type, uint32_t(body.size()), version);
    return bytes(body);
}

ChunkWriter& ChunkWriter::header(uint32_t type, uint32_t size, uint32_t version)
{
    return u32(type).u32(size).u32(version);
}

ChunkWriter& ChunkWriter::u32(uint32_t v)
{
    out_.append(4, '\0');
    putU32(out_, out_.size() - 4, v);
    return *this;
}

ChunkWriter& ChunkWriter::u16(uint16_t v)
{
    out_.push_back(char(v));
    out_.push_back(char(v >> 8));
    return *this;
}

ChunkWriter& ChunkWriter::f32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
}

ChunkWriter& ChunkWriter::bytes(const std::string& b)
{
    out_ += b;
    return *this;
}

std::string chunkStringBody(const std::string& s)
{
    std::string body = s;
    // Adds one to four zeros, so the string is terminated even when its length is already a
    // multiple of 4: "abc" takes 4 bytes, "abcd" takes 8 and an empty string 4.
    body.append(4 - s.size() % 4, '\0');
    return body;
}

ChunkWriter& ChunkWriter::extension(const std::vector<ChunkPlugin>& plugins)
{
    begin(3);
    for (const ChunkPlugin& p : plugins) chunk(p.id, p.body);
    return end();
}

ChunkWriter& ChunkWriter::frameList(const std::vector<ChunkFrame>& frames)
{
    begin(14).begin(1).u32(uint32_t(frames.size()));
    for (const ChunkFrame& f : frames) {
        for (float v : f.rows) f32(v);
        u32(uint32_t(f.parent)).u32(f.unused);
    }
    end();
    // The extensions follow the closed struct in frame order, one for each frame even when it has
    // no plugins, since their position is what ties them to a frame.
    for (const ChunkFrame& f : frames) extension(f.plugins);
    return end();
}

ChunkWriter& ChunkWriter::texture(const ChunkTexture& t)
{
    begin(6).begin(1).u32(t.flags).end();
    chunk(2, chunkStringBody(t.name)).chunk(2, chunkStringBody(t.mask));
    return extension().end();
}

ChunkWriter& ChunkWriter::material(const ChunkMaterial& m)
{
    begin(7).begin(1).u32(0);
    for (uint8_t c : m.rgba) out_.push_back(char(c));
    u32(0).u32(m.texture ? 1 : 0);
    for (float v : m.surface) f32(v);
    // a shorter struct as older writers made it
    out_.resize(out_.size() - (28 - m.structSize));
    end();
    if (m.texture) texture(*m.texture);
    return extension(m.plugins).end();
}

ChunkWriter& ChunkWriter::materialList(const ChunkMaterialList& l)
{
    begin(8).begin(1).u32(uint32_t(l.entries.size()));
    for (int32_t e : l.entries) u32(uint32_t(e));
    end();
    for (const ChunkMaterial& m : l.materials) material(m);
    return end();
}

ChunkWriter& ChunkWriter::meshSetBody(const ChunkMeshSet& m)
{
    // The total of indices over the meshes goes into the head, so it is summed before anything is
    // written.
    uint32_t total = 0;
    for (const ChunkMesh& mesh : m.meshes) total += uint32_t(mesh.indices.size());
    u32(m.flags).u32(uint32_t(m.meshes.size())).u32(total);
    for (const ChunkMesh& mesh : m.meshes) {
        u32(uint32_t(mesh.indices.size())).u32(mesh.materialIndex);
        for (uint32_t i : mesh.indices) u32(i);
    }
    return *this;
}

ChunkWriter& ChunkWriter::geometry(const ChunkGeometry& g)
{
    begin(15).begin(1);
    u32(g.format).u32(uint32_t(g.triangles.size())).u32(uint32_t(g.vertices)).u32(uint32_t(g.morphTargets.size()));
    for (float v : g.surface) f32(v);
    // With no vertices the colours, coordinates and triangles are all left out, though the
    // triangle count above is still written.
    if (g.vertices) {
        for (uint8_t b : g.prelit) out_.push_back(char(b));
        for (float v : g.uv) f32(v);
        for (const ChunkTriangle& t : g.triangles)
            u32(uint32_t(t.a) << 16 | t.b).u32(uint32_t(t.c) << 16 | uint16_t(t.material));
    }
    for (const ChunkMorphTarget& mt : g.morphTargets) {
        for (float v : mt.sphere) f32(v);
        u32(mt.positions.empty() ? 0 : 1).u32(mt.normals.empty() ? 0 : 1);
        for (float v : mt.positions) f32(v);
        for (float v : mt.normals) f32(v);
    }
    end();
    materialList(g.materials);
    std::vector<ChunkPlugin> plugins;
    // The mesh set is built in a writer of its own because chunk() needs the finished body to know
    // its size; its text is copied before that temporary goes away.
    if (g.mesh) plugins.push_back({0x50E, ChunkWriter().meshSetBody(*g.mesh).data()});
    plugins.insert(plugins.end(), g.plugins.begin(), g.plugins.end());
    return extension(plugins).end();
}

ChunkWriter& ChunkWriter::atomic(const ChunkAtomic& a)
{
    begin(20).begin(1).u32(a.frame).u32(a.flags).u32(a.unused).end();
    geometry(a.geometry);
    return extension(a.plugins).end();
}

ChunkWriter& ChunkWriter::clump(const ChunkClump& c)
{
    begin(16).begin(1).u32(c.count ? *c.count : uint32_t(c.atomics.size())).end();
    frameList(c.frames);
    for (const ChunkAtomic& a : c.atomics) atomic(a);
    return extension(c.plugins).end();
}

namespace {
// Sums the tree into t in the order polygons, vertices, planes, sectors, collision bytes. Planes
// add only to their own count and pass the rest down.
void worldTotals(const ChunkWorldNode& n, std::vector<uint32_t>& t)
{
    if (!n.atomic) {
        t[2]++;
        for (const ChunkWorldNode& c : n.children) worldTotals(c, t);
        return;
    }
    t[0] += uint32_t(n.sector.polygons.size() / 4);
    t[1] += uint32_t(n.sector.vertices.size() / 3);
    t[3]++;
    // Each sector's collision size is rounded up to a multiple of 4 before adding: 10 counts as
    // 12.
    t[4] += (n.sector.collisionSize + 3) & ~3u;
}

// Writes a subtree depth first, each plane's children nested inside its chunk after its struct. A
// plane must have two children, as both are read for the flags telling whether each side is an
// atomic sector.
void worldNode(ChunkWriter& w, const ChunkWorldNode& n)
{
    if (!n.atomic) {
        w.begin(10).begin(1).u32(uint32_t(n.axis)).f32(n.value);
        w.u32(n.children[0].atomic ? 1 : 0).u32(n.children[1].atomic ? 1 : 0).f32(n.left).f32(n.right).end();
        for (const ChunkWorldNode& c : n.children) worldNode(w, c);
        w.end();
        return;
    }
    const ChunkSector& s = n.sector;
    w.begin(9).begin(1).u32(s.materialBase).u32(uint32_t(s.polygons.size() / 4)).u32(uint32_t(s.vertices.size() / 3));
    for (float v : s.inf) w.f32(v);
    for (float v : s.sup) w.f32(v);
    w.u32(s.collision ? 1 : 0).u32(0);
    for (float v : s.vertices) w.f32(v);
    // The arrays go out as given, with no check against the world's flags; normals come directly
    // before the prelit colours.
    std::string raw(s.normals.begin(), s.normals.end());
    raw.append(s.prelit.begin(), s.prelit.end());
    w.bytes(raw);
    for (float v : s.uv) w.f32(v);
    w.bytes(std::string(s.polygons.begin(), s.polygons.end()));
    if (s.collision) w.bytes(*s.collision);
    w.end();
    std::vector<ChunkPlugin> plugins;
    if (s.mesh) plugins.push_back({0x50E, ChunkWriter().meshSetBody(*s.mesh).data()});
    plugins.insert(plugins.end(), s.plugins.begin(), s.plugins.end());
    w.extension(plugins).end();
}
}  // namespace

std::string chunkWorld(const ChunkWorld& world)
{
    // The totals stand in the world's struct ahead of the tree they describe, so the tree is
    // walked once for them before it is written.
    std::vector<uint32_t> totals(5, 0);
    worldTotals(world.root, totals);
    if (world.totals) totals = *world.totals;
    ChunkWriter w;
    w.begin(11).begin(1).u32(world.root.atomic ? 1 : 0);
    for (float v : world.origin) w.f32(v);
    for (float v : world.surface) w.f32(v);
    for (uint32_t t : totals) w.u32(t);
    w.u32(world.flags).end();
    w.materialList(world.materials);
    worldNode(w, world.root);
    return w.extension(world.plugins).end().data();
}

std::string chunkAnimFrameBody(const ChunkAnimFrame& f)
{
    ChunkWriter w;
    w.u32(uint32_t(f.userValue)).u32(f.hasData ? 1 : 0);
    // Without data the body ends after two words, and any priority or sequences in the description
    // are ignored.
    if (!f.hasData) return w.data();
    w.u32(uint32_t(f.priority)).u32(uint32_t(f.translations.size())).u32(uint32_t(f.rotations.size()));
    for (const auto* list : {&f.translations, &f.rotations}) {
        for (const ChunkAnimSequence& q : *list) {
            // The default length counts the closing zero, so "ab" is stored as 3. An override
            // changes just this number; the name and its zero are written in full either way.
            w.u32(uint32_t(q.nameLength ? *q.nameLength : int32_t(q.name.size() + 1)));
            w.bytes(q.name).bytes(std::string(1, '\0'));
            // The key count is in whole keys: 12 floats make 4 translation keys of three floats or
            // 3 rotation keys of four.
            w.u32(uint32_t(q.type)).u32(uint32_t(q.keys.size() / (q.type == 1 ? 3 : 4))).u32(uint32_t(q.interps.size()));
            for (float k : q.keys) w.f32(k);
            for (const ChunkAnimInterp& i : q.interps) w.u32(uint32_t(i.start)).u32(uint32_t(i.end)).f32(i.duration);
        }
    }
    return w.data();
}

std::string chunkSkinBody(const std::vector<ChunkSkinSpan>& spans, bool terminated)
{
    ChunkWriter w;
    for (const ChunkSkinSpan& s : spans) w.u32(uint32_t(s.first)).u32(uint32_t(s.count)).u32(uint32_t(s.bone));
    if (terminated) w.u32(0).u32(0).u32(0);
    return w.data();
}

std::string chunkLodBody(const ChunkLod& l)
{
    ChunkWriter w;
    // Three zero words, two floats, the current level and ten level words make up the 64 bytes: 12
    // + 8 + 4 + 40.
    w.begin(1, l.structVersion).u32(0).u32(0).u32(0).f32(l.range).f32(l.factor).u32(uint32_t(l.current));
    for (uint32_t f : l.levels) w.u32(f);
    w.end();
    for (const ChunkGeometry& g : l.geometries) w.geometry(g);
    return w.data();
}
