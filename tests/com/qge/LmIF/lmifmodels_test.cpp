/*
 * Checks a loader that replaces built-in model names with names read from a text file. The
 * expected placeholders are rebuilt here by formula, and a helper compares both whole tables with
 * them, so a load that changes a wrong entry shows up. Messages are compared with their full text,
 * including the path and the line number. The names outlive a load call, but a successful load
 * starts from the placeholders again.
 */
#include "com/qge/LmIF/lmifmodels.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/vsllog.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {
// The number is padded to two digits and the name ends in a space, so 3 gives "Rider03 ".
std::string placeholderRider(int i) { return "Rider" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " "; }
// Four bikes share a two-digit number and count 0 to 3 behind it: 13 gives "Bike03_1" and 47 gives
// "Bike11_3". Entry 48 stands outside that scheme.
std::string placeholderBike(int i)
{
    if (i == 48)
        return "BikeSpecial";
    return "Bike" + std::string(i / 4 < 10 ? "0" : "") + std::to_string(i / 4) + "_" + std::to_string(i % 4);
}

// The excepted entry is compared with itself and passes whatever it holds, so the caller has to
// check it separately. The default -1 matches no index and excepts nothing.
void expectPlaceholdersBut(int rider = -1, int bike = -1)
{
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(lmifModelsRider(i), i == rider ? lmifModelsRider(i) : placeholderRider(i)) << i;
    for (int i = 0; i < 49; i++)
        EXPECT_EQ(lmifModelsBike(i), i == bike ? lmifModelsBike(i) : placeholderBike(i)) << i;
}
}  // namespace

TEST(LmifModels, PlaceholdersUntilAFileGivesNames)
{
    expectPlaceholdersBut();
    EXPECT_EQ(lmifModelsRider(12), nullptr);
    EXPECT_EQ(lmifModelsRider(-1), nullptr);
    EXPECT_EQ(lmifModelsBike(49), nullptr);
    TempDir    dir;
    LogCapture log;
    const std::string missing = dir.file("none.txt");
    EXPECT_EQ(lmifModelsLoad(missing.c_str()), 0);
    EXPECT_EQ(log.text(), "models: cannot read " + missing + ": the built-in placeholder model names stay\n");
    log.clear();
    EXPECT_EQ(lmifModelsLoad(dir.path().c_str()), 0) << "a folder";
    EXPECT_TRUE(log.has("models: cannot read " + dir.path() + ": the built-in placeholder model names stay\n"));
    expectPlaceholdersBut();

    // the file shipped beside the program names the placeholders
    const std::string shipped = std::string(vslProgramDir()) + "../src/OpenVastrelModels.txt";
    log.clear();
    // The 61 names in the message are the 12 riders and 49 bikes together.
    ASSERT_EQ(lmifModelsLoad(shipped.c_str()), 1) << log.text();
    EXPECT_EQ(log.text(), "models: 61 model names from " + shipped + "\n");
    expectPlaceholdersBut();
    EXPECT_EQ(lmifModelsDefaultPath(), std::string(vslProgramDir()) + "OpenVastrelModels.txt");
}

// Each bad line is logged with its number and leaves its entry as it was.
TEST(LmifModels, LinesThatDoNotReadAreIgnoredWithTheirReason)
{
    struct Case {
        const char* line;
        const char* why;
    };
    const Case cases[] = {
        {"wheel 1 \"Wheel\"", "neither a rider nor a bike"},
        {"riders 1 \"x\"", "neither a rider nor a bike"},
        {"rider x \"x\"", "no number"},
        {"rider 1x \"x\"", "no number"},
        {"rider 12 \"x\"", "number out of range"},
        {"bike -1 \"x\"", "number out of range"},
        {"bike 49 \"x\"", "number out of range"},
        {"bike 2 Bike", "no name in double quotes"},
        {"bike 2 \"Bike", "no name in double quotes"},
        {"bike 2 \"\"", "a name of 1 to 31 characters is wanted"},
        {"bike 2 \"12345678901234567890123456789012\"", "a name of 1 to 31 characters is wanted"},
        {"bike 2 \"Bike\" more", "text after the name"},
    };
    TempDir     dir;
    // Four lines come before the bad ones: a comment, an empty line, a line of blanks, and an
    // indented rider that ends in a carriage return.
    std::string text = "# a comment\n\n   \n  rider 3 \"Kid \"\r\n";
    for (const Case& c : cases)
        text += std::string(c.line) + "\n";
    text += std::string(300, 'x') + "\n";
    // A name of 31 characters is the longest accepted; the case with 32 is refused.
    text += "bike\t48\t\"1234567890123456789012345678901\"  ";  // the last line without its line feed
    const std::string path = dir.write("models.txt", text);
    LogCapture        log;
    ASSERT_EQ(lmifModelsLoad(path.c_str()), 1);
    int line = 5;
    for (const Case& c : cases)
        EXPECT_TRUE(log.has("models: " + path + " line " + std::to_string(line++) + ": " + c.why +
                            "; the line is ignored\n"))
            << c.line << "\n" << log.text();
    EXPECT_TRUE(log.has("models: " + path + " line " + std::to_string(line) +
                        ": longer than 254 characters; the line is ignored\n"))
        << log.text();
    EXPECT_TRUE(log.has("models: 2 model names from " + path + "\n"));
    EXPECT_STREQ(lmifModelsRider(3), "Kid ");
    EXPECT_STREQ(lmifModelsBike(48), "1234567890123456789012345678901");
    // Bike 2 must still be "Bike00_2", although several of the ignored lines named it.
    expectPlaceholdersBut(3, 48);

    // a second read starts from the placeholders again
    dir.write("models.txt", "bike 0 \"Mine\"\n");
    ASSERT_EQ(lmifModelsLoad(path.c_str()), 1);
    EXPECT_STREQ(lmifModelsBike(0), "Mine");
    // Rider 3 and bike 48 from the first file must be placeholders again.
    expectPlaceholdersBut(-1, 0);
}
