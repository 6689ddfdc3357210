// The simulation hash over a hand-built state, against the bytes written out
// here field by field, and its file of one line per controller poll.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Qge/Pc/qpad.h"
#include "Qge/QgeMods/qmath.h"
#include "com/action/contrler.h"
#include "com/action/game.h"
#include "com/action/rider.h"
#include "com/action/camera.h"
#include "pacing/vslpacing.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {
// Checks the simulation hash against an independent listing of the state's bytes. SetUp() fills
// the global pads, cameras, riders, random state and timer with known values; expected() writes
// them out through Bytes, and fnv() hashes that list for comparison. The tests then change one
// field at a time to see whether the hash moves, and poll the installed hook to check the files it
// writes. Since the state is global, SetUp() is also called again inside the loops, and TearDown()
// clears most of it.
struct Bytes {
    std::vector<uint8_t> b;
    // Low byte first: 0xFFFFFFFE goes in as FE FF FF FF.
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            b.push_back(uint8_t(v >> (8 * i)));
    }
    // Takes the float's bits, not its value: 1.5f is 0x3FC00000 and goes in as 00 00 C0 3F. Thus
    // 0.0 and -0.0 differ here although they compare equal.
    void f32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
    void vec(float x, float y, float z)
    {
        f32(x);
        f32(y);
        f32(z);
    }
    void u8(uint8_t v) { b.push_back(v); }
    // Two bytes, low first; -3 is 0xFFFD and goes in as FD FF.
    void i16(int16_t v)
    {
        u8(uint8_t(v));
        u8(uint8_t(uint16_t(v) >> 8));
    }
};

// 64-bit FNV-1a: the xor comes before the multiply, and swapping the two would give another hash.
// An empty list gives the starting value.
uint64_t fnv(const std::vector<uint8_t>& b)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t c : b)
        h = (h ^ c) * 0x100000001b3ull;
    return h;
}

class VslSimHash : public ::testing::Test {
protected:
    void SetUp() override
    {
        gQmathTables.random = 0x8badf00d;
        gContrlerPads[0]    = ContrlerPad{};
        gContrlerPads[1]    = ContrlerPad{};
        device              = QpadDevice{};
        device.flags        = 0x3F01;  // only the low byte counts
        device.buttons      = 0x80000021;
        // Runs from -0.75 in steps of 0.25, so slot 3 is exactly 0 and slot 4, the first one left
        // out of the hash, is 0.25.
        for (int i = 0; i < 22; i++)
            device.slots[i] = 0.25f * float(i + 1) - 1.0f;
        gContrlerPads[0].device = &device;
        gContrlerPads[0].flags  = kContrlerReconnected;
        // The null device must still take up its place in the bytes, as zeros.
        gContrlerPads[1].flags  = kContrlerLost;  // and no device
        gGameTimer    = -2;
        // The number 5 itself is hashed too, which is why changing it to 4 counts although the
        // camera record stays the same.
        gCameraPlayer = 5;  // hashes record 0
        gCameras[0]   = CameraRec{};
        gCameras[0].eye    = {1.5f, -200.0f, 3e-3f};
        gCameras[0].target = {-7.0f, 0.5f, 1e6f};
        gCameras[1]   = CameraRec{};
        gCameras[1].eye = {9.0f, 9.0f, 9.0f};
        // Most values shift with n, so swapping the two riders would change the bytes.
        for (int n = 0; n < 2; n++) {
            RiderRec& r    = gPlayerRecsGroup[n];
            r              = RiderRec{};
            r.physState    = uint8_t(3 + n);
            r.contactKind  = 0xC1;
            r.stateLevels[0] = 1, r.stateLevels[1] = 2, r.stateLevels[2] = 0x80, r.stateLevels[3] = uint8_t(7 + n);
            r.flags        = 0x10000400u + uint32_t(n);
            // Negative, so that the widening to 32 bits has to carry the sign.
            r.stepsLeft    = int16_t(-3 - n);
            r.position     = {100.5f + n, -2.0f, 3.0f};
            r.velocity     = {0.1f, 0.2f, -0.3f};
            // Each entry of one matrix is different, so a wrong row or column shows: for rider 1,
            // m[1][2] is 6 * 0.5 + 1 = 4.
            for (int i = 0; i < 4; i++)
                for (int j = 0; j < 4; j++)
                    r.orientation.m[i][j] = float(i * 4 + j) * 0.5f + float(n);
            r.spin[0] = -1, r.spin[1] = 0x1234, r.spin[2] = int16_t(-0x7000 + n);
            // Outside the 16-bit range, so a total cut to 16 bits would not match.
            r.airSpinTotal = -70000;
            r.runScore     = 123456u + uint32_t(n);
        }
    }
    void TearDown() override
    {
        // Also drops the pointer to the fixture's device before the fixture is destroyed.
        gContrlerPads[0] = ContrlerPad{};
        gContrlerPads[1] = ContrlerPad{};
        gPlayerRecsGroup[0] = gPlayerRecsGroup[1] = RiderRec{};
        gCameras[0] = gCameras[1] = CameraRec{};
        gCameraPlayer = 0;
        gGameTimer    = 0;
    }

