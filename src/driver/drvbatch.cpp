/*
 * Gathers Direct3D-style draw calls into one batch and plays it through SDL's GPU interface. The
 * state setters write shared tables and bump a serial; a draw copies its vertices, turns its
 * indices into plain lists, and either lengthens the last record or starts one with its own
 * pipeline, sampler and uniforms. A flush uploads everything, brings textures up to date in a copy
 * pass, and draws runs of equal records in one render pass. Changing the target textures, touching
 * a texture in use or reaching the size bound flushes first, so pending draws keep what they were
 * made with. Drawing needs drvDrawStart and a target beforehand.
 */
#include "driver/drvbatch.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/drvfpu.h"
#include "driver/drvgpu.h"
#include "driver/drvpresent.h"
#include "driver/drvraster.h"
#include "driver/drvsystem.h"
#include "driver/drvtexture.h"
#include "platform/vsllog.h"
#include "tessel/im/twim2d.h"
#include "tessel/raster/twraster.h"

namespace {
// Direct3D numbers read at each draw.
enum : uint32_t {
    // These index gRs and gTss directly, so render states have to stay below 256 and stage states
    // below 32.
    kRsZEnable = 7, kRsZWrite = 14, kRsAlphaTest = 15, kRsSrcBlend = 19, kRsDestBlend = 20, kRsCull = 22,
    kRsZFunc = 23, kRsAlphaRef = 24, kRsAlphaFunc = 25, kRsAlphaBlend = 27, kRsFog = 28, kRsSpecular = 29,
    kRsFogColour = 34,
    kTssColourOp = 1, kTssAlphaOp = 4, kTssAddress = 12, kTssMag = 16, kTssMin = 17,
};
// Point lists have no conversion in appendIndices, which gives no indices for them, so such a draw
// adds nothing.
enum : uint32_t { kPointList = 1, kLineList = 2, kLineStrip = 3, kTriList = 4, kTriStrip = 5, kTriFan = 6 };

// Once this many pipelines are kept, a further combination is built for its record alone and
// released with the batch.
constexpr int kPipelineCache = 64;

// The batch's vertices and indices stay within this, flushing early when a
// draw would take them past it: SDL's Vulkan allocator gives any buffer past
// 2 MiB a memory block of its own of 64 MiB, per buffer and per cycled copy.
constexpr uint32_t kBatchBytes = 2u << 20;

// The two keys together cover the state that createPipeline reads. A state added there has to
// enter a key as well, or a draw would get a pipeline built for other settings.
struct CachedPipeline {
    uint64_t                 key;
    uint32_t                 key2;
    SDL_GPUGraphicsPipeline* pipeline;
};

// The textures are borrowed: they belong to whoever set the target and are not released here. A
// null colour means there is no target, and draws are dropped.
struct DrawTarget {
    SDL_GPUTexture* colour;
    SDL_GPUTexture* depth;
    int32_t         width, height;
    int32_t         scissor[4];
};

struct Batch {
    SDL_GPUShader*  shaders[3];
    CachedPipeline  pipelines[kPipelineCache];
    int32_t         pipelineCount;
    // First index is nearest or linear, second the address mode from 0 to 3.
    SDL_GPUSampler* samplers[2][4];
    // Bound for records without a raster, so the sampler slot is filled. Their ops[2] is 0.
    SDL_GPUTexture* white;
    TwIm2DVertex*   vertices;  // the mapped transfer buffer, or heap where it cannot be mapped
    // Counted in vertices. The capacity is 0 after a flush, which sends the next draw through
    // growVertices to map a buffer.
    uint32_t        vertexCount, vertexCap;
    bool            mapped;    // vertices are the transfer buffer's
    TwIm2DVertex*   heap;
    uint32_t        heapCap;
    // Each index counts from the vertexOffset of its record, not from the start of the batch. That
    // is what lets a batch pass 65536 vertices with 16-bit indices.
    uint16_t*       indices;
    uint32_t        indexCount, indexCap;
    DrvDrawRecord*  records;
    uint32_t        recordCount, recordCap;
    SDL_GPUBuffer*  gpuVertices;
    uint32_t        gpuVertexBytes;
    SDL_GPUBuffer*  gpuIndices;
    uint32_t        gpuIndexBytes;
    // At a flush it holds the vertices and, directly behind them, the indices.
    SDL_GPUTransferBuffer* transfer;
    uint32_t               transferBytes;
    DrawTarget      target;
};
Batch     gDraw;
uint32_t  gGpuDraws;  // GPU draws the last flush made
uint32_t  gRs[256];
uint32_t  gTss[32];
// Borrowed. drvDrawForgetRaster clears it when the raster goes away.
TwRaster* gBound;
// Modes 1 and 2 pass the draw's texture box to the shader and mode 3 turns blending and the alpha
// test off. appendDraw may fall back to 0 for a draw.
int32_t   gUiMode;

// Bumped by every change of what a record takes from the device state. A draw
// made while it still has the value the batch's last record was made under,
// of the same kind, extends that record: a depth-sorted frame's thousands of
// one-triangle calls in one state become one record.
struct Extension {
    uint32_t serial;      // of the states
    uint32_t lastSerial;  // the last record's
    bool     line;        // the last record draws lines
    bool     open;        // it may be extended: its uniforms hold no uv box of its own vertices
    uint32_t pieceType;   // the list type of the pieces the short path may add to it, or 0
    uint32_t pieceIndices;  // 2 for lines, 3 for triangles
    uint32_t pieces;      // how many it may add for certain: each takes at most 3 vertices and indices
    DrvDrawRecord* record;  // the last record, while pieces is above 0
};
Extension gExtend;

// Clearing pieces matters as much as the serial: the short path tests only that count, so leaving
// it would add a piece to a record made under the old state.
void stateChanged()
{
    gExtend.serial++;
    gExtend.pieces = 0;
}

// The read flag says the environment has been looked at, not that a file is open. The short path
// stays closed until it is set, so the first draw goes through dumpDraw.
struct VertexDump {
    bool     read;
    FILE*    file;
    bool     everyFrame;
    uint32_t frame;
    uint32_t drawNumber;
};
VertexDump gDump;

[[noreturn]] void outOfMemory()
{
    vslLog("driver: out of memory for the draw batch\n");
    std::abort();
}

// Grows a heap array to at least need elements by doubling from 256, so 1000 gives 1024. The array
// may move, so take pointers into it afterwards. It is moved as raw bytes, which restricts T to
// plain data.
template <typename T>
void reserve(T*& array, uint32_t& cap, uint64_t need)
{
    if (need <= cap)
        return;
    uint64_t grown = cap ? cap : 256;
    while (grown < need)
        grown *= 2;
    // The old block stays valid when this fails, but the program stops then, so callers need no
    // failure path.
    T* p = static_cast<T*>(std::realloc(array, size_t(grown) * sizeof(T)));
    if (!p)
        outOfMemory();
    array = p;
    cap   = uint32_t(grown);
}

// Copies the exact bit pattern, which lets a dump tell apart values that print alike.
uint32_t bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Reads VSL_VTX_DUMP as a path, a comma and a frame number: out.txt,12 writes frame 12 in full,
// and out.txt,* writes a line per draw of each frame. The split is at the last comma, so the path
// may contain others.
void openDump()
{
    gDump.read      = true;
    const char* env = getenv("VSL_VTX_DUMP");
    if (!env)
        return;
    const char* comma = strrchr(env, ',');
    // Leaves room for the terminator: the longest path taken is 1023 characters.
    if (!comma || comma - env >= 1024)
        return;
    char path[1024];
    std::memcpy(path, env, size_t(comma - env));
    path[comma - env] = 0;
    gDump.everyFrame  = std::strcmp(comma + 1, "*") == 0;
    gDump.frame       = gDump.everyFrame ? 0 : uint32_t(strtoul(comma + 1, nullptr, 10));
    gDump.file        = fopen(path, "w");
    if (!gDump.file)
        vslLog("driver: VSL_VTX_DUMP: cannot open %s\n", path);
}

// Logs a draw as the caller gave it, before appendDraw drops or converts anything. An open file
// also keeps the short path closed, since readyPieces then grants nothing, so draws are not
// missed.
void dumpDraw(uint32_t type, const TwIm2DVertex* v, uint32_t nv, const uint16_t* indices, uint32_t ni)
{
    if (!gDump.read)
        openDump();
    if (!gDump.file)
        return;
    const uint32_t shown = drvGpuShownFrames();
    if (gDump.everyFrame) {
        fprintf(gDump.file, "f%d %u %u %u fog %x\n", int(shown), type, nv, ni, gRs[kRsFog]);
        return;
    }
    // The wanted frame is over. With the file pointer cleared, readyPieces can grant pieces again
    // and drawing returns to full speed.
    if (shown > gDump.frame) {
        fclose(gDump.file);
        gDump.file = nullptr;
        return;
    }
    if (shown != gDump.frame)
        return;
    fprintf(gDump.file, "draw %u type %u nv %u ni %u tex %d ui %d\n", gDump.drawNumber++, type, nv, ni,
            gBound ? 1 : 0, gUiMode);
    fprintf(gDump.file,
            " rs z %x zw %x at %x src %x dst %x cull %x zf %x aref %x af %x ab %x fog %x spec %x fogc %08x\n",
            gRs[7], gRs[14], gRs[15], gRs[19], gRs[20], gRs[22], gRs[23], gRs[24], gRs[25], gRs[27], gRs[28],
            gRs[29], gRs[34]);
    fprintf(gDump.file, " tss cop %x aop %x addr %x mag %x min %x\n", gTss[1], gTss[4], gTss[12], gTss[16],
            gTss[17]);
    // The hexadecimal words are for exact comparison between runs, the decimals for reading.
    for (uint32_t i = 0; i < nv; i++)
        fprintf(gDump.file, " v %08x %08x %08x %08x c %08x s %08x uv %08x %08x  (%g %g %g %g %g %g)\n",
                bits(v[i].x), bits(v[i].y), bits(v[i].z), bits(v[i].rhw), v[i].diffuse, v[i].specular,
                bits(v[i].u), bits(v[i].v), double(v[i].x), double(v[i].y), double(v[i].z), double(v[i].rhw),
                double(v[i].u), double(v[i].v));
    if (indices) {
        fprintf(gDump.file, " i");
        for (uint32_t i = 0; i < ni; i++)
            fprintf(gDump.file, " %u", indices[i]);
        fprintf(gDump.file, "\n");
    }
}

// The table is indexed by the Direct3D number, so 1 is zero and 5 is source alpha. Entry 0, which
// Direct3D does not define, and numbers from 12 up give one.
SDL_GPUBlendFactor blendFactor(uint32_t d3d)
{
    static const SDL_GPUBlendFactor kFactors[] = {
        SDL_GPU_BLENDFACTOR_ONE,
        SDL_GPU_BLENDFACTOR_ZERO,
        SDL_GPU_BLENDFACTOR_ONE,
        SDL_GPU_BLENDFACTOR_SRC_COLOR,
        SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_COLOR,
        SDL_GPU_BLENDFACTOR_SRC_ALPHA,
        SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
        SDL_GPU_BLENDFACTOR_DST_ALPHA,
        SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_ALPHA,
        SDL_GPU_BLENDFACTOR_DST_COLOR,
        SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_COLOR,
        SDL_GPU_BLENDFACTOR_SRC_ALPHA_SATURATE,
    };
    return d3d < 12 ? kFactors[d3d] : SDL_GPU_BLENDFACTOR_ONE;
}

// The index is the Direct3D address mode less one: 0 wraps, 1 mirrors, 2 clamps. Border, 3, is
// drawn as a clamp to the edge.
SDL_GPUSamplerAddressMode addressMode(uint32_t index)
{
    switch (index) {
    case 1: return SDL_GPU_SAMPLERADDRESSMODE_MIRRORED_REPEAT;
    case 2:
    case 3: return SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    default: return SDL_GPU_SAMPLERADDRESSMODE_REPEAT;
    }
}

// The arguments come from the keys, but blend factors, culling and depth states are read from gRs
// here, so this has to run while the states are still those the key was built from. A null result
// is left in the record, and the flush skips it.
SDL_GPUGraphicsPipeline* createPipeline(bool line, bool blend, bool ui, bool hasDepth)
{
    SDL_GPUVertexBufferDescription buffer = {};
    buffer.slot                           = 0;
    // Must equal the size of TwIm2DVertex: four floats of position, two packed colours at 16 and
    // 20, and the texture coordinates at 24.
    buffer.pitch                          = 32;
    buffer.input_rate                     = SDL_GPU_VERTEXINPUTRATE_VERTEX;
    const SDL_GPUVertexAttribute attributes[4] = {
        {0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4, 0},
        {1, 0, SDL_GPU_VERTEXELEMENTFORMAT_UBYTE4_NORM, 16},
        {2, 0, SDL_GPU_VERTEXELEMENTFORMAT_UBYTE4_NORM, 20},
        {3, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 24},
    };
    SDL_GPUGraphicsPipelineCreateInfo info = {};
    info.vertex_shader                     = gDraw.shaders[kDrvShaderVertex];
    info.fragment_shader = gDraw.shaders[ui ? kDrvShaderInterface : kDrvShaderNormal];
    info.vertex_input_state.vertex_buffer_descriptions = &buffer;
    info.vertex_input_state.num_vertex_buffers          = 1;
    info.vertex_input_state.vertex_attributes           = attributes;
    info.vertex_input_state.num_vertex_attributes       = 4;
    info.primitive_type = line ? SDL_GPU_PRIMITIVETYPE_LINELIST : SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    info.rasterizer_state.fill_mode = SDL_GPU_FILLMODE_FILL;
    const uint32_t cull             = gRs[kRsCull];
    info.rasterizer_state.cull_mode = cull == 1 ? SDL_GPU_CULLMODE_NONE : SDL_GPU_CULLMODE_BACK;
    // SDL judges the winding in framebuffer space, y down as on the screen:
    // culling clockwise (2) keeps the counter-clockwise faces as the front
    info.rasterizer_state.front_face =
        cull == 2 ? SDL_GPU_FRONTFACE_COUNTER_CLOCKWISE : SDL_GPU_FRONTFACE_CLOCKWISE;
    // Direct3D and SDL number the comparisons alike from 1, never, to 8, always, so a cast is
    // enough. Other values fall back to less or equal.
    const uint32_t zfunc = gRs[kRsZFunc];
    info.depth_stencil_state.compare_op =
        (zfunc >= 1 && zfunc <= 8) ? SDL_GPUCompareOp(zfunc) : SDL_GPU_COMPAREOP_LESS_OR_EQUAL;
    // Without a depth target both switches are off, whatever the states say. Writing also needs
    // the test on, as in Direct3D, where disabling depth disables its writes too.
    info.depth_stencil_state.enable_depth_test  = hasDepth && gRs[kRsZEnable];
    info.depth_stencil_state.enable_depth_write = hasDepth && gRs[kRsZEnable] && gRs[kRsZWrite];
    SDL_GPUColorTargetDescription colour        = {};
    colour.format                               = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    colour.blend_state.enable_blend             = blend;
    colour.blend_state.src_color_blendfactor    = blendFactor(gRs[kRsSrcBlend]);
    colour.blend_state.dst_color_blendfactor    = blendFactor(gRs[kRsDestBlend]);
    colour.blend_state.color_blend_op           = SDL_GPU_BLENDOP_ADD;
    colour.blend_state.src_alpha_blendfactor    = SDL_GPU_BLENDFACTOR_ONE;
    colour.blend_state.dst_alpha_blendfactor    = SDL_GPU_BLENDFACTOR_ZERO;
    colour.blend_state.alpha_blend_op           = SDL_GPU_BLENDOP_ADD;
    // Alpha is left out, so drawing does not change the alpha already in the target, and the alpha
    // blend factors above have no visible effect.
    colour.blend_state.color_write_mask =
        SDL_GPU_COLORCOMPONENT_R | SDL_GPU_COLORCOMPONENT_G | SDL_GPU_COLORCOMPONENT_B;
    colour.blend_state.enable_color_write_mask  = true;
    info.target_info.color_target_descriptions  = &colour;
    info.target_info.num_color_targets          = 1;
    // A pipeline has to match its target's format, so the depth textures given to drvDrawSetTarget
    // must be of this one.
    info.target_info.depth_stencil_format       = SDL_GPU_TEXTUREFORMAT_D16_UNORM;
    info.target_info.has_depth_stencil_target   = hasDepth;
    DrvFpuBracket            fpu;
    SDL_GPUGraphicsPipeline* pipeline = SDL_CreateGPUGraphicsPipeline(drvGpuDevice(), &info);
    if (!pipeline)
        vslLog("driver: SDL_CreateGPUGraphicsPipeline failed: %s\n", SDL_GetError());
    return pipeline;
}

// Creates a sampler at first use and keeps it until drvDrawStop. After a failure the slot stays
// null, so the next draw tries again, and the flush skips a record without a sampler.
SDL_GPUSampler* samplerFor(bool linear, uint32_t index)
{
    SDL_GPUSampler*& s = gDraw.samplers[linear][index];
    if (s)
        return s;
    SDL_GPUSamplerCreateInfo info = {};
    info.min_filter               = linear ? SDL_GPU_FILTER_LINEAR : SDL_GPU_FILTER_NEAREST;
    info.mag_filter               = info.min_filter;
    info.mipmap_mode              = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
    info.address_mode_u = info.address_mode_v = info.address_mode_w = addressMode(index);
    DrvFpuBracket fpu;
    s = SDL_CreateGPUSampler(drvGpuDevice(), &info);
    if (!s)
        vslLog("driver: SDL_CreateGPUSampler failed: %s\n", SDL_GetError());
    return s;
}

// Turns the draw into lists at the end of the index array, each index moved
// up by base; the number appended.
uint32_t appendIndices(uint32_t type, const uint16_t* given, uint32_t elements, uint16_t base)
{
    // The caller must have reserved three indices per element. This writes past indexCount without
    // advancing it, so the draw can still be abandoned.
    uint16_t* out = gDraw.indices + gDraw.indexCount;
    uint32_t  n   = 0;
    auto      at  = [given, base](uint32_t i) { return uint16_t((given ? given[i] : i) + base); };
    switch (type) {
    case kLineList:
    case kTriList: {
        // Leftover elements are cut off: 7 give 6 indices for lines and also 6 for triangles.
        n = type == kLineList ? elements & ~1u : elements / 3 * 3;
        if (given)
            for (uint32_t i = 0; i < n; i++) out[i] = uint16_t(given[i] + base);
        else
            for (uint32_t i = 0; i < n; i++) out[i] = uint16_t(i + base);
        break;
    }
    case kLineStrip:
        // Adding to i, rather than subtracting from elements, keeps the unsigned test right for 0
        // elements. Four vertices give 0 1, 1 2, 2 3.
        for (uint32_t i = 0; i + 1 < elements; i++)
            out[n++] = at(i), out[n++] = at(i + 1);
        break;
    case kTriStrip:
        // A strip reverses its winding at each step, so odd triangles swap their first two
        // corners. Five vertices give 0 1 2, 2 1 3, 2 3 4; without the swap, culling would remove
        // every second triangle.
        for (uint32_t i = 0; i + 2 < elements; i++) {
            const bool odd = i & 1;
            out[n++]       = at(odd ? i + 1 : i);
            out[n++]       = at(odd ? i : i + 1);
            out[n++]       = at(i + 2);
        }
        break;
    case kTriFan:
        // All triangles share the first vertex: four vertices give 0 1 2 and 0 2 3.
        for (uint32_t i = 0; i + 2 < elements; i++)
            out[n++] = at(0), out[n++] = at(i + 1), out[n++] = at(i + 2);
        break;
    default: break;
    }
    return n;
}

// Searches the cache and builds on a miss. The flags are unpacked from the bytes appendDraw
// packed: line and blend from the low two bytes of key, depth and interface from those of key2.
// Cached pipelines belong to gDraw until drvDrawStop; one that finds the cache full is marked
// transient and belongs to its record.
SDL_GPUGraphicsPipeline* pipelineFor(uint64_t key, uint32_t key2, bool* transient)
{
    for (int32_t i = 0; i < gDraw.pipelineCount; i++)
        if (gDraw.pipelines[i].key == key && gDraw.pipelines[i].key2 == key2)
            return gDraw.pipelines[i].pipeline;
    SDL_GPUGraphicsPipeline* p = createPipeline(key & 0xFF, (key >> 8) & 0xFF, (key2 >> 8) & 0xFF, key2 & 0xFF);
    if (p && gDraw.pipelineCount < kPipelineCache)
        gDraw.pipelines[gDraw.pipelineCount++] = {key, key2, p};
    else if (p)
        *transient = true;
    return p;
}

// Twice the need, from 64 KiB, but not past the batch's bound unless one draw is.
uint32_t grownSize(uint32_t needed)
{
    // 10000 bytes give 65536, 40000 give 80000, and 1500000 give the bound of 2097152 instead of
    // 3000000. A single draw of 3000000 gets exactly that.
    const uint32_t grown = needed < 32768 ? 65536 : 2 * needed;
    const uint32_t most  = needed > kBatchBytes ? needed : kBatchBytes;
    return grown < most ? grown : most;
}

// The batch's vertices are written straight into the mapped transfer buffer,
// so a flush has only the indices to add after them. This maps one of at
// least bytes, moving the vertices already written there; false when no
// transfer buffer can be had or mapped.
bool mapTransfer(uint64_t bytes)
{
    SDL_GPUDevice* device = drvGpuDevice();
    // The limit keeps the size within 32 bits, even when grownSize doubles it.
    if (!device || bytes > (1u << 30))
        return false;
    if (gDraw.mapped && gDraw.transferBytes >= bytes)
        return true;
    SDL_GPUTransferBuffer* buffer = gDraw.transfer;
    uint32_t               size   = gDraw.transferBytes;
    DrvFpuBracket          fpu;
    // The new buffer is created and mapped before the old one is given up, so a failure on the way
    // leaves the old mapping and its vertices usable.
    if (!buffer || size < bytes) {
        SDL_GPUTransferBufferCreateInfo info = {};
        info.usage                           = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
        info.size                            = grownSize(uint32_t(bytes));
        buffer                               = SDL_CreateGPUTransferBuffer(device, &info);
        if (!buffer)
            return false;
        size = info.size;
    }
    // cycled: a flush never waits for the last one's upload
    TwIm2DVertex* to = static_cast<TwIm2DVertex*>(SDL_MapGPUTransferBuffer(device, buffer, true));
    if (!to) {
        if (buffer != gDraw.transfer)
            SDL_ReleaseGPUTransferBuffer(device, buffer);
        return false;
    }
    // Has to happen before the old buffer is unmapped, because the vertices may still lie there.
    // After a fallback they come from the heap instead.
    if (gDraw.vertexCount)
        std::memcpy(to, gDraw.vertices, size_t(gDraw.vertexCount) * 32);
    if (buffer != gDraw.transfer) {
        if (gDraw.transfer && gDraw.mapped)
            SDL_UnmapGPUTransferBuffer(device, gDraw.transfer);
        if (gDraw.transfer)
            SDL_ReleaseGPUTransferBuffer(device, gDraw.transfer);
        gDraw.transfer      = buffer;
        gDraw.transferBytes = size;
    }
    gDraw.vertices  = to;
    // Counts the whole buffer as vertex room, 2048 for 64 KiB. If no space is left for the
    // indices, the flush maps a larger one and the vertices move along.
    gDraw.vertexCap = size / 32;
    gDraw.mapped    = true;
    return true;
}

// Room for need vertices: in the transfer buffer, or on the heap when it fails.
void growVertices(uint64_t need)
{
    if (mapTransfer(need * 32))
        return;
    // If a mapping is in use, its vertices are copied out before the unmap makes them unreachable.
    // Otherwise they are on the heap already, and the reallocation keeps them.
    reserve(gDraw.heap, gDraw.heapCap, need);
    if (gDraw.mapped) {
        std::memcpy(gDraw.heap, gDraw.vertices, size_t(gDraw.vertexCount) * 32);
        SDL_UnmapGPUTransferBuffer(drvGpuDevice(), gDraw.transfer);
        gDraw.mapped = false;
    }
    gDraw.vertices  = gDraw.heap;
    gDraw.vertexCap = gDraw.heapCap;
}

// The vertex array may move here, so a pointer into it has to be taken after this call.
inline void reserveVertices(uint64_t need)
{
    if (need > gDraw.vertexCap)
        growVertices(need);
}

// A draw that names fewer indices than it passes vertices (one depth-sorted
// triangle of a whole sector's vertices) takes only the vertices it uses, in
// order of first use: the GPU draws the same triangles from the same values,
// and the batch no longer grows by every caller's whole array.
struct Compaction {
    // Raising the stamp marks the whole seen table as old at once, which saves clearing 256 KiB
    // for each draw.
    uint32_t stamp;
    uint32_t seen[65536];  // the stamp of the draw that last used the vertex
    uint16_t slot[65536];  // its place among that draw's vertices
    // Scratch for strips and fans, whose renumbered indices still have to pass through
    // appendIndices.
    uint16_t indices[65536];
};
Compaction gCompact;

// Writes the draw's indices renumbered, moved up by base, to indices; the
// number of vertices taken, or 0 for an index past the nv vertices.
uint32_t compactVertices(const TwIm2DVertex* v, uint32_t nv, const uint16_t* given, uint32_t ni, uint16_t* indices,
                         uint32_t base)
{
    // When the counter wraps, stamps from long ago could match again, so the table is cleared and
    // counting restarts at 1. Stamp 0 then means not yet used.
    if (++gCompact.stamp == 0) {
        std::memset(gCompact.seen, 0, sizeof gCompact.seen);
        gCompact.stamp = 1;
    }
    // A draw takes at most one new vertex per index, so ni is room enough.
    reserveVertices(uint64_t(gDraw.vertexCount) + ni);
    TwIm2DVertex* out = gDraw.vertices + gDraw.vertexCount;
    uint32_t      n   = 0;
    // With indices 7 3 7 9 and base 10, vertices 7, 3 and 9 are copied and the indices become 10
    // 11 10 12.
    for (uint32_t i = 0; i < ni; i++) {
        const uint16_t k = given[i];
        // Whatever was copied so far lies beyond vertexCount and is overwritten by the next draw.
        if (k >= nv)
            return 0;
        if (gCompact.seen[k] != gCompact.stamp) {
            gCompact.seen[k] = gCompact.stamp;
            gCompact.slot[k] = uint16_t(n);
            out[n++]         = v[k];
        }
        indices[i] = uint16_t(gCompact.slot[k] + base);
    }
    return n;
}

// The pieces the short path may add to the last record before the general
// path has to look again: with room for them in the arrays, in 16-bit indices
// from the record's first vertex and in the batch's bound (as the general
// path would take a piece: (vertices + 3) * 32 + (indices + 9) * 2 + 2 bytes).
void readyPieces()
{
    // Starts from no permission, so each early return leaves the short path closed.
    gExtend.pieces = 0;
    if (!gDraw.recordCount || !gExtend.open || gExtend.lastSerial != gExtend.serial || !gDump.read || gDump.file)
        return;
    // Signed, so an array or bound already exceeded gives a negative room instead of a huge one.
    const int64_t vc = gDraw.vertexCount, ic = gDraw.indexCount;
    const int64_t base = vc - gDraw.records[gDraw.recordCount - 1].vertexOffset;
    // A piece needs at most 3 vertices and 3 indices, 102 bytes. The general path's test asks for
    // 116 bytes for the next piece, so n pieces need 102n + 14, the 14 taken off here. With base
    // at 65530, six vertices remain in 16-bit range, which allows two pieces.
    const int64_t room = std::min({(int64_t(gDraw.vertexCap) - vc) / 3, (int64_t(gDraw.indexCap) - ic) / 3,
                                   (65536 - base) / 3, (int64_t(kBatchBytes) - 14 - vc * 32 - ic * 2) / 102});
    gExtend.pieces      = room > 0 ? uint32_t(room) : 0;
    gExtend.pieceType    = gExtend.line ? kLineList : kTriList;
    gExtend.pieceIndices = gExtend.line ? 2 : 3;
    // Stays valid while pieces is above 0: the record array moves only when appendDraw adds a
    // record, and that path calls this function again.
    gExtend.record      = &gDraw.records[gDraw.recordCount - 1];
}

// A depth-sorted frame's usual draw: one line or triangle of a larger array,
// in the last record's unchanged states, with room in the arrays and the
// batch. It extends the record as the general path below would, without its
// tests and tables; false when the draw is not of that kind (or an index is
// past the vertices), and the general path takes it.
inline bool extendWithPiece(uint32_t type, const TwIm2DVertex* v, uint32_t nv, const uint16_t* given, uint32_t ni)
{
    // The pieces count stands in for the checks of state, space and dumping, which readyPieces
    // made beforehand. What remains here depends on the draw itself: its kind, its index count and
    // the range of its indices.
    const bool line = type == kLineList;
    // a draw past the size limit goes to the general path, which drops it
    if (!gExtend.pieces || type != gExtend.pieceType || ni != gExtend.pieceIndices || ni >= nv || nv > 65536 ||
        !given)
        return false;
    // A line has just two indices, so the third is not read but set equal to the second, which
    // lets one range test serve both kinds.
    const uint16_t k0 = given[0], k1 = given[1], k2 = line ? k1 : given[2];
    if (k0 >= nv || k1 >= nv || k2 >= nv)
        return false;
    // Uses up one piece even if a repeated corner needs less space, so the count can only err on
    // the low side.
    gExtend.pieces--;
    const uint32_t base = gDraw.vertexCount - gExtend.record->vertexOffset;
    // the vertices in order of first use, as compactVertices takes them
    TwIm2DVertex* out = gDraw.vertices + gDraw.vertexCount;
    uint16_t*     at  = gDraw.indices + gDraw.indexCount;
    uint32_t      n   = 1;
    out[0]            = v[k0];
    at[0]             = uint16_t(base);
    // A repeated corner reuses its vertex: indices 5 5 8 become base, base, base + 1, with two
    // vertices copied.
    if (k1 == k0) {
        at[1] = at[0];
    } else {
        out[n] = v[k1];
        at[1]  = uint16_t(base + n++);
    }
    if (!line) {
        if (k2 == k0) {
            at[2] = at[0];
        } else if (k2 == k1) {
            at[2] = at[1];
        } else {
            out[n] = v[k2];
            at[2]  = uint16_t(base + n++);
        }
    }
    // The record and the batch totals grow together; the flush relies on records lying end to end
    // in both arrays.
    gExtend.record->indexCount += ni;
    gDraw.indexCount += ni;
    gDraw.vertexCount += n;
    return true;
}

// The general path for a draw: drop what cannot be drawn, flush if the batch would get too big,
// copy vertices and indices behind the batch, then extend the last record or add one. The totals
// advance last, so a return before that leaves the batch as it was.
void appendDraw(uint32_t type, const TwIm2DVertex* v, uint32_t nv, const uint16_t* given, uint32_t ni)
{
    dumpDraw(type, v, nv, given, ni);
    const uint32_t elements = given ? ni : nv;
    // 65536 vertices are as many as a 16-bit index can name.
    if (nv == 0 || nv > 65536 || elements == 0 || !gDraw.target.colour || drvGpuNull() || !drvGpuDevice())
        return;
    const uint64_t most = given && ni < nv ? ni : nv;  // the vertices it can take
    // Tests the worst case of three indices per element, as for a fan, and 2 bytes for rounding
    // the index size. An empty batch is not flushed, so one draw above the bound still goes
    // through alone. After the flush there is no record to extend, so the draw starts a new one.
    if (gDraw.recordCount &&
        (gDraw.vertexCount + most) * 32 + (gDraw.indexCount + 3ull * elements) * 2 + 2 > kBatchBytes)
        drvDrawFlush();
    // Must come before the index array is handed to compactVertices below, since growing may move
    // it.
    reserve(gDraw.indices, gDraw.indexCap, uint64_t(gDraw.indexCount) + 3ull * elements);
    const bool line = type == kLineList || type == kLineStrip;
    // The last record when the draw extends it, and where the draw's vertices start in it.
    DrvDrawRecord* last = nullptr;
    uint32_t       base = 0;
    if (gDraw.recordCount && gExtend.open && gExtend.lastSerial == gExtend.serial && gExtend.line == line) {
        last = &gDraw.records[gDraw.recordCount - 1];
        base = gDraw.vertexCount - last->vertexOffset;
        // The record's vertices have to stay within 16 bits: 65000 already there and 600 more
        // would reach 65600, so the draw starts a new record with base 0.
        if (base + most > 65536)
            last = nullptr, base = 0;
    }
    // An index past the vertices would read another draw's vertices, or beyond the buffer.
    uint32_t copied = nv, appended;
    if (given && ni < nv) {
        // a list's renumbered indices are its indices as drawn
        const bool list = type == kTriList || type == kLineList;
        // A list is renumbered straight into the batch with its base. Strips and fans go to the
        // scratch array with base 0, because appendIndices adds the base as it converts them;
        // adding it in both places would shift them twice.
        copied = compactVertices(v, nv, given, ni, list ? gDraw.indices + gDraw.indexCount : gCompact.indices,
                                 list ? base : 0);
        if (!copied)
            return;
        appended = !list ? appendIndices(type, gCompact.indices, elements, uint16_t(base))
                         : type == kTriList ? ni / 3 * 3 : ni & ~1u;
    } else {
        // All indices are checked before anything is copied. Without given indices the loop does
        // not run, as the vertices are taken in order.
        for (uint32_t i = 0; given && i < ni; i++)
            if (given[i] >= nv)
                return;
        reserveVertices(uint64_t(gDraw.vertexCount) + nv);
        std::memcpy(gDraw.vertices + gDraw.vertexCount, v, size_t(nv) * sizeof *v);
        appended = appendIndices(type, given, elements, uint16_t(base));
    }
    // Too few elements for one primitive, such as two vertices of a triangle strip, or a type
    // without a conversion.
    if (!appended)
        return;
    // The record's pipeline, sampler and uniforms still hold, because the serial has not moved
    // since it was made. Only the counts change.
    if (last) {
        last->indexCount += appended;
        gDraw.indexCount += appended;
        gDraw.vertexCount += copied;
        readyPieces();
        return;
    }

    // Either filter being 2, linear in Direct3D, makes the sampler linear both ways, since it uses
    // one filter for both.
    const bool linear = gTss[kTssMin] == 2 || gTss[kTssMag] == 2;
    int32_t    mode   = gUiMode;
    // The interface modes need a texture. Modes 1 and 2 also apply only to draws that asked for
    // nearest filtering; mode 3 holds either way.
    if (!gBound || (linear && mode != 3))
        mode = 0;
    const bool     blur = mode == 3;
    // One state per byte, from line in the lowest to culling in the highest, so values cannot
    // overlap. Blending is the effective setting, which mode 3 turns off.
    const uint64_t key  = uint64_t(line) | uint64_t(gRs[kRsAlphaBlend] && !blur) << 8 |
                         uint64_t(gRs[kRsSrcBlend] & 0xFF) << 16 | uint64_t(gRs[kRsDestBlend] & 0xFF) << 24 |
                         uint64_t(gRs[kRsZEnable] != 0) << 32 | uint64_t(gRs[kRsZWrite] != 0) << 40 |
                         uint64_t(gRs[kRsZFunc] & 0xFF) << 48 | uint64_t(gRs[kRsCull] & 0xFF) << 56;
    const uint32_t key2 = uint32_t(gDraw.target.depth != nullptr) | uint32_t(mode != 0) << 8;

    reserve(gDraw.records, gDraw.recordCap, uint64_t(gDraw.recordCount) + 1);
    // The reference stays good because nothing below grows the record array. Zeroing the record
    // first also gives unused uniforms equal bytes, which runEnd compares.
    DrvDrawRecord& r = gDraw.records[gDraw.recordCount++];
    r                = {};
    bool transient   = false;
    r.pipeline       = pipelineFor(key, key2, &transient);
    r.transient      = transient;
    r.key            = key;
    r.key2           = key2;
    r.raster         = gBound;
    // An interface mode samples linearly even though the states asked for nearest.
    r.linear         = mode != 0 || linear;
    const uint32_t address = gTss[kTssAddress];
    // Address modes 1 to 4 become 0 to 3; any other value wraps.
    r.sampler        = samplerFor(r.linear, (address >= 1 && address <= 4) ? address - 1 : 0);
    PSUniforms& u    = r.uniforms;
    u.ops[0]         = int32_t(gTss[kTssColourOp]);
    u.ops[1]         = int32_t(gTss[kTssAlphaOp]);
    u.ops[2]         = gBound ? 1 : 0;
    // 8 is the comparison that always passes, so a disabled alpha test needs no switch of its own.
    u.ops[3]         = (gRs[kRsAlphaTest] && !blur) ? int32_t(gRs[kRsAlphaFunc]) : 8;
    // The reference is a byte scaled to the shader's range: 0x80 becomes about 0.502.
    u.params[0]      = float(gRs[kRsAlphaRef] & 0xFF) / 255.0f;
    u.params[1]      = gRs[kRsFog] ? 1.0f : 0.0f;
    u.params[2]      = gRs[kRsSpecular] ? 1.0f : 0.0f;
    u.params[3]      = float(mode);
    // Packed as red, green, blue from bit 16 down, each scaled to 0 to 1.
    const uint32_t fc = gRs[kRsFogColour];
    u.fogColor[0]    = float((fc >> 16) & 0xFF) / 255.0f;
    u.fogColor[1]    = float((fc >> 8) & 0xFF) / 255.0f;
    u.fogColor[2]    = float(fc & 0xFF) / 255.0f;
    u.fogColor[3]    = blur ? 0.5f : 1.0f;
    // The box spans the caller's whole vertex array, including vertices that compaction left out.
    // It is stored as lowest u and v, then highest u and v.
    if (mode == 1 || mode == 2) {
        float lo[2] = {v[0].u, v[0].v}, hi[2] = {v[0].u, v[0].v};
        for (uint32_t i = 1; i < nv; i++) {
            lo[0] = v[i].u < lo[0] ? v[i].u : lo[0];
            lo[1] = v[i].v < lo[1] ? v[i].v : lo[1];
            hi[0] = v[i].u > hi[0] ? v[i].u : hi[0];
            hi[1] = v[i].v > hi[1] ? v[i].v : hi[1];
        }
        u.uvBox[0] = lo[0], u.uvBox[1] = lo[1], u.uvBox[2] = hi[0], u.uvBox[3] = hi[1];
    }
    // Taken before the totals advance, so they point at the first index and vertex of this draw.
    r.firstIndex   = gDraw.indexCount;
    r.indexCount   = appended;
    r.vertexOffset = gDraw.vertexCount;
    gDraw.indexCount += appended;
    gDraw.vertexCount += copied;
    // Makes this record the one to extend under the current serial. Modes 1 and 2 close it, since
    // another draw's vertices would need a different box.
    gExtend = {gExtend.serial, gExtend.serial, line, mode != 1 && mode != 2, 0, 0, 0, nullptr};
    readyPieces();
}

// Releases the pipelines owned by single records. SDL puts off the real destruction until the GPU
// has finished with them, so this may follow a submit directly.
void releaseTransient()
{
    for (uint32_t i = 0; i < gDraw.recordCount; i++)
        if (gDraw.records[i].transient && gDraw.records[i].pipeline)
            SDL_ReleaseGPUGraphicsPipeline(drvGpuDevice(), gDraw.records[i].pipeline);
}

// Keeps the arrays and any mapping for the next batch. The piece count must go to 0, because the
// short path would otherwise write to a record that is no longer in the batch.
void emptyBatch()
{
    releaseTransient();
    gDraw.vertexCount = gDraw.indexCount = gDraw.recordCount = 0;
    gExtend.pieces                                          = 0;
}

// Replaces a buffer that is too small without keeping its contents, which is enough because each
// flush uploads its data afresh. The size is 0 after a failure.
bool ensureBuffer(SDL_GPUBuffer*& buffer, uint32_t& size, uint32_t needed, SDL_GPUBufferUsageFlags usage)
{
    if (buffer && size >= needed)
        return true;
    SDL_GPUDevice* device = drvGpuDevice();
    if (buffer)
        SDL_ReleaseGPUBuffer(device, buffer);
    SDL_GPUBufferCreateInfo info = {};
    info.usage                   = usage;
    info.size                    = grownSize(needed);
    DrvFpuBracket fpu;
    buffer = SDL_CreateGPUBuffer(device, &info);
    size   = buffer ? info.size : 0;
    return buffer != nullptr;
}

// After the flush has written the indices: the next batch maps a fresh one.
void unmapTransfer()
{
    // The vertex pointer must not stay on unmapped memory, and a capacity of 0 makes the next draw
    // map again before it writes.
    if (gDraw.mapped)
        SDL_UnmapGPUTransferBuffer(drvGpuDevice(), gDraw.transfer);
    gDraw.mapped    = false;
    gDraw.vertices  = gDraw.heap;
    gDraw.vertexCap = 0;
}

// With byTop, any raster sharing the same top raster counts, as sub-rasters share its pixels.
// Without it, the raster itself or one below it counts. A raster that is its own parent ends the
// chain.
bool pendingUses(TwRaster* raster, bool byTop)
{
    TwRaster* top = byTop ? drvTopRaster(raster) : raster;
    for (uint32_t i = 0; i < gDraw.recordCount; i++) {
        TwRaster* used = gDraw.records[i].raster;
        if (!used)
            continue;
        if (byTop ? drvTopRaster(used) == top : used == raster)
            return true;
        // destroying a raster whose sub-raster is pending: its chain would dangle
        if (!byTop)
            for (TwRaster* r = used; r->parent && r->parent != r; r = r->parent)
                if (r->parent == raster)
                    return true;
    }
    return false;
}
}  // namespace

