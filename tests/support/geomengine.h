#pragma once
// The engine on a fake device with the geometry-family modules (material,
// mesh, geometry, material list) and the mesh plugin on geometries, the way
// the world library attaches them.
#include <string>

#include "support/fakedevice.h"

// Registers the modules and the plugin between TwEngineInit and TwEngineOpen;
// true when every step succeeded.
bool geomEngineStart(FakeDevice& device);

struct TwStream;
struct TpMaterial;
struct TpGeometry;
struct ChunkMaterial;
struct ChunkGeometry;

// Reads a whole chunk (header included) written by ChunkWriter.
TpMaterial* geomReadMaterial(const ChunkMaterial& m);
TpGeometry* geomReadGeometry(const ChunkGeometry& g);
TpGeometry* geomReadGeometryBytes(const std::string& bytes);

// What a writer puts in a fresh memory stream; empty when it failed.
std::string geomWritten(bool (*write)(const void* object, TwStream* stream), const void* object);
std::string geomWriteGeometry(const TpGeometry* g);
std::string geomWriteMaterial(const TpMaterial* m);
