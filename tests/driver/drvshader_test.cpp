#include "driver/drvshader.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/logcapture.h"

namespace {
std::string text(const DrvShaderCode& code) { return std::string(reinterpret_cast<const char*>(code.code), code.bytes); }
}  // namespace

TEST(DrvShader, ChoosesTheFirstCarriedFormTheDeviceAccepts)
{
    const uint32_t dxil = SDL_GPU_SHADERFORMAT_DXIL, spirv = SDL_GPU_SHADERFORMAT_SPIRV,
                   msl = SDL_GPU_SHADERFORMAT_MSL, dxbc = SDL_GPU_SHADERFORMAT_DXBC,
                   metallib = SDL_GPU_SHADERFORMAT_METALLIB;
    struct Case {
        uint32_t offered, chosen;  // 0: none
    };
    // DXIL is not carried, so a device offering it gets its next choice.
    const Case cases[] = {{spirv, spirv},       {msl, msl},           {spirv | msl, spirv}, {dxil | spirv | msl, spirv},
                          {dxil | msl, msl},    {dxil, 0},            {dxbc | metallib, 0}, {0, 0}};
    for (const Case& c : cases) {
        for (int kind = kDrvShaderVertex; kind <= kDrvShaderInterface; kind++) {
            SCOPED_TRACE(testing::Message() << std::hex << c.offered << " kind " << kind);
            DrvShaderCode code = {};
            EXPECT_EQ(drvShaderChoose(c.offered, DrvShaderKind(kind), &code), c.chosen ? 1 : 0);
            EXPECT_EQ(code.format, c.chosen);
        }
    }
}

// The device is offered these and no other: a driver picked for DXIL or DXBC
// could make none of the shaders.
TEST(DrvShader, TheDeviceIsOfferedOnlyTheCarriedForms)
{
    EXPECT_EQ(drvShaderFormats(), uint32_t(SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_MSL));
}

TEST(DrvShader, CarriesSpirvAndMetalSourceOfEachShader)
{
    struct Case {
        DrvShaderKind kind;
        const char*   entry;
    };
    const Case cases[] = {{kDrvShaderVertex, "vertex vsMain_out vsMain("},
                          {kDrvShaderNormal, "fragment psMain_out psMain("},
                          {kDrvShaderInterface, "fragment psMain_out psMain("}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        DrvShaderCode spirv = {}, msl = {};
        ASSERT_EQ(drvShaderChoose(SDL_GPU_SHADERFORMAT_SPIRV, c.kind, &spirv), 1);
        ASSERT_GE(spirv.bytes, 20u);
        EXPECT_EQ(spirv.bytes % 4, 0u);
        uint32_t magic;
        memcpy(&magic, spirv.code, 4);
        EXPECT_EQ(magic, 0x07230203u);

        ASSERT_EQ(drvShaderChoose(SDL_GPU_SHADERFORMAT_MSL, c.kind, &msl), 1);
        const std::string source = text(msl);
        EXPECT_EQ(source.find('\0'), std::string::npos);  // the length leaves the terminator out
        EXPECT_NE(source.find("#include <metal_stdlib>"), std::string::npos);
        // The entry keeps its name, and the bindings are the slots SDL's Metal back end uses.
        const size_t entry = source.find(c.entry);
        ASSERT_NE(entry, std::string::npos) << source;
        const std::string signature = source.substr(entry, source.find('\n', entry) - entry);
        EXPECT_NE(signature.find("[[buffer(0)]]"), std::string::npos) << signature;
        if (c.kind != kDrvShaderVertex) {
            EXPECT_NE(signature.find("[[texture(0)]]"), std::string::npos) << signature;
            EXPECT_NE(signature.find("[[sampler(0)]]"), std::string::npos) << signature;
        }
    }
}

TEST(DrvShader, NoAcceptedFormatIsLoggedAndFails)
{
    LogCapture log;
    EXPECT_EQ(drvShaderCreate(nullptr, kDrvShaderNormal), nullptr);  // a missing device offers nothing
    EXPECT_TRUE(log.has("driver: no shader format for this GPU driver (formats 0)\n")) << log.text();
}
