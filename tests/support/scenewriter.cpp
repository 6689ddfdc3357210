/*
 * Writes scene chunks as strings through IffWriter: an outer chunk is opened with begin and closed
 * with end, and fixed records inside it get a header with a stated size, followed by their fields.
 * Finished pieces are pasted into larger ones as bytes, as animChunk is into animForm. The stated
 * sizes are worked out by hand, so a field added to a record needs its size changed too.
 */
#include "support/scenewriter.h"

#include "support/gamefolder.h"

#include "support/iffwriter.h"

namespace {
// A name as long as the field or longer fills it with no zero at the end.
std::string fixedName(const std::string& name, size_t size)
{
    std::string s = name.substr(0, size);
    s.resize(size, '\0');
    return s;
}

void putVec(IffWriter& w, Vec3W v) { w.f32(v.x).f32(v.y).f32(v.z); }

std::string userChunk(const std::string& user)
{
    // Without user data there is no chunk at all, so callers can append the result
    // unconditionally.
    if (user.empty())
        return "";
    IffWriter w;
    // The chunk size counts the padding but the length word does not: 5 bytes of user data give
    // size 16 and length 5.
    w.header("OBJI", uint32_t(8 + ((user.size() + 3) & ~size_t(3)))).u32(0).u32(uint32_t(user.size())).bytes(user).pad4();
    return w.data();
}
}  // namespace

std::string scfiRecord(uint8_t type, uint32_t size, const std::string& name)
{
    IffWriter w;
    w.header("SCFI", 40).bytes(std::string(1, char(type)) + std::string(3, '\0')).u32(size).bytes(fixedName(name, 32));
    return w.data();
}

std::string sceneFile(const std::vector<std::string>& records)
{
    IffWriter w;
    w.begin("SCEN");
    for (const std::string& r : records)
        w.bytes(r);
    return w.end().data();
}

std::string pdblChunk(uint32_t id, const std::string& name, const std::string& model, const std::string& user,
                      uint32_t recordSize, const uint32_t* words)
{
    IffWriter w;
    // The header's 56 is two words, the 20-byte name and seven words. recordSize only fills the
    // first word, so another value changes what the record claims, not its layout; the prop and
    // point records below work alike.
    w.begin("PDBL").header("PDIN", 56).u32(recordSize).u32(id).bytes(fixedName(name, 20));
    for (uint32_t i = 0; i < 7; i++)
        w.u32(words ? words[i] : 0x100 + i);
    w.chunk("MODL", model.empty() ? gameFolderModelBody() : model).bytes(userChunk(user));
    return w.end().data();
}

std::string prblChunk(uint32_t id, const float rotation[9], Vec3W position, const std::string& user,
                      uint32_t recordSize)
{
    IffWriter w;
    w.begin("PRBL").header("PRBL", 72).u32(recordSize).u32(id);
    for (uint32_t i = 0; i < 4; i++)
        w.u32(0x200 + i);
    for (int i = 0; i < 9; i++)
        w.f32(rotation[i]);
    putVec(w, position);
    w.bytes(userChunk(user));
    return w.end().data();
}

std::string scptChunk(uint32_t hash, uint32_t index, Vec3W a, Vec3W b, Vec3W c, Vec3W position,
                      const std::string& user, uint32_t recordSize)
{
    IffWriter w;
    w.begin("SCPT").header("SDPT", 76).u32(recordSize).u32(hash).u32(index).bytes(std::string(16, '\0'));
    putVec(w, a);
    putVec(w, b);
    putVec(w, c);
    putVec(w, position);
    w.bytes(userChunk(user));
    return w.end().data();
}

std::string sdpaChunk(const std::string& model)
{
    IffWriter w;
    return w.begin("SDPA").chunk("MODL", model.empty() ? gameFolderModelBody() : model).end().data();
}

std::string tagbChunk(uint32_t count, const std::string& pool, const std::vector<TagFaceW>& faces,
                      const std::vector<TagNodeW>& nodes)
{
    IffWriter w;
    // The count is written as given, independent of how many faces and nodes follow.
    w.begin("TAGB").header("TAGD", 8).u32(8).u32(count);
    if (!pool.empty()) {
        std::string padded = pool;
        // Padded first so that the size below includes the zeros: a 6-byte pool is stored as 8, in
        // a chunk of 16.
        padded.resize((pool.size() + 3) & ~size_t(3), '\0');
        w.header("TAGI", uint32_t(8 + padded.size())).u32(0).u32(0).bytes(padded);
    }
    for (const TagFaceW& f : faces) {
        w.header("TAGF", 80).u32(80);
        for (float r : f.rows)
            w.f32(r);
        for (uint32_t s : f.strings)
            w.u32(s);
    }
    for (const TagNodeW& n : nodes) {
        // 40 bytes are the zero word, the leaf word, seven floats and the face count; two faces
        // make it 48.
        w.header("TAGN", uint32_t(40 + 4 * n.faces.size())).u32(0).bytes(std::string(1, char(n.leaf)) + std::string(3, '\0'));
        for (float v : n.values)
            w.f32(v);
        w.u32(uint32_t(n.faces.size()));
        for (uint32_t i : n.faces)
            w.u32(i);
    }
    return w.end().data();
}

std::string animChunk(uint32_t word)
{
    IffWriter w;
    // The 36 bytes after the first word are eight zero words and word + 1.
    w.begin("ANIM").header("DEFI", 4 + 36).u32(word);
    for (int i = 0; i < 8; i++)
        w.u32(0);
    w.u32(word + 1);
    // 0x3F800000 is the bit pattern of 1.0f.
    w.header("AROT", 4 + 20).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0x3F800000u);
    w.header("ATRA", 4 + 16).u32(0).u32(0).u32(0).u32(0).u32(0);
    return w.end().data();
}

std::string animForm(const std::vector<uint32_t>& words)
{
    IffWriter w;
    w.begin("FORM");
    for (uint32_t word : words)
        w.bytes(animChunk(word));
    return w.end().data();
}
