#pragma once
// Builds chunk streams byte by byte: 12-byte headers {type, body size, version},
// nested chunks sized when they are closed; and the graphics library's own
// chunks (frame lists, textures, materials, material lists, geometry, mesh
// sets, extensions) in exactly the bytes the library writes, so a read of
// them written back can be compared byte for byte; and clumps and atomics,
// which the library only reads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One plugin chunk inside an extension chunk.
struct ChunkPlugin {
    uint32_t    id;
    std::string body;
};

// A frame-list record: right, up, at, pos rows, the parent index and the
// word after it (not read), then the frame's extension.
struct ChunkFrame {
    float                    rows[12];
    int32_t                  parent;
    uint32_t                 unused = 0;
    std::vector<ChunkPlugin> plugins;
};

struct ChunkTexture {
    std::string name, mask;
    uint32_t    flags = 0x10000;  // filter mode, addressing << 8, 0x10000 without automatic mip-maps
};

struct ChunkMaterial {
    uint8_t                     rgba[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    float                       surface[3] = {1.0f, 1.0f, 1.0f};
    std::optional<ChunkTexture> texture;
    uint32_t                    structSize = 28;  // 16 leaves out the surface properties
    std::vector<ChunkPlugin>    plugins;
};

// Entries -1 (a material follows, in order) or the index of an earlier entry.
struct ChunkMaterialList {
    std::vector<int32_t>       entries;
    std::vector<ChunkMaterial> materials;
};

struct ChunkMesh {
    uint32_t              materialIndex;
    std::vector<uint32_t> indices;
};

struct ChunkMeshSet {
    uint32_t               flags = 0;
    std::vector<ChunkMesh> meshes;
};

struct ChunkTriangle {
    uint16_t a, b, c;
    int16_t  material;
};

// Empty position or normal arrays are announced as absent.
struct ChunkMorphTarget {
    float              sphere[4] = {};
    std::vector<float> positions, normals;
};

struct ChunkGeometry {
    uint32_t                      format = 0;
    int32_t                       vertices = 0;
    float                         surface[3] = {1.0f, 1.0f, 1.0f};
    std::vector<uint8_t>          prelit;  // 4 bytes a vertex with format 0x08
    std::vector<float>            uv;      // 2 floats a vertex with format 0x04
    std::vector<ChunkTriangle>    triangles;
    std::vector<ChunkMorphTarget> morphTargets;
    ChunkMaterialList             materials;
    std::optional<ChunkMeshSet>   mesh;     // the 0x50E plugin chunk
    std::vector<ChunkPlugin>      plugins;  // after the mesh set
};

// An atomic chunk (20): its frame's index in the clump's frame list, its flags
// byte, the word after them (not read), its geometry and its extension.
struct ChunkAtomic {
    uint32_t                 frame = 0;
    uint32_t                 flags = 0x05;
    uint32_t                 unused = 0;
    ChunkGeometry            geometry;
    std::vector<ChunkPlugin> plugins;
};

// A clump chunk (16); the count written is the atomics' unless given.
struct ChunkClump {
    std::vector<ChunkFrame>  frames;
    std::vector<ChunkAtomic> atomics;
    std::optional<uint32_t>  count;
    std::vector<ChunkPlugin> plugins;
};

class ChunkWriter {
public:
    // Opens a chunk; its size is filled in by end().
    ChunkWriter& begin(uint32_t type, uint32_t version = 0x303);
    ChunkWriter& end();
    // A whole chunk with a given body, and a header whose size may lie.
    ChunkWriter& chunk(uint32_t type, const std::string& body, uint32_t version = 0x303);
    ChunkWriter& header(uint32_t type, uint32_t size, uint32_t version = 0x303);

    ChunkWriter& u32(uint32_t v);
    ChunkWriter& u16(uint16_t v);
    ChunkWriter& f32(float v);
    ChunkWriter& bytes(const std::string& b);

