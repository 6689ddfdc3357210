/*
 * Builds small levels for the collision code to query. Triangles in engine space become a Tessel
 * world stream, which is written into the game folder with its materials and loaded through a
 * scene of two records; tag info and start markers are read from RAM-disk files; props are put
 * together by hand in engine memory and added to the engine's own lists. The half-size of the last
 * world is shared state: it shifts the world's corners and later the prop squares, so a world must
 * be started before a prop with a square is placed.
 */
#include "support/colworld.h"

#include <cmath>
#include <cstring>

#include "Qge/Com/QglTw/qtwcol.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qprop.h"
#include "Qge/QgeMods/qramdisk.h"
#include "Qge/QgeMods/qscnpts.h"
#include "Qge/QgeMods/qtaginf.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "support/chunkwriter.h"
#include "support/gamefolder.h"
#include "support/gamelevels.h"
#include "support/gameworlds.h"
#include "support/geomengine.h"
#include "support/scenewriter.h"
#include "support/tempdir.h"
#include "support/worldengine.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/maths/twframe.h"
#include "tessel/world/tpworld.h"
#include "tessel/world/tpworldobj.h"

namespace {
float gHalf = 20.0f;  // of the world last started

// Tessel space is engine space about (half, half, half) with y and z turned.
void toTessel(const QVec3& e, float* out)
{
    // With a half-size of 20, engine (5, -3, 2) becomes (25, 23, 18). Turning two axes at once is
    // a half turn about x, not a mirror, so triangles keep their winding.
    out[0] = e.x + gHalf, out[1] = gHalf - e.y, out[2] = gHalf - e.z;
}

}  // namespace

std::string colWorldStream(const std::vector<ColTri>& tris, float half)
{
    // Without a half-size the stream uses the stored one, which is how colWorldStart calls it.
    if (half > 0)
        gHalf = half;
    ChunkWorld w;
    w.origin[0] = w.origin[1] = w.origin[2] = -gHalf;
    w.flags             = 0x40000000 | 0x04 | 0x08;
    gameFolderWorldMaterials(w);
    ChunkSector& s = w.root.sector;
    // Corners given inside -half .. half land between 0 and twice the half-size, for example 0 to
    // 40 for a half-size of 20.
    s.sup[0] = s.sup[1] = s.sup[2] = 2 * gHalf;
    std::vector<uint32_t> faces;  // whole corner numbers: a sector's own are bytes
    for (const ColTri& t : tris) {
        uint32_t idx[3];
        for (int i = 0; i < 3; i++) {
            float p[3];
            toTessel(t.v[i], p);
            s.vertices.insert(s.vertices.end(), {p[0], p[1], p[2]});
            s.uv.insert(s.uv.end(), {0, 0});
            s.prelit.insert(s.prelit.end(), {100, 10, 20, 255});
            // Corners are not shared between triangles, so each triangle adds three and the newest
            // one is the last in the list.
            idx[i] = uint32_t(s.vertices.size() / 3 - 1);
        }
        // The byte casts wrap from corner 256 on; the full numbers kept beside them are what the
        // cut into sectors works from.
        s.polygons.insert(s.polygons.end(), {t.material, uint8_t(idx[0]), uint8_t(idx[1]), uint8_t(idx[2])});
        faces.insert(faces.end(), {t.material, idx[0], idx[1], idx[2]});
    }
    // past 256 corners one sector cannot name them: the world is cut into sectors
    return s.vertices.size() / 3 <= 256 ? chunkWorld(w) : gameWorldChunk(w, faces, false);
}

namespace {
void putU(std::string& s, uint32_t v)
{
    char b[4];
    std::memcpy(b, &v, 4);
    s.append(b, 4);
}
}  // namespace

bool colWorldStart(QtwTestEngine& engine, const std::vector<ColTri>& tris, float half)
{
    // Must be set before the stream is built below, since that call passes no half-size of its
    // own.
    gHalf = half;
    if (!engine.start())
        return false;
    const std::string mat = readFile(engine.game->path() + "/Assets/Levels/level1.mat");
    const std::string bsp = colWorldStream(tris);
    engine.game->write("col/c.mat", mat);
    engine.game->write("col/c.bsp", bsp);
    // Each record carries the byte size of its file, so both contents have to be complete before
    // the scene is made.
    const std::string scene =
        sceneFile({scfiRecord(1, uint32_t(mat.size()), "c.mat"), scfiRecord(4, uint32_t(bsp.size()), "c.bsp")});
    const std::string prefix = engine.game->path() + "/col/";
    if (qtwworldLoad(scene.data(), prefix.c_str()) != 1)
        return false;
    qmemDeferredInit();
    return true;
}