// Builds the shaders and the 1 by 1 texture; pipelines and samplers come later, when first needed.
// Returns 1 with a null GPU, where there is nothing to build, and 0 on failure after undoing what
// was made.
int drvDrawStart()
{
    if (drvGpuNull())
        return 1;
    SDL_GPUDevice* device = drvGpuDevice();
    if (!device)
        return 0;
    for (int k = 0; k < 3; k++) {
        gDraw.shaders[k] = drvShaderCreate(device, DrvShaderKind(k));
        if (!gDraw.shaders[k]) {
            drvDrawStop();
            return 0;
        }
    }
    SDL_GPUTextureCreateInfo info = {};
    info.type                     = SDL_GPU_TEXTURETYPE_2D;
    info.format                   = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    info.usage                    = SDL_GPU_TEXTUREUSAGE_SAMPLER;
    info.width = info.height = info.layer_count_or_depth = info.num_levels = 1;
    {
        DrvFpuBracket fpu;
        gDraw.white = SDL_CreateGPUTexture(device, &info);
    }
    if (!gDraw.white) {
        vslLog("driver: SDL_CreateGPUTexture failed: %s\n", SDL_GetError());
        drvDrawStop();
        return 0;
    }
    return 1;
}

// Also cleans up after a partial start, so most objects are tested for null. The device must still
// exist at this point, or the GPU objects are forgotten without being released.
void drvDrawStop()
{
    SDL_GPUDevice* device = drvGpuDevice();
    if (device) {
        // Goes through the record array, so it has to come before that array is freed.
        releaseTransient();
        for (int32_t i = 0; i < gDraw.pipelineCount; i++)
            SDL_ReleaseGPUGraphicsPipeline(device, gDraw.pipelines[i].pipeline);
        for (auto& byFilter : gDraw.samplers)
            for (SDL_GPUSampler* s : byFilter)
                if (s)
                    SDL_ReleaseGPUSampler(device, s);
        for (SDL_GPUShader* s : gDraw.shaders)
            if (s)
                SDL_ReleaseGPUShader(device, s);
        if (gDraw.white)
            SDL_ReleaseGPUTexture(device, gDraw.white);
        if (gDraw.gpuVertices)
            SDL_ReleaseGPUBuffer(device, gDraw.gpuVertices);
        if (gDraw.gpuIndices)
            SDL_ReleaseGPUBuffer(device, gDraw.gpuIndices);
        if (gDraw.transfer) {
            if (gDraw.mapped)
                SDL_UnmapGPUTransferBuffer(device, gDraw.transfer);
            SDL_ReleaseGPUTransferBuffer(device, gDraw.transfer);
        }
    }
    std::free(gDraw.heap);
    std::free(gDraw.indices);
    std::free(gDraw.records);
    // Clears the target too, so draws are dropped until one is set again.
    gDraw = {};
}