    // The bytes in their listed order, from the records as the test set them.
    std::vector<uint8_t> expected() const
    {
        Bytes b;
        b.u32(gQmathTables.random);
        b.u32(kContrlerReconnected);
        // What is left of 0x3F01 once the upper bits are masked off.
        b.u32(0x01);
        b.u32(device.buttons);
        for (int i = 0; i < 4; i++)
            b.f32(device.slots[i]);
        b.u32(kContrlerLost);
        // Six zero words for the missing device: its flags, its buttons and four slots.
        for (int i = 0; i < 6; i++)
            b.u32(0);
        b.u32(5);  // the camera's player, then record 0's eye and target
        b.vec(1.5f, -200.0f, 3e-3f);
        b.vec(-7.0f, 0.5f, 1e6f);
        for (const RiderRec& r : gPlayerRecsGroup) {
            // Single bytes in the record, but a full word each in the list, unlike the state
            // levels below.
            b.u32(r.physState);
            b.u32(r.contactKind);
            for (uint8_t l : r.stateLevels)
                b.u8(l);
            b.u32(r.flags);
            // Through int32_t first to extend the sign: -3 becomes 0xFFFFFFFD, not 0x0000FFFD.
            b.u32(uint32_t(int32_t(r.stepsLeft)));
            b.vec(r.position.x, r.position.y, r.position.z);
            b.vec(r.velocity.x, r.velocity.y, r.velocity.z);
            // Only the first two rows and their first three columns are hashed; the third row and
            // the fourth column are not.
            b.vec(r.orientation.m[0][0], r.orientation.m[0][1], r.orientation.m[0][2]);
            b.vec(r.orientation.m[1][0], r.orientation.m[1][1], r.orientation.m[1][2]);
            for (int16_t s : r.spin)
                b.i16(s);
            b.u32(uint32_t(r.airSpinTotal));
            b.u32(r.runScore);
        }
        b.u32(0xFFFFFFFEu);  // the game timer
        return b.b;
    }

    // A member, so the pointer in pad 0 stays valid for the whole test.
    QpadDevice device{};
};

TEST_F(VslSimHash, HashesTheListedBytesInOrder)
{
    uint8_t        out[300];
    const uint32_t n = vslSimStateBytes(out);
    // 88 bytes for random state, pads and camera, 82 for each of two riders, and 4 for the timer:
    // 88 + 164 + 4 = 256.
    ASSERT_EQ(n, 256u);
    const std::vector<uint8_t> want = expected();
    ASSERT_EQ(want.size(), 256u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), want);
    EXPECT_EQ(vslSimStateHash(), fnv(want));
}

