/*
 * Checks the debug drawing by what it leaves behind: the normal and edge lines put in the 3D
 * packet buffer, and the version text sent through the debug print interface. The fixture points
 * the global face list and player 1's rider at its own members, each case begins a frame, draws,
 * and reads the packets back as plain lines sorted by colour. The version test swaps the print
 * function for a recorder and parses what it received.
 */
#include "com/qge/LmIF/lmappdebug.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qtaginf.h"
#include "com/action/comdata.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/LmIF/lmifpacket.h"
#include "com/qge/qactor.h"
#include "support/primrecord.h"

namespace {
// Colour is packed with red in the lowest byte, so 0x00FFFF means full red and green with no blue.
struct Line {
    float a[3], b[3];
    uint32_t colour;
};

// The world lines written since the frame began, from the packet buffer.
std::vector<Line> linesWritten()
{
    std::vector<Line> out;
    // Steps by one packet size from the buffer's start to the write pointer, so it holds only
    // while the frame has nothing but two-point line packets.
    for (uint8_t* p = gLmifPrim3DBufferGroup; p + sizeof(LmifPacketLineG2) <= gLmifPrim3D; p += sizeof(LmifPacketLineG2)) {
        const LmifPacketLineG2* l = reinterpret_cast<const LmifPacketLineG2*>(p);
        const LmifWorldVertex*  w = l->world;
        out.push_back({{w[0].x, w[0].y, w[0].z}, {w[1].x, w[1].y, w[1].z},
                       uint32_t(l->head.r) | uint32_t(l->head.g) << 8 | uint32_t(l->head.b) << 16});
    }
    return out;
}

// A right triangle flat in y with legs of 30 along x and z; for x = 100 its centre is at x = (100
// + 130 + 100) / 3 = 110, z = 10.
QTagFace face(float x, float y, float z)
{
    QTagFace f{};
    const float v[3][3] = {{x, y, z}, {x + 30, y, z}, {x, y, z + 30}};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            f.rows[i][k] = v[i][k];
    return f;
}

class LmAppDebug : public ::testing::Test {
protected:
    void SetUp() override
    {
        primFreshFrame();
        rider_.position               = {100, 0, 0};
        gCurrentPlayer                = 1;
        gPlayerRecsGroup[1].riderActor = &rider_;
        gQtaginfFaces                 = faces_;
        gQtaginfFaceCount             = 2;
    }
    void TearDown() override
    {
        // These globals point into the fixture, which is destroyed after each test, so they must
        // not outlive it.
        gPlayerRecsGroup[1].riderActor = nullptr;
        gQtaginfFaces                 = nullptr;
        gQtaginfFaceCount             = 0;
        gLmDebugFlags                 = 0;
    }
    QActor   rider_{};
    // One face near the rider, one 1,800 units off: its edges are in reach,
    // its normal is not.
    QTagFace faces_[2] = {face(100, 0, 0), face(1900, 0, 0)};
};
}  // namespace

TEST_F(LmAppDebug, NormalsAndEdgesWithinTheirReachOfTheRider)
{
    struct Case {
        uint32_t flags;
        size_t   normals, edges;
    };
    // Six edges are three from each of the two faces.
    for (const Case& c : {Case{0, 0, 0}, Case{kLmDebugNormals, 1, 0}, Case{kLmDebugEdges, 0, 6},
                          Case{kLmDebugNormals | kLmDebugEdges, 1, 6}}) {
        // Starts the packets afresh, or the lines of the case before would be counted again.
        lmifBegin();
        gLmDebugFlags = c.flags;
        EXPECT_EQ(lmappDrawDebug(nullptr), 1);
        size_t normals = 0, edges = 0;
        for (const Line& l : linesWritten()) {
            if (l.colour == 0x00FFFF) {
                normals++;
                // From the face's centre 100 units along its normal (edge 1 x edge 2 = -y).
                EXPECT_FLOAT_EQ(l.a[0], 110.0f);
                EXPECT_FLOAT_EQ(l.a[2], 10.0f);
                EXPECT_FLOAT_EQ(l.b[1], -100.0f);
            } else {
                edges++;
            }
        }
        EXPECT_EQ(normals, c.normals) << c.flags;
        EXPECT_EQ(edges, c.edges) << c.flags;
    }
    // Without a rider nothing is drawn.
    gPlayerRecsGroup[1].riderActor = nullptr;
    lmifBegin();
    gLmDebugFlags = kLmDebugEdges;
    lmappDrawDebug(nullptr);
    EXPECT_TRUE(linesWritten().empty());
}

namespace {
std::string gPrinted;
int32_t     gPrintX, gPrintY;
int32_t     capturePrint(int32_t x, int32_t y, const char* format, ...)
{
    char    text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gPrinted = text, gPrintX = x, gPrintY = y;
    return 0;
}
}  // namespace

TEST(LmAppDebugPrint, VersionLineAtTheTopMiddle)
{
    // The interface is global, so the old function goes back before the checks.
    auto* old                     = gQglDebugInterface.printAt;
    gQglDebugInterface.printAt    = capturePrint;
    lmappPrintVersion();
    gQglDebugInterface.printAt = old;
    EXPECT_EQ(gPrintX, 320);
    EXPECT_EQ(gPrintY, 0);
    // The build's date and time as the compiler spells them: "Mmm dd yyyy,hh:mm:ss".
    char month[4] = {};
    int  day = 0, year = 0, h = 0, m = 0, sec = 0, used = 0;
    // %n does not count towards the six conversions; it stores how far the parse got, which shows
    // that nothing follows the seconds.
    EXPECT_EQ(std::sscanf(gPrinted.c_str(), "Lumen VSL : %3s %d %d,%d:%d:%d%n", month, &day, &year, &h, &m, &sec, &used), 6)
        << gPrinted;
    EXPECT_EQ(size_t(used), gPrinted.size());
    // The prefix takes 12 characters, the date 11, the comma 1 and the time 8; a one-digit day is
    // padded with a space, so the length stays 32.
    EXPECT_EQ(gPrinted.size(), 12u + 11 + 1 + 8) << gPrinted;
}