void drvDrawSetTarget(SDL_GPUTexture* colour, SDL_GPUTexture* depth, int32_t targetWidth,
                      int32_t targetHeight, int32_t scissorX, int32_t scissorY, int32_t scissorWidth,
                      int32_t scissorHeight)
{
    // The flush draws to the target stored in gDraw, so it has to come before the new one replaces
    // it.
    if (colour != gDraw.target.colour || depth != gDraw.target.depth)
        drvDrawFlush();
    stateChanged();
    gDraw.target = {colour, depth, targetWidth, targetHeight, {scissorX, scissorY, scissorWidth, scissorHeight}};
}

// The mode is outside the state tables but shapes a record's shader and uniforms, so a change has
// to stop the last record from being extended.
void drvDrawSetUiMode(int32_t mode)
{
    if (mode != gUiMode)
        stateChanged();
    gUiMode = mode;
}
int32_t drvDrawUiMode() { return gUiMode; }

// Records that share everything the GPU sees go to it as one draw: their
// indices are rebased onto the first one's vertices, as long as that stays
// within 16 bits. Returns the record past the run that starts at first.
uint32_t runEnd(uint32_t first)
{
    // Compares the uniforms byte by byte. Two records that differ there in any way are drawn
    // apart, which costs a draw but does not change the picture.
    const DrvDrawRecord& a    = gDraw.records[first];
    const uint32_t       base = a.vertexOffset;
    uint32_t             i    = first + 1;
    for (; i < gDraw.recordCount; i++) {
        const DrvDrawRecord& r   = gDraw.records[i];
        // A record's vertices end where the next one's begin. If the run starts at 0 and a record
        // ends at 66000, that record opens a new run, as its rebased indices might not fit 16
        // bits.
        const uint32_t       end = i + 1 < gDraw.recordCount ? gDraw.records[i + 1].vertexOffset : gDraw.vertexCount;
        if (r.pipeline != a.pipeline || r.raster != a.raster || r.sampler != a.sampler ||
            std::memcmp(&r.uniforms, &a.uniforms, sizeof a.uniforms) != 0 || end - base > 65536)
            break;
    }
    return i;
}

