#pragma once
// Synthetic levels for the collision layer: a world of triangles given in
// engine space, tag info over chosen faces, the level's record lists, and
// placed props with their definitions, object info and (optionally) a square
// model in the world that rays and spheres hit.
#include <cstdint>
#include <string>
#include <vector>

#include "Qge/QgeMods/qmath.h"
#include "support/qtwengine.h"

struct QpropDef;
struct QpropInst;
struct QtwModel;
struct TpClump;

struct ColTri {
    QVec3   v[3];  // engine space, inside -half .. half of the world
    uint8_t material = 0;
};

// The world stream of the triangles over the game folder's two materials, a
// cube of the half-size about the origin (0: the last world's).
std::string colWorldStream(const std::vector<ColTri>& tris, float half = 0);

// Starts the engine and loads a world of the triangles with the game folder's
// two materials, a cube of the half-size about the origin; false when either failed.
bool colWorldStart(QtwTestEngine& engine, const std::vector<ColTri>& tris, float half = 20);

// The level's face and edge record lists and the prop edge list, as the level roller makes them.
void colRecordListsCreate();

// The level's start markers: "Player" 1 at the origin, its "PlayerT" 1 along +x.
void colStartMarkersLoad();

// A string pool of tag records: add() returns each record's pool offset.
struct ColTagPool {
    std::string bytes;
    uint32_t    tag(uint16_t tag, uint8_t flags, uint32_t second = 0);  // a face tag record
    uint32_t    edge(uint16_t id, uint16_t flags);                      // an edge tag
};
struct ColTagFace {
    QVec3    v[3];
    uint32_t tag     = 0xFFFFFFFFu;  // pool offsets, none by default
    uint32_t edge[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
};
// The TAGB chunk of these faces (normals from their corners) under one leaf.
std::string colTagInfoChunk(const ColTagPool& pool, const std::vector<ColTagFace>& faces);
// Loads tag info of these faces under one leaf.
void colTagInfoLoad(const ColTagPool& pool, const std::vector<ColTagFace>& faces);

// A prop definition with its seven PDIN words (the model type, then the size
// values); shape: its collision shape (OBJI data) or null to have one built.
QpropDef* colPropDef(const uint32_t words[7], const void* shape, uint32_t shapeBytes);
struct ColProp {
    QpropInst* placed = nullptr;
    QtwModel*  model  = nullptr;
    TpClump*   clump  = nullptr;  // the square in the world, when asked for
};
// A placed prop at an engine position, its object info copied (null: none);
// with square > 0 the prop's model is a square of that half-size at the
// position, facing down (+y) or, with facingUp, up (-y), in the world for the
// collision queries.
ColProp colPropPlace(QpropDef* definition, QVec3 position, const void* info, uint32_t infoBytes, float square = 0,
                     bool facingUp = false);
