/*
 * Cuts a course given as one sector and a face list into a tree of planes and small sectors, then
 * reads such streams back to measure them or place a point. The splitter divides the triangles by
 * centroid, and each leaf gets its own vertex numbering, byte-sized polygons, mesh set and, where
 * the form allows, a collision tree. Visibility rows can be added only once the whole tree stands,
 * because a row has a bit for every sector. Writer and reader both count sectors depth first, left
 * child first, so the sector numbers the queries return match the bit numbers in the rows.
 */
#include "support/gameworlds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {
constexpr float    kCourseHalf  = 330.0f;  // the courses' world cube (support/gamelevels.cpp)
constexpr float    kCourseScale = 100.0f;
constexpr size_t   kLeafTris    = 8;
constexpr int      kMaxDepth    = 14;
constexpr int      kTpDepthLimit = 60;  // the walks' stack of 64 pending subtrees
constexpr uint32_t kPvsChunk    = 0x106;
constexpr uint32_t kPvsLevels   = 1;
// Nodes take three bytes each, so the numbers run from 0 to 127; the root is 1 and slot 0 stays
// zero.
constexpr int      kTreeNodes   = 384 / 3 - 1;  // the stream form's last node
// The count has the low five bits of the node's first byte, under the axis in bits 5 and 6 and the
// inner mark 0x80.
constexpr size_t   kNodeTris    = 31;           // an inner node lists at most these
constexpr size_t   kTreeLeafTris = 6;

// Where each plane splits: x and z alternate, y once at the third level and
// again far down, as a tool splitting the longest side of a flat course would.
int axisAt(int depth) { return depth == 2 || depth == 7 ? 1 : (depth % 2 == 0 ? 0 : 2); }

struct Box {
    float inf[3], sup[3];
};

struct Source {
    const ChunkSector& s;
    float v(uint32_t i, int a) const { return s.vertices[3 * i + size_t(a)]; }
};

struct Tri {
    uint8_t  material;
    uint32_t v[3];
};

float centroid(const Source& src, const Tri& t, int a) { return (src.v(t.v[0], a) + src.v(t.v[1], a) + src.v(t.v[2], a)) / 3; }
// Triangles go to a side by centroid but may stick out past the plane; the lowest and highest
// corners measure how far.
float lowest(const Source& src, const Tri& t, int a) { return std::min({src.v(t.v[0], a), src.v(t.v[1], a), src.v(t.v[2], a)}); }
float highest(const Source& src, const Tri& t, int a) { return std::max({src.v(t.v[0], a), src.v(t.v[1], a), src.v(t.v[2], a)}); }

// Counts distinct vertex numbers, not positions: two vertices at the same place count twice, as
// they also do in a leaf.
size_t vertexCount(const std::vector<Tri>& tris)
{
    std::vector<uint32_t> used;
    for (const Tri& t : tris) used.insert(used.end(), t.v, t.v + 3);
    std::sort(used.begin(), used.end());
    return size_t(std::unique(used.begin(), used.end()) - used.begin());
}

// A split value on the axis that leaves triangles on both sides: the median
// centroid, or just above the lowest when that many share it. False: none.
bool splitValue(const Source& src, const std::vector<Tri>& tris, int a, float* value)
{
    std::vector<float> c;
    for (const Tri& t : tris) c.push_back(centroid(src, t, a));
    std::sort(c.begin(), c.end());
    if (c.empty() || c.front() == c.back()) return false;
    // Triangles strictly below the value go left, so a median above the lowest centroid leaves
    // something on both sides. Centroids 0, 0, 0, 5 have the median 0, which would leave the left
    // empty; the value becomes (0 + 5) / 2 = 2.5 and they part three to one.
    float v = c[c.size() / 2];
    if (v == c.front()) {
        const float next = *std::upper_bound(c.begin(), c.end(), c.front());
        v                = (c.front() + next) / 2;
    }
    *value = v;
    return true;
}