// The batch's indices as the GPU draws them.
void writeIndices(uint16_t* out)
{
    // Goes through the same runs as the drawing loop in drvDrawFlush. Records and vertex counts
    // must not change between the two, or indices would be rebased onto the wrong vertex.
    for (uint32_t first = 0; first < gDraw.recordCount;) {
        const uint32_t end  = runEnd(first);
        const uint32_t base = gDraw.records[first].vertexOffset;
        for (uint32_t i = first; i < end; i++) {
            const DrvDrawRecord& r     = gDraw.records[i];
            const uint16_t*      in    = gDraw.indices + r.firstIndex;
            // With a run starting at vertex 100 and this record at 160 the shift is 60, so index 2
            // becomes 62. Indices keep their places in the array; only their values change.
            const uint16_t       shift = uint16_t(r.vertexOffset - base);
            uint16_t*            o     = out + r.firstIndex;
            if (!shift)
                std::memcpy(o, in, size_t(r.indexCount) * 2);
            else
                for (uint32_t k = 0; k < r.indexCount; k++) o[k] = uint16_t(in[k] + shift);
        }
        first = end;
    }
}

// Uploads and draws the batch, then empties it. The batch is also emptied when there is no target
// or a step fails, so those draws are lost rather than tried again.
void drvDrawFlush()
{
    SDL_GPUDevice* device = drvGpuDevice();
    if (!gDraw.recordCount || !device || !gDraw.target.colour) {
        emptyBatch();
        return;
    }
    const uint32_t vertexBytes = gDraw.vertexCount * 32;
    // Rounds up to a multiple of 4: three indices take 6 bytes and are uploaded as 8.
    const uint32_t indexBytes  = (gDraw.indexCount * 2 + 2) & ~3u;
    // Once this succeeds, the vertices are in a mapped transfer buffer with room for the indices
    // behind them. Vertices that had fallen back to the heap are copied in by mapTransfer.
    const bool ready = ensureBuffer(gDraw.gpuVertices, gDraw.gpuVertexBytes, vertexBytes, SDL_GPU_BUFFERUSAGE_VERTEX) &&
                       ensureBuffer(gDraw.gpuIndices, gDraw.gpuIndexBytes, indexBytes, SDL_GPU_BUFFERUSAGE_INDEX) &&
                       ((gDraw.mapped && gDraw.transferBytes >= vertexBytes + indexBytes) ||
                        mapTransfer(vertexBytes + indexBytes));
    SDL_GPUCommandBuffer*  commands = nullptr;
    if (ready) {
        DrvFpuBracket fpu;
        commands = SDL_AcquireGPUCommandBuffer(device);
    }
    if (!commands) {
        vslLog("driver: draw flush failed: %s\n", SDL_GetError());
        emptyBatch();
        return;
    }
    // Needs the mapping, so it comes before unmapTransfer, which in turn comes before the copies
    // that read the buffer.
    writeIndices(reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(gDraw.vertices) + vertexBytes));
    unmapTransfer();
    SDL_GPUCopyPass*           copy = SDL_BeginGPUCopyPass(commands);
    SDL_GPUTransferBufferLocation from = {gDraw.transfer, 0};
    SDL_GPUBufferRegion        to   = {gDraw.gpuVertices, 0, vertexBytes};
    SDL_UploadToGPUBuffer(copy, &from, &to, false);
    from = {gDraw.transfer, vertexBytes};
    to   = {gDraw.gpuIndices, 0, indexBytes};
    SDL_UploadToGPUBuffer(copy, &from, &to, false);
    // Textures are brought up to date here because uploads belong in a copy pass, which cannot be
    // open together with the render pass. The drawing loop asks again with no pass.
    for (uint32_t i = 0; i < gDraw.recordCount; i++)
        if (gDraw.records[i].raster)
            drvTextureFor(gDraw.records[i].raster, copy);
    SDL_EndGPUCopyPass(copy);

    SDL_GPUColorTargetInfo colour = {};
    colour.texture                = gDraw.target.colour;
    // Keeps what earlier flushes drew, as one frame may take several.
    colour.load_op                = SDL_GPU_LOADOP_LOAD;
    colour.store_op               = SDL_GPU_STOREOP_STORE;
    SDL_GPUDepthStencilTargetInfo depth = {};
    depth.texture                       = gDraw.target.depth;
    depth.load_op                       = SDL_GPU_LOADOP_LOAD;
    depth.store_op                      = SDL_GPU_STOREOP_STORE;
    depth.stencil_load_op               = SDL_GPU_LOADOP_DONT_CARE;
    depth.stencil_store_op              = SDL_GPU_STOREOP_DONT_CARE;
    SDL_GPURenderPass* pass =
        SDL_BeginGPURenderPass(commands, &colour, 1, gDraw.target.depth ? &depth : nullptr);
    if (pass) {
        const SDL_Rect scissor = {gDraw.target.scissor[0], gDraw.target.scissor[1], gDraw.target.scissor[2],
                                  gDraw.target.scissor[3]};
        SDL_SetGPUScissor(pass, &scissor);
        const SDL_GPUBufferBinding vb = {gDraw.gpuVertices, 0};
        SDL_BindGPUVertexBuffers(pass, 0, &vb, 1);
        const SDL_GPUBufferBinding ib = {gDraw.gpuIndices, 0};
        SDL_BindGPUIndexBuffer(pass, &ib, SDL_GPU_INDEXELEMENTSIZE_16BIT);
        // Scales pixels to the clip range, which is 2 wide: at 640 by 480 that is 0.003125 and
        // about -0.004167. The sign turns y around, since it grows downward on the screen.
        const VSUniforms vs = {{2.0f / float(gDraw.target.width), -2.0f / float(gDraw.target.height), 0, 0}};
        SDL_PushGPUVertexUniformData(commands, 0, &vs, sizeof vs);
        gGpuDraws = 0;
        for (uint32_t i = 0; i < gDraw.recordCount;) {
            const DrvDrawRecord& r   = gDraw.records[i];
            const uint32_t       end = runEnd(i);
            // Records follow each other in the index array without gaps, so a run spans from its
            // first index to the end of its last record.
            const uint32_t       indexCount =
                gDraw.records[end - 1].firstIndex + gDraw.records[end - 1].indexCount - r.firstIndex;
            // Moves on before the checks below, so skipping a run cannot repeat it forever.
            i                        = end;
            if (!r.pipeline)
                continue;
            SDL_GPUTexture* texture = r.raster ? drvTextureFor(r.raster, nullptr) : gDraw.white;
            if (!texture || !r.sampler)
                continue;
            SDL_BindGPUGraphicsPipeline(pass, r.pipeline);
            const SDL_GPUTextureSamplerBinding binding = {texture, r.sampler};
            SDL_BindGPUFragmentSamplers(pass, 0, &binding, 1);
            SDL_PushGPUFragmentUniformData(commands, 0, &r.uniforms, sizeof r.uniforms);
            // The GPU adds vertexOffset to each index, which are relative to the first record of
            // the run.
            SDL_DrawGPUIndexedPrimitives(pass, indexCount, 1, r.firstIndex, int32_t(r.vertexOffset), 0);
            gGpuDraws++;
        }
        SDL_EndGPURenderPass(pass);
    }
    // Submitted even when no render pass could begin, since an acquired command buffer must not be
    // left open; the uploads then still take place.
    bool submitted;
    {
        DrvFpuBracket fpu;
        submitted = SDL_SubmitGPUCommandBuffer(commands);
    }
    if (!submitted)
        vslLog("driver: SDL_SubmitGPUCommandBuffer failed: %s\n", SDL_GetError());
    emptyBatch();
}

