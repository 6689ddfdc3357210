#include <gtest/gtest.h>

#include <string>

#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmem.h"
#include "com/qge/LmIF/lmifqres.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "ovltest.h"
#include "platform/vslslot32.h"
#include "support/debugprint.h"
#include "support/fakematerials.h"
#include "support/qalwriter.h"
#include "tessel/core/twengine.h"

namespace {
// The misc library on the RAM disk, with the overlay's assets; `replace`
// swaps one asset's bytes (an empty name leaves it out).
class OvlLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        TwEngineInit(nullptr, 0);
        startEngineFiles();
        qmemStaticInit(1 << 20);
        qstringInit();
    }
    void open(uint32_t asset = 0, const std::string* bytes = nullptr, bool drop = false)
    {
        if (drop)
            open({{asset, nullptr}});
        else if (bytes)
            open({{asset, bytes}});
        else
            open(std::vector<std::pair<uint32_t, const std::string*>>{});
    }
    void open(const std::vector<std::pair<uint32_t, const std::string*>>& swaps)
    {
        QalLibrary lib;
        resAddOverlayAssets(lib);
        for (const auto& [asset, bytes] : swaps)
            for (size_t i = 0; i < lib.groups.size(); i++)
                if (lib.groups[i].id == asset) {
                    if (!bytes)
                        lib.groups.erase(lib.groups.begin() + long(i));
                    else
                        lib.groups[i].assets[0] = qalPlain(*bytes);
                    break;
                }
        image                             = qalBuild(lib);
        const QfileDevice*       ram      = qfileGetDevices()->devices[1];
        static const char* const kNames[] = {"ADDRESS", "SIZE"};
        const uintptr_t          values[] = {reinterpret_cast<uintptr_t>(image.data()), image.size()};
        gQresMiscLib                      = qassetOpenLibrary(qfileDeviceControl(ram, 2, kNames, values));
        ASSERT_NE(gQresMiscLib, nullptr);
    }
    std::string       image;
    DebugPrintCapture print;
};

TEST_F(OvlLoad, FontsTakeTheirSlotsAndSetsRegister)
{
    open();
    qrollerResetReserve();
    ovlLoadFonts();
    for (int f = 0; f < kOvlFonts; f++) {
        EXPECT_EQ(gOvlFonts[f].height, 10);
        EXPECT_EQ(gOvlFonts[f].firstCode, 32);
        EXPECT_EQ(gOvlFonts[f].glyphCount, 95);
    }
    // small and icons take two slots each, the others one; then the icon
    // sprite and the debug texture
    EXPECT_EQ(*gOvlFonts[kOvlFontSmall].material, 0);
    EXPECT_EQ(*gOvlFonts[kOvlFontTiny].material, 2);
    EXPECT_EQ(*gOvlFonts[kOvlFontButton].material, 3);
    EXPECT_EQ(*gOvlFonts[kOvlFontIcons].material, 4);
    EXPECT_EQ(gOvlIconSlot, 6);
    EXPECT_EQ(gQrollerReserved, 8u);
    ovlLoadStrings(0);
    EXPECT_STREQ(qstringGet(4217), "t4217");
    EXPECT_STREQ(qstringGet(8252), "t8252");
    ovlUnloadStrings();
    gPlayerCount = 2;  // the two-player texts come from their own asset
    ovlLoadStrings(0);
    EXPECT_STREQ(qstringGet(4217), "t4217");
    EXPECT_STREQ(qstringGet(12365), "t12365");
    ovlUnloadStrings();
}