// The sector's collision tree over its triangles (local vertex numbers),
// which it reorders so that every node's own are consecutive. False when
// the tree's form cannot hold them (the sector then goes without one).
struct TreeBuild {
    const std::vector<float>& vertices;  // the sector's, 3 a vertex
    std::vector<Tri>          ordered;
    std::string               nodes = std::string(384, '\0');
    int                       largest = 1;
    float v(uint32_t i, int a) const { return vertices[3 * i + size_t(a)]; }

    // Fills node e, as an inner node if there are enough triangles and room for its children,
    // otherwise as a leaf. The start index is written before anything is appended, so it names the
    // first of the node's own triangles.
    bool node(int e, const std::vector<Tri>& tris)
    {
        largest = std::max(largest, e);
        uint8_t* b = reinterpret_cast<uint8_t*>(&nodes[3 * size_t(e)]);
        // The start index is one byte. Once 256 triangles are placed, only empty nodes can still
        // follow.
        if (ordered.size() > 255) return tris.empty();
        b[2] = uint8_t(ordered.size());
        if (tris.size() > kTreeLeafTris && 2 * e + 1 <= kTreeNodes && inner(e, b, tris)) return true;
        // A leaf's count must stay below 0x80, the bit that marks an inner node.
        if (tris.size() > 127) return false;
        b[0] = uint8_t(tris.size());
        ordered.insert(ordered.end(), tris.begin(), tris.end());
        return true;
    }
    bool inner(int e, uint8_t* b, const std::vector<Tri>& tris)
    {
        float lo[3], hi[3];
        for (int a = 0; a < 3; a++) {
            lo[a] = hi[a] = v(tris[0].v[0], a);
            for (const Tri& t : tris)
                for (uint32_t i : t.v) lo[a] = std::min(lo[a], v(i, a)), hi[a] = std::max(hi[a], v(i, a));
        }
        int a = 0;
        for (int k = 1; k < 3; k++)
            if (hi[k] - lo[k] > hi[a] - lo[a]) a = k;
        // the split is a vertex's coordinate: the median of the corners
        std::vector<std::pair<float, uint32_t>> corners;
        for (const Tri& t : tris)
            for (uint32_t i : t.v) corners.push_back({v(i, a), i});
        std::sort(corners.begin(), corners.end());
        const auto [s, vertex] = corners[corners.size() / 2];
        std::vector<Tri> here, below, above;
        // Only triangles wholly on one side go down to a child; one that touches or crosses the
        // plane stays here. With s = 4, a triangle spanning 1 to 3 goes below, 5 to 9 above, and 2
        // to 4 stays.
        for (const Tri& t : tris) {
            float mn = v(t.v[0], a), mx = mn;
            for (uint32_t i : t.v) mn = std::min(mn, v(i, a)), mx = std::max(mx, v(i, a));
            (mx < s ? below : mn > s ? above : here).push_back(t);
        }
        // Nothing has been written or appended yet, so the caller can still make this node a leaf.
        if (here.size() > kNodeTris || here.size() == tris.size()) return false;
        b[0] = uint8_t(0x80 | (a << 5) | here.size());
        b[1] = uint8_t(vertex);
        ordered.insert(ordered.end(), here.begin(), here.end());
        // The children of e are 2e and 2e + 1, so no links are stored. The below side must be
        // finished first, since both append to the same list.
        return node(2 * e, below) && node(2 * e + 1, above);
    }
};

struct Splitter {
    const Source& src;
    int           depthReached = 0;