// Draws an opaque black rectangle, given in pixels, through the normal path by changing the states
// for one draw. gUiMode needs no saving, as a draw without a texture uses mode 0.
void drvDrawFillRect(float x0, float y0, float x1, float y1)
{
    const uint32_t rsStates[]  = {kRsZEnable, kRsZWrite, kRsAlphaTest, kRsAlphaBlend, kRsFog, kRsSpecular, kRsCull};
    const uint32_t rsValues[]  = {0, 0, 0, 0, 0, 0, 1};
    const uint32_t tssStates[] = {kTssColourOp, kTssAlphaOp};
    uint32_t       savedRs[7], savedTss[2];
    for (int i = 0; i < 7; i++)
        savedRs[i] = gRs[rsStates[i]], gRs[rsStates[i]] = rsValues[i];
    for (int i = 0; i < 2; i++)
        savedTss[i] = gTss[tssStates[i]], gTss[tssStates[i]] = 3;
    TwRaster* savedBound = gBound;
    gBound               = nullptr;
    // The tables were written directly and not through the setters, so the change has to be
    // announced by hand, or the rectangle could join the record before it.
    stateChanged();
    TwIm2DVertex quad[4] = {
        {x0, y0, 0, 1, 0xFF000000u, 0xFF000000u, 0, 0},
        {x1, y0, 0, 1, 0xFF000000u, 0xFF000000u, 0, 0},
        {x1, y1, 0, 1, 0xFF000000u, 0xFF000000u, 0, 0},
        {x0, y1, 0, 1, 0xFF000000u, 0xFF000000u, 0, 0},
    };
    appendDraw(kTriFan, quad, 4, nullptr, 0);
    gBound = savedBound;
    for (int i = 0; i < 7; i++)
        gRs[rsStates[i]] = savedRs[i];
    for (int i = 0; i < 2; i++)
        gTss[tssStates[i]] = savedTss[i];
    // Announced again after restoring, or the next draw could join the black rectangle's record.
    stateChanged();
}