// Each key's page in its slot, told apart by size (asset a is a x 10 wide):
// a two-page font draws from the page of its second key, at its first slot.
TEST_F(OvlLoad, EachKeyInItsSlotAndTwoPageFontsDrawFromTheirSecondKey)
{
    open();
    QalLibrary pages;
    for (uint32_t a = 9; a <= 19; a++)  // keys 0x30-0x3A
        pages.groups.push_back({a, {qalPlain(fakeOverlayImage(uint16_t(a * 10), uint16_t(a)))}});
    const std::string        pageImage = qalBuild(pages);
    const QfileDevice*       ram       = qfileGetDevices()->devices[1];
    static const char* const kNames[]  = {"ADDRESS", "SIZE"};
    const uintptr_t          values[]  = {reinterpret_cast<uintptr_t>(pageImage.data()), pageImage.size()};
    gQresMaterialLib                   = qassetOpenLibrary(qfileDeviceControl(ram, 2, kNames, values));
    ASSERT_NE(gQresMaterialLib, nullptr);
    FakeMaterials fakes;
    lmifqresReset();
    qrollerResetReserve();
    ovlLoadFonts();

    // slot: small 0x31, 0x30; tiny 0x32; button 0x33; icons 0x35, 0x34; the
    // icon sprite 0x39; the debug texture 0x3A
    const int widths[] = {100, 90, 110, 120, 140, 130, 180, 190};
    for (int slot = 0; slot < 8; slot++)
        EXPECT_EQ(gQrollerModels[slot].width, widths[slot]) << "slot " << slot;
    qoverInit();
    for (const auto& [font, width] : {std::pair{kOvlFontSmall, 100u}, {kOvlFontIcons, 140u}}) {
        const QoverHandle h = qoverAddText(0, &gOvlFonts[font], "c", 0, 0, 0, 0);
        ASSERT_NE(h, kQoverNone);
        const auto* p = reinterpret_cast<const LmifPacketFT4*>(qoverItemAt(h, gQoverFrame)->packet);
        const auto* m = static_cast<const FakeMaterial*>(vslSlot32Get(p->material));
        ASSERT_TRUE(m) << font;
        EXPECT_EQ(m->width, width) << font;
    }
    qassetCloseLibrary(gQresMaterialLib);
    gQresMaterialLib = nullptr;
}

TEST_F(OvlLoad, MissingOrBrokenAssetsAreFatal)
{
    const std::string shortFont(5, '\0');
    std::string       badSet = resStringSet(4096, {"a", "b"});
    badSet[10]               = char(0x7F);  // the second text's offset past the block
    std::string unended = resStringSet(8192, {"abc"});
    unended.pop_back();
    struct Case {
        uint32_t           asset;
        const std::string* bytes;
        bool               drop, strings;
        const char*        message;
    };
    const Case cases[] = {
        {30002, nullptr, true, false, "missing font data \\(tiny\\)"},
        {30004, &shortFont, false, false, "error parsing font \\(button\\)"},
        {30005, nullptr, true, false, "missing font data \\(icons\\)"},
        {32001, nullptr, true, true, "string table not found - invalid language\\?"},
        {32001, &badSet, false, true, "string table is not a string set"},
        {32005, &unended, false, true, "string table is not a string set"},
    };
    for (const Case& c : cases) {
        open(c.asset, c.bytes, c.drop);
        EXPECT_EXIT((c.strings ? ovlLoadStrings(0) : ovlLoadFonts(), std::exit(0)), ::testing::ExitedWithCode(3),
                    c.message)
            << c.asset;
    }
    open();
    EXPECT_EXIT(ovlLoadStrings(1), ::testing::ExitedWithCode(3), "invalid language");
}

// The smallest sets are sets: one of no texts, one whose ids do not start a
// slot; and unloading releases both sets, or the later alone when it took the
// earlier's slot.
TEST_F(OvlLoad, EdgeSetsLoadAndUnloadingReleasesThem)
{
    const std::string odd = resStringSet(0x1001, {"a"}), empty = resStringSet(0x2000, {});
    ASSERT_EQ(empty.size(), 8u);
    gPlayerCount = 1;
    open({{32001, &odd}, {32005, &empty}});
    ovlLoadStrings(0);
    EXPECT_STREQ(qstringGet(0x1001), "a");
    ovlUnloadStrings();

    open();
    gPlayerCount = 2;
    ovlLoadStrings(0);
    EXPECT_EXIT((ovlUnloadStrings(), qstringGet(4217), std::exit(0)), ::testing::ExitedWithCode(3), "not found");
    EXPECT_EXIT((ovlUnloadStrings(), qstringGet(12365), std::exit(0)), ::testing::ExitedWithCode(3), "not found");
    ovlUnloadStrings();

    const std::string sameSlot = resStringSet(0x1800, {"b"});
    open({{32009, &sameSlot}});
    ovlLoadStrings(0);
    EXPECT_STREQ(qstringGet(0x1800), "b");
    EXPECT_EXIT((ovlUnloadStrings(), std::exit(0)), ::testing::ExitedWithCode(0), "");
    gPlayerCount = 1;
}
}  // namespace
