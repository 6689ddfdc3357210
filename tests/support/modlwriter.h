#pragma once
// Builds engine model files: MODL holding MDEF (header and entries), MATI
// materials, MLOD levels (MLDF distance, MDFF clump stream) and an MCOL
// collision clump; and small clumps whose frames carry part hashes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ModlEntry {
    std::string name;  // up to 16 bytes as stored
    uint32_t    key;
};

struct ModlLod {
    std::optional<float> distance = 0.0f;  // no MLDF when empty
    std::string          clump;            // the MDFF body: a clump stream (chunk 16)
};

struct ModlSpec {
    uint32_t                 flags = 0;
    std::string              name  = "Model";
    uint32_t                 entryKey = 0;
    std::vector<ModlEntry>   entries;
    std::optional<uint32_t>  entryCount;  // the count stored, when it is not the entries'
    std::vector<std::string> materials;   // whole MATI chunks
    std::vector<ModlLod>     lods;
    std::optional<std::string> collision;  // the MCOL's clump stream
};

std::string modlBody(const ModlSpec& spec);  // the MODL chunk's children
std::string modlFile(const ModlSpec& spec);  // the whole MODL chunk

// A material chunk: its definition naming the texture, with the colour word,
// and a 24-bit BMP of texels (0xRRGGBB, rows top first).
std::string modlMaterial(const std::string& texture, int width, int height, const std::vector<uint32_t>& texels,
                         uint32_t colour = 0xFFFFFFFFu);
// The same with the texture given as a whole image chunk body (a PNG for "TPNG").
std::string modlMaterialImage(const std::string& texture, const char* chunk, const std::string& image,
                              uint32_t colour = 0xFFFFFFFFu);

// One frame of a clump: its part hash (the frame's user value), its parent
// (-1 for the root) and its translation.
struct ModlPart {
    uint32_t hash;
    int32_t  parent;
    float    x = 0, y = 0, z = 0;
};

// A clump stream of the parts with one quad atomic on the first frame: a
// white pre-lit square of the given half size in the z = 0 plane, textured
// with the named texture when one is given.
std::string modlClump(const std::vector<ModlPart>& parts, const std::string& texture = "", float half = 1.0f,
                      int atomics = 1);