// The flush must come before the dirty mark: pending draws were made with the old pixels. The mark
// goes on the top raster, where the texture is kept for its sub-rasters too.
void drvDrawTextureChanged(TwRaster* raster)
{
    if (pendingUses(raster, true))
        drvDrawFlush();
    drvRasterExt(drvTopRaster(raster))->dirty = 1;
}

// To be called before pixels are written, so pending draws are finished with the old ones;
// drvDrawTextureChanged then marks the new.
void drvDrawTextureWriting(TwRaster* raster)
{
    if (pendingUses(raster, true))
        drvDrawFlush();
}

// Has to run while the raster is still alive, because the search follows parent pointers and the
// flush reads the rasters of its records.
void drvDrawForgetRaster(TwRaster* raster)
{
    if (gBound == raster) {
        gBound = nullptr;
        stateChanged();
    }
    if (pendingUses(raster, false))
        drvDrawFlush();
}

// Setting a value again changes nothing, so repeated settings do not split records. Pending
// records carry their own copy of the state, so no flush is needed. Numbers from 256 up are
// ignored, and the result is 0 in each case.
int32_t twD3DDevSetRenderState(uint32_t state, uint32_t value)
{
    drvTrace("twD3DDevSetRenderState", (void*)(uintptr_t)state, (void*)(uintptr_t)value, nullptr);
    if (state < 256 && gRs[state] != value) {
        gRs[state] = value;
        stateChanged();
    }
    return 0;
}

