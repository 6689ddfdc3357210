#include "Qge/qge.h"

#include <gtest/gtest.h>

#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Pc/qinput.h"
#include "Qge/QgeMods/qdebug.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qscene.h"
#include "Qge/QgeMods/qstring.h"
#include "tessel/core/twengine.h"

namespace {
using ::testing::ExitedWithCode;

int gGraphicsStarts;
int failingGraphics()
{
    gGraphicsStarts++;
    return 0;
}
int passingGraphics()
{
    gGraphicsStarts++;
    return 1;
}

TEST(QgeStartUp, FailsAsAWholeAtTheFirstModuleThatFails)
{
    TwEngineInit(nullptr, 0);  // the program starts the graphics library first; host files go through it
    gQglSystemSlots.startup.initialize = failingGraphics;
    EXPECT_EQ(qgeInitializeSubsystems("Scene.Txt"), 0);
    EXPECT_EQ(gGraphicsStarts, 1);
    // what came before the graphics library started and stays started ...
    EXPECT_EXIT(qmathInitialize(), ExitedWithCode(3), "fatal error: Already initialized");
    EXPECT_EXIT(qstringInit(), ExitedWithCode(3), "fatal error: Already initialized");
    EXPECT_EXIT(qiffInitialize(), ExitedWithCode(3), "fatal error: Already initialized");
    // ... and nothing after it was started
    EXPECT_EQ(qinputCreate(), 1);
    EXPECT_EQ(qdebugCreate(), 1);
    EXPECT_EQ(qsceneInitialize(nullptr), 1);
}

TEST(QgeStartUp, StartsEveryModuleOnceAndRefusesASecondStart)
{
    TwEngineInit(nullptr, 0);
    gQglSystemSlots.startup.initialize = passingGraphics;
    EXPECT_EQ(qgeInitializeSubsystems(nullptr), 1);
    EXPECT_EXIT(qdebugCreate(), ExitedWithCode(3), "fatal error: Already initialized");
    EXPECT_EXIT(qsceneInitialize(nullptr), ExitedWithCode(3), "fatal error: Already initialized");
    EXPECT_EXIT(qgeInitializeSubsystems(nullptr), ExitedWithCode(3), "fatal error: Already initialized");
}

TEST(QdebugIndent, StaysWithinZeroToThirtyTwo)
{
    struct Step {
        bool    set;
        int32_t value;
        int32_t want;
    };
    const Step kSteps[] = {{true, 5, 5}, {false, 3, 8}, {false, -20, 0}, {true, 40, 32},
                           {false, 1, 32}, {true, -1, 0}, {false, INT32_MIN, 0}};
    for (const Step& s : kSteps) {
        if (s.set)
            qdebugSetIndent(s.value);
        else
            qdebugIndent(s.value);
        EXPECT_EQ(gQdebugIndentLevel, s.want) << s.value;
    }
}
}  // namespace
