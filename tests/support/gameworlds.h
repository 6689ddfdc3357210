#pragma once
// The courses' worlds as a level tool leaves them: the one sector a course is
// built in, cut into a tree of plane sectors (on all three axes, several
// levels deep) whose leaves hold at most 256 vertices each, every leaf with
// its collision tree and a material base of its own, and for the courses that
// carry it, visibility rows. The triangles stay as they are: each goes whole
// to the side its centroid lies on, so the plane's left and right values
// overlap where triangles reach across it.
#include <cstdint>
#include <string>
#include <vector>

#include "support/chunkwriter.h"

// Whether a course (by its file stem) carries visibility data.
bool gameWorldHasPvs(const std::string& stem);

// The world stream (chunk 11) of w, whose root is one atomic sector, cut up;
// with pvs, visibility rows of one cell level (a sector sees itself and the
// sectors near it, kGameWorldSight). Its faces are given apart (material,
// then three corner numbers), as the sector's own 8-bit numbers reach only
// its first 256 corners; without them the sector's own are taken.
std::string gameWorldChunk(const ChunkWorld& w, const std::vector<uint32_t>& faces, bool pvs);
std::string gameWorldChunk(const ChunkWorld& w, bool pvs);
// The same with visibility as the stem's course carries it.
std::string gameWorldChunk(const ChunkWorld& w, const std::vector<uint32_t>& faces, const std::string& stem);

// How far a sector sees another: the gap between their boxes, world units.
constexpr float kGameWorldSight = 120.0f;

// What a world stream's tree is, read independently of the program's reader.
struct GameWorldShape {
    int planes = 0, sectors = 0, depth = 0;  // depth: the most planes above a leaf
    int axes[3] = {};                        // planes splitting x, y, z
    int maxVertices = 0;                     // of one sector
    int withTrees = 0;                       // sectors with a collision tree
    int withPvs = 0;                         // sectors with a visibility block
    bool worldPvs = false;                   // the world's visibility chunk
    bool ok = false;                         // the chunks read as a world
};
GameWorldShape gameWorldShape(const std::string& stream);

// The atomic sector (depth first, left first) whose cell holds the point (the
// world's own coordinates, inside its box): the side of each split value it
// lies on. -1 when the stream does not read as a world.
int gameWorldCellAt(const std::string& stream, const float point[3]);
// The atomic sectors (in the same order) a point reaches: below a plane's
// left value on its left, above its right value on its right, as the
// triangles reaching across each plane widen its sides. Its cell's is one;
// others where it lies where two sides overlap.
std::vector<int> gameWorldReachedAt(const std::string& stream, const float point[3]);

// A course point in engine units as the courses' worlds place it (x, -y, -z
// from the world cube's corner, support/gamelevels.cpp).
void gameWorldCoursePoint(float x, float y, float z, float out[3]);