// Only stage 0 is kept, as records have a single texture; other stages are accepted and ignored.
int32_t twD3DDevSetTextureStageState(uint32_t stage, uint32_t state, uint32_t value)
{
    drvTrace("twD3DDevSetTextureStageState", (void*)(uintptr_t)stage, (void*)(uintptr_t)state,
             (void*)(uintptr_t)value);
    if (stage == 0 && state < 32 && gTss[state] != value) {
        gTss[state] = value;
        stateChanged();
    }
    return 0;
}

// The raster is stored by address and read again at the flush, so it has to stay alive until then
// or be given to drvDrawForgetRaster.
int32_t twD3DDevSetTexture(uint32_t stage, TwRaster* raster)
{
    drvTrace("twD3DDevSetTexture", (void*)(uintptr_t)stage, raster, nullptr);
    if (stage == 0 && gBound != raster) {
        gBound = raster;
        stateChanged();
    }
    return 0;
}

// The vertices are copied into the batch, so the caller may reuse its array at once.
int32_t twD3DDevDrawPrimitive(uint32_t type, uint32_t format, TwIm2DVertex* vertices, uint32_t count, uint32_t)
{
    drvTrace("twD3DDevDrawPrimitive", (void*)(uintptr_t)type, (void*)(uintptr_t)format, vertices);
    appendDraw(type, vertices, count, nullptr, 0);
    return 0;
}