    // Makes a sector of the triangles, copying just the vertices they use. The box starts as the
    // whole cell and grows where a triangle reaches over its edge.
    ChunkWorldNode leaf(const std::vector<Tri>& tris, const Box& region)
    {
        ChunkWorldNode n;
        ChunkSector&   s = n.sector;
        std::copy(region.inf, region.inf + 3, s.inf);
        std::copy(region.sup, region.sup + 3, s.sup);
        uint8_t base = 0xFF;
        // Polygons store materials relative to the sector's lowest: materials 5 and 7 become 0 and
        // 2 over a base of 5.
        for (const Tri& t : tris) base = std::min(base, t.material);
        s.materialBase = tris.empty() ? 0 : base;
        std::map<uint32_t, uint32_t> local;
        std::vector<Tri>             own;
        for (const Tri& t : tris) {
            Tri o{uint8_t(t.material - s.materialBase), {}};
            for (int k = 0; k < 3; k++) {
                const uint32_t from = t.v[k];
                // A vertex gets the next local number at its first use, and its attributes are
                // appended in that same order, which keeps all the arrays in step.
                auto [at, added]    = local.insert({from, uint32_t(local.size())});
                if (added) {
                    for (int a = 0; a < 3; a++) {
                        const float c = src.v(from, a);
                        s.vertices.push_back(c);
                        s.inf[a] = std::min(s.inf[a], c);
                        s.sup[a] = std::max(s.sup[a], c);
                    }
                    if (!src.s.normals.empty())
                        s.normals.insert(s.normals.end(), &src.s.normals[4 * from], &src.s.normals[4 * from] + 4);
                    if (!src.s.prelit.empty())
                        s.prelit.insert(s.prelit.end(), &src.s.prelit[4 * from], &src.s.prelit[4 * from] + 4);
                    if (!src.s.uv.empty()) s.uv.insert(s.uv.end(), &src.s.uv[2 * from], &src.s.uv[2 * from] + 2);
                }
                o.v[k] = at->second;
            }
            own.push_back(o);
        }
        TreeBuild tree{s.vertices, {}};
        // The size comparison also catches an inner node that failed after placing triangles: its
        // list is then appended again as a leaf's, leaving more entries than there are triangles.
        if (!own.empty() && own.size() <= 256 && tree.node(1, own) && tree.ordered.size() == own.size()) {
            // The nodes refer to triangles by position, so the polygons below have to be written
            // in the tree's order.
            own              = tree.ordered;
            s.collision      = tree.nodes;
            // Just the bytes up to the highest node visited count: a highest node of 5 gives 3 * 5
            // + 3 = 18.
            s.collisionSize  = uint32_t(3 * tree.largest + 3);
        }
        for (const Tri& t : own) s.polygons.insert(s.polygons.end(), {t.material, uint8_t(t.v[0]), uint8_t(t.v[1]), uint8_t(t.v[2])});
        // its mesh set, a list of triangles for each material it uses (the
        // world's material numbers)
        std::map<uint32_t, std::vector<uint32_t>> byMaterial;
        for (const Tri& t : own)
            byMaterial[s.materialBase + t.material].insert(byMaterial[s.materialBase + t.material].end(),
                                                           {t.v[0], t.v[1], t.v[2]});
        if (!byMaterial.empty()) {
            ChunkMeshSet m;
            for (auto& [material, indices] : byMaterial) m.meshes.push_back({material, indices});
            s.mesh = m;
        }
        return n;
    }

    // Splits until a part is small enough, trying the other two axes when all centroids agree on
    // the preferred one. Small parts are still split down to depth 5, so even a simple course gets
    // a real tree.
    ChunkWorldNode build(const std::vector<Tri>& tris, const Box& region, int depth)
    {
        depthReached = std::max(depthReached, depth);
        // a leaf's faces name at most 256 corners: past the usual depth only that splits on
        const bool fits = vertexCount(tris) <= 256;
        if ((fits && tris.size() <= kLeafTris && depth >= 5) || (fits && depth >= kMaxDepth) || depth >= kTpDepthLimit)
            return leaf(tris, region);
        for (int tries = 0; tries < 3; tries++) {
            const int a = tries == 0 ? axisAt(depth) : (axisAt(depth) + tries) % 3;
            float     value;
            if (!splitValue(src, tris, a, &value)) continue;
            std::vector<Tri> left, right;
            for (const Tri& t : tris) (centroid(src, t, a) < value ? left : right).push_back(t);
            ChunkWorldNode n;
            n.atomic = false;
            // The axis is kept as the byte offset of its coordinate, 0, 4 or 8; the reader divides
            // it by four again.
            n.axis   = 4 * a;
            n.value  = value;
            // what each side's triangles reach, past the plane where they cross it
            n.left = n.right = value;
            // The two reaches may overlap. With the plane at 10, a left triangle reaching 12 and a
            // right one starting at 9 give left = 12 and right = 9.
            for (const Tri& t : left) n.left = std::max(n.left, highest(src, t, a));
            for (const Tri& t : right) n.right = std::min(n.right, lowest(src, t, a));
            Box below = region, above = region;
            below.sup[a] = above.inf[a] = value;
            n.children = {build(left, below, depth + 1), build(right, above, depth + 1)};
            return n;
        }
        return leaf(tris, region);  // nothing left to tell apart
    }
};