// Every listed field reaches the hash; fields beside them do not.
TEST_F(VslSimHash, OnlyTheListedFieldsCount)
{
    struct Case {
        const char*           what;
        std::function<void()> change;
        bool                  counts;
    };
    // These references outlive each SetUp(), which assigns into the same records rather than
    // replacing them.
    RiderRec&   r0 = gPlayerRecsGroup[0];
    RiderRec&   r1 = gPlayerRecsGroup[1];
    QpadDevice& d  = device;
    // Several changes are as small as they can be. Slot 3 holds 0, so negating it flips the sign
    // bit alone, and 3.0000002f is the next float above 3.
    const Case  cases[] = {
        {"random state", [] { gQmathTables.random ^= 1u << 31; }, true},
        {"pad flags", [] { gContrlerPads[1].flags ^= 0x100; }, true},
        {"device flags byte", [&] { d.flags ^= 0x80; }, true},
        {"device buttons", [&] { d.buttons ^= 0x4000; }, true},
        {"analog slot 3", [&] { d.slots[3] = -d.slots[3]; }, true},
        {"a device for pad 1", [&] { gContrlerPads[1].device = &d; }, true},
        {"camera player", [] { gCameraPlayer = 4; }, true},
        {"camera 0 eye", [] { gCameras[0].eye.y += 1.0f; }, true},
        {"camera 0 target", [] { gCameras[0].target.z = -gCameras[0].target.z; }, true},
        {"camera 1 for player 1", [] { gCameraPlayer = 1; }, true},
        {"camera 1 eye while player 5", [] { gCameras[1].eye.x = 0.0f; }, false},
        {"camera 0 eye velocity", [] { gCameras[0].eyeVelocity.x = 1.0f; }, false},
        {"camera 0 wanted eye", [] { gCameras[0].wantedEye.x = 1.0f; }, false},
        {"physics state", [&] { r1.physState++; }, true},
        {"contact kind", [&] { r0.contactKind = 0x41; }, true},
        {"state level 3", [&] { r1.stateLevels[3]++; }, true},
        {"flags", [&] { r0.flags ^= 1u << 30; }, true},
        {"steps left, high half", [&] { r1.stepsLeft = int16_t(r1.stepsLeft ^ 0x4000); }, true},
        {"position", [&] { r0.position.z = 3.0000002f; }, true},
        {"velocity", [&] { r1.velocity.x = -r1.velocity.x; }, true},
        {"forward row", [&] { r0.orientation.m[0][2] += 1.0f; }, true},
        {"up row", [&] { r1.orientation.m[1][0] += 1.0f; }, true},
        {"spin", [&] { r0.spin[2] ^= 0x100; }, true},
        {"air spin total", [&] { r1.airSpinTotal ^= 1 << 24; }, true},
        {"run score", [&] { r0.runScore++; }, true},
        {"game timer", [] { gGameTimer = 1 << 30; }, true},
        {"pad repeat", [] { gContrlerPads[0].repeat++; }, false},
        {"pad held", [] { gContrlerPads[0].state.held ^= 1; }, false},
        {"device changed", [&] { d.changed ^= 1; }, false},
        {"analog slot 4", [&] { d.slots[4] += 1.0f; }, false},
        {"device flags above the byte", [&] { d.flags ^= 0x100; }, false},
        {"side row", [&] { r0.orientation.m[2][0] += 1.0f; }, false},
        {"fourth column", [&] { r1.orientation.m[0][3] += 1.0f; }, false},
        {"speed", [&] { r0.speed += 1.0f; }, false},
        {"state tick counter", [&] { r1.levelTicks[0]++; }, false},
        {"trick rotation", [&] { r0.trickRotation++; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the previous case's change, so each case differs from the base state in one way
        // only.
        SetUp();
        const uint64_t before = vslSimStateHash();
        c.change();
        EXPECT_EQ(vslSimStateHash() != before, c.counts);
    }
}

uint32_t gFrame;

// One line per poll, counted from 0 and flushed at once, and nothing else;
// with VSL_SIM_TRACE also rider 0's line counter, shown frame, mode, sub-step,
// phase and position beside it, and his changes in the log.
TEST_F(VslSimHash, WritesALinePerPollAndTheTraceOnlyWhenAskedFor)
{
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // deduce.
    for (const char* trace : {static_cast<const char*>(nullptr), "0", "1"}) {
        SCOPED_TRACE(trace ? trace : "unset");
        SetUp();
        // "0" has to behave like unset.
        const bool        traced = trace && trace[0] == '1';
        TempDir           dir;
        const std::string path = dir.file("hash.txt");
        EnvVar            v("VSL_SIM_HASH", path.c_str());
        EnvVar            t("VSL_SIM_TRACE", trace);
        LogCapture        log;
        // Runs after both variables are set, and has to leave a poll hook behind.
        vslSimHashInstall();
        ASSERT_NE(gVslTracePoll, nullptr);
        vslPacingSetFrameSource([] { return gFrame; });
        gFrame               = 41;
        // Taken before the poll, which must write the hash of the state as it stands at that
        // moment.
        const uint64_t first = vslSimStateHash();
        gVslTracePoll();
        gQmathTables.random++;
        RiderRec& r      = gPlayerRecsGroup[0];
        r.stateLevels[0] = kRiderModeBail;
        r.stateLevels[1] = 3;
        // Awkward values for the trace's text: a negative fraction, a float that needs nine digits
        // (1e30f prints as 1.00000002e+30) and a NaN.
        r.position       = {-0.125f, 1e30f, std::numeric_limits<float>::quiet_NaN()};
        gFrame           = 43;
        const uint64_t second = vslSimStateHash();
        gVslTracePoll();
        // The hook and the frame source are global, so both are cleared before the next pass.
        gVslTracePoll = nullptr;
        vslPacingSetFrameSource(nullptr);
        // Each line is 19 characters (a digit, a space, 16 hex digits, a newline), so two lines
        // and the terminator take 39.
        char want[64];
        snprintf(want, sizeof want, "0 %016llx\n1 %016llx\n", (unsigned long long)first, (unsigned long long)second);
        EXPECT_EQ(readFile(path), want);
        EXPECT_TRUE(log.has("simhash: per-tick simulation hash into " + path + "\n")) << log.text();
        EXPECT_EQ(log.has("simhash: line 1: rider 0 mode 6 state "), traced) << log.text();
        EXPECT_EQ(log.has("simhash: line "), traced) << log.text();
        if (traced)
            EXPECT_EQ(readFile(path + ".rider"), "0 41 1 2 128 100.5 -2 3\n1 43 6 3 128 -0.125 1.00000002e+30 nan\n");
        else
            EXPECT_FALSE(std::filesystem::exists(path + ".rider"));
    }
}

TEST(VslSimHashDeath, AnUnwritablePathEndsTheRun)
{
    EnvVar v("VSL_SIM_HASH", "/nonexistent-folder/hash.txt");
    // The exit takes place in a child process, and the pattern is matched against what it wrote to
    // stderr.
    EXPECT_EXIT(vslSimHashInstall(), testing::ExitedWithCode(1),
                "simhash: cannot write /nonexistent-folder/hash.txt");
}
}  // namespace