// The application's start-up makes them already (through the roller).
void colRecordListsCreate()
{
    // Each list is made only while its pointer is null, so calling this again, or after the
    // application made them, changes nothing.
    if (!gQresListA)
        gQresListA = qmemFreeListCreate(sizeof(QBspFace), 512, nullptr);
    if (!gQresListB)
        gQresListB = qmemFreeListCreate(sizeof(QBspEdge), 512, nullptr);
    if (!gQrollerEdgesGroup)
        gQrollerEdgesGroup = qlistCreate(128);
}

uint32_t ColTagPool::tag(uint16_t tag, uint8_t flags, uint32_t second)
{
    // The record must start on a multiple of 4. In an empty pool the first tag record is at 0 and,
    // being 12 bytes long, puts the next one at 12.
    while (bytes.size() % 4)
        bytes.push_back('\0');
    const uint32_t at = uint32_t(bytes.size());
    bytes.append(reinterpret_cast<const char*>(&tag), 2);
    bytes.push_back('\0');
    bytes.push_back(char(flags));
    putU(bytes, second);
    putU(bytes, 0);
    return at;
}

uint32_t ColTagPool::edge(uint16_t id, uint16_t flags)
{
    while (bytes.size() % 4)
        bytes.push_back('\0');
    // An edge record is 4 bytes, two 16-bit values, so after one tag record it sits at 12 and the
    // next record at 16.
    const uint32_t at = uint32_t(bytes.size());
    bytes.append(reinterpret_cast<const char*>(&id), 2);
    bytes.append(reinterpret_cast<const char*>(&flags), 2);
    return at;
}

std::string colTagInfoChunk(const ColTagPool& pool, const std::vector<ColTagFace>& faces)
{
    std::vector<TagFaceW> fw;
    TagNodeW              leaf{1, {0, 0, 0, 0, 0, 0, 0}, {}};
    for (const ColTagFace& f : faces) {
        TagFaceW w{};
        const QVec3 a = {f.v[1].x - f.v[0].x, f.v[1].y - f.v[0].y, f.v[1].z - f.v[0].z};
        const QVec3 b = {f.v[2].x - f.v[0].x, f.v[2].y - f.v[0].y, f.v[2].z - f.v[0].z};
        // Cross product of the two sides from corner 0, so the winding picks the side: (0,0,0),
        // (1,0,0), (0,0,1) gives (0,-1,0), which is up in engine space. The corners must not lie
        // on one line, or the length divided by below is 0.
        QVec3       n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n             = {n.x / l, n.y / l, n.z / l};
        const QVec3 rows[4] = {f.v[0], f.v[1], f.v[2], n};
        for (int i = 0; i < 4; i++)
            w.rows[3 * i] = rows[i].x, w.rows[3 * i + 1] = rows[i].y, w.rows[3 * i + 2] = rows[i].z;
        // Slot 0 is the face's tag and slots 1 to 3 its edges; the last three are filled with the
        // value that stands for no string.
        w.strings[0] = f.tag;
        for (int i = 0; i < 3; i++)
            w.strings[1 + i] = f.edge[i];
        for (int i = 4; i < 7; i++)
            w.strings[i] = 0xFFFFFFFFu;
        // Taken before the push, so the leaf gets this face's own index.
        leaf.faces.push_back(uint32_t(fw.size()));
        fw.push_back(w);
    }
    // the pool's offsets count from the end of TAGI's two words
    return tagbChunk(uint32_t(fw.size()), pool.bytes.empty() ? std::string(4, '\0') : pool.bytes, fw, {leaf});
}

void colTagInfoLoad(const ColTagPool& pool, const std::vector<ColTagFace>& faces)
{
    // Static, so the bytes behind the RAM-disk file outlive this call; the next call replaces
    // them.
    static std::string data;
    data           = colTagInfoChunk(pool, faces);
    QfileHandle* f = qfileOpenRamDisk(data.data(), uint32_t(data.size()));
    QiffReader*  r = qiffOpen(f, kQiffAnyId, 0);
    qiffFindChunk(r, qiffId("TAGB"));
    qtaginfLoad(r, nullptr, nullptr);
    qiffClose(r);
    qfileClose(f, nullptr);
}