// The pointers lead into the tree itself, so no node may be added or moved while they are in use.
void sectors(ChunkWorldNode& n, std::vector<ChunkSector*>& out)
{
    if (n.atomic) {
        out.push_back(&n.sector);
        return;
    }
    for (ChunkWorldNode& c : n.children) sectors(c, out);
}

// The gap between what two sectors hold (their boxes span their whole cells).
float gap(const ChunkSector& a, const ChunkSector& b)
{
    // A sector without vertices has no extent to measure, so it counts as touching every other.
    if (a.vertices.empty() || b.vertices.empty()) return 0;
    float lo[2][3], hi[2][3];
    for (int k = 0; k < 2; k++) {
        const std::vector<float>& v = (k ? b : a).vertices;
        for (int c = 0; c < 3; c++) {
            lo[k][c] = hi[k][c] = v[size_t(c)];
            for (size_t i = size_t(c); i < v.size(); i += 3) lo[k][c] = std::min(lo[k][c], v[i]), hi[k][c] = std::max(hi[k][c], v[i]);
        }
    }
    float g = 0;
    // The result is the widest separation along a single axis, not the straight-line distance;
    // boxes that overlap on all three give 0.
    for (int c = 0; c < 3; c++) g = std::max({g, lo[0][c] - hi[1][c], lo[1][c] - hi[0][c]});
    return g;
}

// Rows of one cell level: both halves of a sector see the same sectors, but
// the cell a point falls in is still found down the sector's collision tree.
void addPvs(ChunkWorld& w)
{
    std::vector<ChunkSector*> all;
    sectors(w.root, all);
    const uint32_t n = uint32_t(all.size()), bytesPerRow = (n + 7) / 8, cells = 1u << kPvsLevels;
    // Four bytes of sector number, then the rows, then zeros up to a multiple of four. For 20
    // sectors a row is 3 bytes and two rows are 6, so (6 + 11) & ~3 = 16.
    const uint32_t dataSize = (bytesPerRow * cells + 11) & ~3u;
    for (uint32_t i = 0; i < n; i++) {
        std::string block(dataSize, '\0');
        std::memcpy(&block[0], &i, 4);
        // Sector j is bit j % 8 of byte j / 8 in the row: sector 10 is bit 2 of byte 1. The gap is
        // the same both ways, so sight is mutual.
        for (uint32_t cell = 0; cell < cells; cell++)
            for (uint32_t j = 0; j < n; j++)
                if (i == j || gap(*all[i], *all[j]) <= kGameWorldSight)
                    block[4 + cell * bytesPerRow + j / 8] = char(uint8_t(block[4 + cell * bytesPerRow + j / 8]) | (1u << (j % 8)));
        all[i]->plugins.push_back({kPvsChunk, block});
    }
    std::string body(20, '\0');
    const uint32_t words[5] = {n, bytesPerRow, dataSize, kPvsLevels, cells};
    std::memcpy(&body[0], words, sizeof words);
    w.plugins.push_back({kPvsChunk, body});
}