namespace {
// Kept out of line so that the cost of tracing stays out of the entry point's short path.
__attribute__((noinline)) int32_t drawIndexedTraced(uint32_t type, uint32_t format, TwIm2DVertex* vertices,
                                                    uint32_t count, uint16_t* indices, uint32_t indexCount)
{
    drvTrace("twD3DDevDrawIndexedPrimitive", (void*)(uintptr_t)type, (void*)(uintptr_t)format, vertices);
    if (!extendWithPiece(type, vertices, count, indices, indexCount))
        appendDraw(type, vertices, count, indices, indexCount);
    return 0;
}

__attribute__((noinline)) int32_t drawIndexedGeneral(uint32_t type, TwIm2DVertex* vertices, uint32_t count,
                                                     uint16_t* indices, uint32_t indexCount)
{
    appendDraw(type, vertices, count, indices, indexCount);
    return 0;
}
}  // namespace

// A depth-sorted frame makes one of these per piece: the short path calls
// nothing, so it needs no frame of its own.
int32_t twD3DDevDrawIndexedPrimitive(uint32_t type, uint32_t format, TwIm2DVertex* vertices, uint32_t count,
                                     uint16_t* indices, uint32_t indexCount, uint32_t)
{
    if (drvTraceState)
        return drawIndexedTraced(type, format, vertices, count, indices, indexCount);
    // The short path has to come first: it changes nothing when it refuses, so the general path
    // can then take the same draw whole.
    if (extendWithPiece(type, vertices, count, indices, indexCount))
        return 0;
    return drawIndexedGeneral(type, vertices, count, indices, indexCount);
}

uint32_t  drvDrawRenderState(uint32_t state) { return state < 256 ? gRs[state] : 0; }
uint32_t  drvDrawStageState(uint32_t state) { return state < 32 ? gTss[state] : 0; }
TwRaster* drvDrawBoundTexture() { return gBound; }

// Points into the live batch: a later draw may move the array, and a flush empties it.
const DrvDrawRecord* drvDrawRecords(uint32_t* count)
{
    *count = gDraw.recordCount;
    return gDraw.records;
}

// These are the indices before runs are joined, so each still counts from its own record's
// vertexOffset.
const uint16_t* drvDrawIndices(uint32_t* count)
{
    *count = gDraw.indexCount;
    return gDraw.indices;
}

// Keeps its value when a flush ends before the render pass, because the count restarts only there.
uint32_t drvDrawGpuDraws() { return gGpuDraws; }

// Transient pipelines are not counted, so this stops at 64.
uint32_t drvDrawPipelinesCached() { return uint32_t(gDraw.pipelineCount); }