void colStartMarkersLoad()
{
    static std::string data;
    data           = gameStartPoints();
    QfileHandle* f = qfileOpenRamDisk(data.data(), uint32_t(data.size()));
    QiffReader*  r = qiffOpen(f, kQiffAnyId, uint32_t(data.size()));
    // A file may hold several SCPT chunks; each is read in turn until the search finds no more.
    for (int more = qiffFindChunk(r, qiffId("SCPT")); more; more = qiffNextChunk(r, qiffId("SCPT")))
        qscnptsReadChunk(r, nullptr, nullptr);
    qiffClose(r);
    qfileClose(f, nullptr);
}

QpropDef* colPropDef(const uint32_t words[7], const void* shape, uint32_t shapeBytes)
{
    QpropDef* d = static_cast<QpropDef*>(qmemAlloc(sizeof(QpropDef)));
    std::memset(d, 0, sizeof *d);
    // Taken before the definition joins the list, so ids count from 1: the first definition in an
    // empty list gets 1.
    d->id = qobjTreeObjectList()->count + 1;
    std::memcpy(d->words, words, sizeof d->words);
    // The shape is copied, so the caller's buffer may go afterwards; without one the pointer stays
    // null from the memset.
    if (shape) {
        d->user[0].data = qmemAlloc(shapeBytes);
        std::memcpy(d->user[0].data, shape, shapeBytes);
    }
    qtwListAdd(qobjTreeObjectList(), d);
    return d;
}

// Object and model point at each other, and the placed record points at both the object and the
// definition. That last pointer goes to the id inside the definition itself, so the definition
// must outlive the prop.
ColProp colPropPlace(QpropDef* definition, QVec3 position, const void* info, uint32_t infoBytes, float square,
                     bool facingUp)
{
    ColProp p;
    p.model = static_cast<QtwModel*>(qmemAlloc(sizeof(QtwModel)));
    std::memset(p.model, 0, sizeof *p.model);
    QObj* object = qobjAlloc();
    qobjInit(object, 0);
    object->implementation = p.model;
    qobjSetPosition(object, &position);
    p.model->userValue = object;
    p.placed           = static_cast<QpropInst*>(qmemAlloc(sizeof(QpropInst)));
    std::memset(p.placed, 0, sizeof *p.placed);
    p.placed->id         = definition->id;
    p.placed->object     = object;
    p.placed->definition = &definition->id;
    if (info) {
        p.placed->user[0].data = qmemAlloc(infoBytes);
        std::memcpy(p.placed->user[0].data, info, infoBytes);
    }
    qtwListAdd(qobjPropList(), p.placed);
    if (square > 0) {
        ChunkGeometry g;
        g.vertices  = 4;
        g.triangles = {{0, 1, 2, 0}, {0, 2, 3, 0}};
        // Swapping the last two corners of both triangles turns the square over. In the first
        // order sides 0-1 and 0-2 cross to -y in Tessel space, which is +y, down, in engine space.
        if (facingUp)
            g.triangles = {{0, 2, 1, 0}, {0, 3, 2, 0}};
        ChunkMorphTarget mt;
        // The corners are about 1.41 half-sizes from the middle, so a radius of two encloses them:
        // 4.24 against 6 for a half-size of 3.
        mt.sphere[3] = square * 2;
        const float s = square;
        mt.positions  = {-s, 0, -s, s, 0, -s, s, 0, s, -s, 0, s};
        g.morphTargets.push_back(mt);
        g.materials            = {{-1}, {ChunkMaterial{}}};
        TpGeometry* geometry   = geomReadGeometry(g);
        // The texture is borrowed from the loaded world's first material, so a world must be there
        // by now.
        TpMaterialSetTexture(geometry->matList.materials[0], TpMaterialGetTexture(TpWorldGetMaterial(gQtwWorld, 0)));
        float at[3];
        toTessel(position, at);
        p.clump     = worldClumpAt({at[0], at[1], at[2]}, square * 2, 0x05 | kQtwAtomicVisible);
        TpAtomic* a = worldFirstAtomic(p.clump);
        TpAtomicSetGeometry(a, geometry, 0);
        TpGeometryDestroy(geometry);
        a->object.object.flags = 0x05 | kQtwAtomicVisible;
        qtwMdlSetUserData(p.clump, p.model);
        p.model->clump = p.clump;
        TpWorldAddClump(gQtwWorld, p.clump);
        twFrameSyncDirtyList();
    }
    return p;
}