// A minimal reader of the chunks the writer above makes.
struct Chunks {
    const std::string& b;
    size_t             at = 0;
    // Once set it stays set, and the walk checks it at the end.
    bool               bad = false;
    uint32_t u32(size_t p) const
    {
        uint32_t v = 0;
        if (p + 4 <= b.size()) std::memcpy(&v, &b[p], 4);
        return v;
    }
    float f32(size_t p) const
    {
        float v = 0;
        if (p + 4 <= b.size()) std::memcpy(&v, &b[p], 4);
        return v;
    }
    // the next chunk's id and body; false past the end
    bool next(uint32_t* id, size_t* body, size_t* size)
    {
        if (at + 12 > b.size()) return !(bad = true);
        *id = u32(at), *size = u32(at + 4), *body = at + 12;
        if (*size > b.size() - *body) return !(bad = true);
        // Moves past the body, so a caller that wants the chunks inside has to set the position
        // back to the body's start.
        at = *body + *size;
        return true;
    }
};

struct ShapeWalk {
    Chunks&         c;
    GameWorldShape& shape;
    const float*    point = nullptr;
    int             cell = -1, index = 0;
    std::vector<int> reached;  // the sectors whose reach holds the point, in walk order

    // Reads one subtree from the current position. A point has one cell, since each plane sends it
    // to a single side, but it can be within reach of both sides and so of several sectors.
    bool node(bool atomic, int depth, bool inCell, bool inReach = true)
    {
        uint32_t id;
        size_t   body, size;
        if (!c.next(&id, &body, &size) || id != (atomic ? 9u : 10u)) return false;
        c.at = body;
        uint32_t sid;
        size_t   sb, ss;
        if (!c.next(&sid, &sb, &ss) || sid != 1) return false;
        if (!atomic) {
            shape.planes++;
            const int32_t axis = int32_t(c.u32(sb));
            if (axis != 0 && axis != 4 && axis != 8) return false;
            shape.axes[axis / 4]++;
            const float value = c.f32(sb + 4), left = c.f32(sb + 16), right = c.f32(sb + 20);
            const float p     = point ? point[axis / 4] : 0.0f;
            // A point on the plane itself belongs to the right side, as a centroid does when the
            // tree is built.
            const bool  below = point && p < value;
            // The second child begins where the first ended, so the order of these calls is the
            // order in the stream. The last test requires the two to fill the node exactly.
            return node(c.u32(sb + 8) != 0, depth + 1, inCell && below, inReach && p < left) &&
                   node(c.u32(sb + 12) != 0, depth + 1, inCell && !below, inReach && right < p) &&
                   c.at == body + size;
        }
        shape.sectors++;
        shape.depth       = std::max(shape.depth, depth);
        shape.maxVertices = std::max(shape.maxVertices, int(c.u32(sb + 8)));
        if (c.u32(sb + 36)) shape.withTrees++;
        if (inCell && point) cell = index;
        if (inReach && point) reached.push_back(index);
        index++;
        uint32_t eid;
        size_t   eb, es;
        if (!c.next(&eid, &eb, &es) || eid != 3) return false;
        for (c.at = eb; c.at < eb + es;) {
            uint32_t pid;
            size_t   pb, ps;
            if (!c.next(&pid, &pb, &ps)) return false;
            if (pid == kPvsChunk) shape.withPvs++;
        }
        return c.at == body + size;
    }
};