    // The library's chunks: each writes the whole chunk, header included.
    ChunkWriter& extension(const std::vector<ChunkPlugin>& plugins = {});
    ChunkWriter& frameList(const std::vector<ChunkFrame>& frames);
    ChunkWriter& texture(const ChunkTexture& t);
    ChunkWriter& material(const ChunkMaterial& m);
    ChunkWriter& materialList(const ChunkMaterialList& l);
    ChunkWriter& geometry(const ChunkGeometry& g);
    ChunkWriter& atomic(const ChunkAtomic& a);
    ChunkWriter& clump(const ChunkClump& c);
    // A mesh set's body (the plugin chunk's, without its header).
    ChunkWriter& meshSetBody(const ChunkMeshSet& m);

    const std::string& data() const { return out_; }

private:
    std::string         out_;
    std::vector<size_t> open_;
};

// A string chunk body as written: characters, then zeros to the next multiple of 4.
std::string chunkStringBody(const std::string& s);

// An atomic sector chunk (9): arrays as the world's flags announce them, the
// collision tree as its 384 stream bytes with the size it counts for in the
// world's totals, and the sector's extension (mesh set first).
struct ChunkSector {
    uint32_t                    materialBase = 0;
    float                       inf[3] = {}, sup[3] = {};
    std::vector<float>          vertices;  // 3 floats a vertex
    std::vector<uint8_t>        normals, prelit;
    std::vector<float>          uv;
    std::vector<uint8_t>        polygons;  // material, then three vertices
    std::optional<std::string>  collision;
    uint32_t                    collisionSize = 0;
    std::optional<ChunkMeshSet> mesh;
    std::vector<ChunkPlugin>    plugins;
};

// A plane sector (10) over two subtrees, or an atomic sector.
struct ChunkWorldNode {
    bool                        atomic = true;
    ChunkSector                 sector;
    int32_t                     axis = 0;
    float                       value = 0, left = 0, right = 0;
    std::vector<ChunkWorldNode> children;  // two for a plane
};

// A world chunk (11); the struct's totals are the tree's unless given.
struct ChunkWorld {
    float                                  origin[3] = {};  // as stored: the origin negated
    float                                  surface[3] = {};
    uint32_t                               flags = 0x40000000;
    ChunkMaterialList                      materials;
    ChunkWorldNode                         root;
    std::optional<std::vector<uint32_t>>   totals;  // polygons, vertices, planes, sectors, collision
    std::vector<ChunkPlugin>               plugins;
};

std::string chunkWorld(const ChunkWorld& w);
// A keyframe sequence of a frame's animation chunk (0x108); the stored name
// length is the name's with its zero unless given.
struct ChunkAnimInterp {
    int32_t start, end;
    float   duration;
};
struct ChunkAnimSequence {
    std::string                  name;
    int32_t                      type = 2;   // 1 translation (3 floats a key), 2 rotation (4)
    std::vector<float>           keys;
    std::vector<ChunkAnimInterp> interps;
    std::optional<int32_t>       nameLength;
};
// The animation chunk body: the user value, then, with sequences or a
// priority, the priority, the counts and the sequences.
struct ChunkAnimFrame {
    int32_t                        userValue = -1;
    bool                           hasData   = false;
    int32_t                        priority  = 0;
    std::vector<ChunkAnimSequence> translations, rotations;
};
std::string chunkAnimFrameBody(const ChunkAnimFrame& f);

// The skin chunk body (0x10E): {first vertex, count, bone id} records, then
// the terminator record {0, 0, 0} unless left out.
struct ChunkSkinSpan {
    int32_t first, count, bone;
};
std::string chunkSkinBody(const std::vector<ChunkSkinSpan>& spans, bool terminated = true);

// The level-of-detail chunk body (0x112): the struct chunk with its 64-byte
// record, then the geometry chunks given.
struct ChunkLod {
    float                      range = -1.0f, factor = -1.0f;
    int32_t                    current = -1;
    uint32_t                   levels[10] = {};
    uint32_t                   structVersion = 0x303;
    std::vector<ChunkGeometry> geometries;
};
std::string chunkLodBody(const ChunkLod& l);
