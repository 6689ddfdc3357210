#pragma once
// Builds the chunk files of a scene: the scene file (SCEN of SCFI records),
// prop definitions and placed props, scene points, tag info, and animation
// files. Each returns the chunk's bytes.
#include <cstdint>
#include <string>
#include <vector>

struct Vec3W {
    float x, y, z;
};

std::string scfiRecord(uint8_t type, uint32_t size, const std::string& name);  // 40 bytes with its header
std::string sceneFile(const std::vector<std::string>& records);                // SCEN around them

// PDBL: PDIN (id, name, seven words: the given ones, else 0x100 + i), MODL with the
// given body (a one-part model when empty), OBJI when user is not empty.
std::string pdblChunk(uint32_t id, const std::string& name, const std::string& model = "",
                      const std::string& user = "", uint32_t recordSize = 56, const uint32_t* words = nullptr);
// PRBL: a PRBL record (rotation rows, position) and OBJI when user is not empty.
std::string prblChunk(uint32_t id, const float rotation[9], Vec3W position, const std::string& user = "",
                      uint32_t recordSize = 72);
// SCPT: an SDPT record and OBJI when user is not empty.
std::string scptChunk(uint32_t hash, uint32_t index, Vec3W a, Vec3W b, Vec3W c, Vec3W position,
                      const std::string& user = "", uint32_t recordSize = 76);
// SDPA holding MODL (a one-part model when empty).
std::string sdpaChunk(const std::string& model = "");

struct TagFaceW {
    float    rows[12];
    uint32_t strings[7];  // pool offsets, 0xFFFFFFFF for none; the first is the name
};
struct TagNodeW {
    uint8_t               leaf;
    float                 values[7];  // a0 .. a6
    std::vector<uint32_t> faces;
};
// TAGB: TAGD with the count, TAGI with the pool when not empty, one TAGF per
// face, one TAGN per node (pre-order).
std::string tagbChunk(uint32_t count, const std::string& pool, const std::vector<TagFaceW>& faces,
                      const std::vector<TagNodeW>& nodes);

// ANIM with a DEFI of one definition (channel value = word + 1), an AROT and an ATRA of one key each.
std::string animChunk(uint32_t word);
std::string animForm(const std::vector<uint32_t>& words);  // FORM of ANIMs