// Expects a world chunk holding its header, the material list, the tree and the extension, in that
// order. The outputs may be filled even when the final length check fails, so callers must look at
// the result first.
bool walk(const std::string& stream, GameWorldShape& shape, const float* point, int* cell,
          std::vector<int>* reached = nullptr)
{
    Chunks   c{stream};
    uint32_t id, sid, mid, eid;
    size_t   body, size, sb, ss, mb, ms, eb, es;
    if (!c.next(&id, &body, &size) || id != 11) return false;
    c.at = body;
    if (!c.next(&sid, &sb, &ss) || sid != 1 || ss != 52) return false;
    if (!c.next(&mid, &mb, &ms) || mid != 8) return false;
    ShapeWalk w{c, shape, point, -1, 0, {}};
    if (!w.node(c.u32(sb) != 0, 0, true)) return false;
    if (!c.next(&eid, &eb, &es) || eid != 3) return false;
    for (c.at = eb; c.at < eb + es;) {
        uint32_t pid;
        size_t   pb, ps;
        if (!c.next(&pid, &pb, &ps)) return false;
        if (pid == kPvsChunk) shape.worldPvs = true;
    }
    if (cell) *cell = w.cell;
    if (reached) *reached = w.reached;
    return !c.bad && c.at == body + size;
}
}  // namespace

// Only the last digit decides, so "course10" counts as even and gets the rows.
bool gameWorldHasPvs(const std::string& stem)
{
    // the even-numbered courses past the first (whose career start the
    // presenter's tests interpolate); the ride level and the odd ones go without
    return stem.size() == 8 && stem.compare(0, 6, "course") == 0 && (stem[7] - '0') % 2 == 0 && stem != "course00";
}

// Faces come in fours, a material and three vertex numbers, and an incomplete group at the end is
// dropped. They are 32 bits wide because an unsplit course can have more vertices than a polygon's
// bytes can name.
std::string gameWorldChunk(const ChunkWorld& one, const std::vector<uint32_t>& faces, bool pvs)
{
    ChunkWorld         w = one;
    const ChunkSector& s = one.root.sector;
    // Reads from the caller's world, not the copy, whose root is replaced by the split tree.
    Source             src{s};
    std::vector<Tri>   tris;
    for (size_t p = 0; p + 3 < faces.size(); p += 4)
        tris.push_back({uint8_t(faces[p]), {faces[p + 1], faces[p + 2], faces[p + 3]}});
    Box region;
    std::copy(s.inf, s.inf + 3, region.inf);
    std::copy(s.sup, s.sup + 3, region.sup);
    Splitter split{src};
    w.root = split.build(tris, region, 0);
    if (pvs) addPvs(w);
    return chunkWorld(w);
}

std::string gameWorldChunk(const ChunkWorld& w, bool pvs)
{
    const std::vector<uint8_t>& p = w.root.sector.polygons;
    return gameWorldChunk(w, std::vector<uint32_t>(p.begin(), p.end()), pvs);
}

std::string gameWorldChunk(const ChunkWorld& w, const std::vector<uint32_t>& faces, const std::string& stem)
{
    return gameWorldChunk(w, faces, gameWorldHasPvs(stem));
}

// When ok is false, the other figures cover only what was read before the walk stopped.
GameWorldShape gameWorldShape(const std::string& stream)
{
    GameWorldShape shape;
    shape.ok = walk(stream, shape, nullptr, nullptr);
    return shape;
}

// Gives the sector's number in walk order, or -1 for a stream that does not parse.
int gameWorldCellAt(const std::string& stream, const float point[3])
{
    GameWorldShape shape;
    int            cell = -1;
    return walk(stream, shape, point, &cell) ? cell : -1;
}

// The reach tests are strict, so a point exactly at a side's limit is outside it. An empty list
// can mean a bad stream as well as a point in no reach.
std::vector<int> gameWorldReachedAt(const std::string& stream, const float point[3])
{
    GameWorldShape   shape;
    std::vector<int> reached;
    return walk(stream, shape, point, nullptr, &reached) ? reached : std::vector<int>{};
}

// Scales down by 100, turns y and z round and moves the origin to the cube's middle: (1500, 0,
// 1000) becomes (345, 330, 320).
void gameWorldCoursePoint(float x, float y, float z, float out[3])
{
    out[0] = x / kCourseScale + kCourseHalf;
    out[1] = kCourseHalf - y / kCourseScale;
    out[2] = kCourseHalf - z / kCourseScale;
}
