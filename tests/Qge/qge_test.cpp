/*
 * Checks that the engine's start runs its modules in order, stops at the first failure and refuses
 * to run twice, and that the debug indent is bounded. Failures are brought about from outside: a
 * graphics start that returns 0, a replaced counter import, a database with an unknown token. What
 * did start is shown by its effects, such as a fatal second initialization or a callback on an
 * update list. Modules keep process-wide state and end the program on a second start, so each
 * start-up test needs a process of its own.
 */
#include "Qge/qge.h"

#include <gtest/gtest.h>

#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Pc/qinput.h"
#include "Qge/QgeMods/qdebug.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qscene.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Pc/pcprofile.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qprofile.h"
#include "Qge/QgeMods/qtimer.h"
#include "platform/vslimports.h"
#include "support/debugprint.h"
#include "support/gamefolder.h"
#include "support/qtwengine.h"
#include "support/tempdir.h"
#include "tessel/core/twengine.h"

#include <unistd.h>

namespace {
using ::testing::ExitedWithCode;

int gGraphicsStarts;
// 0 means failure; the count shows that the start was tried once and not repeated.
int failingGraphics()
{
    gGraphicsStarts++;
    return 0;
}
// A game folder with the smallest database, the working folder for the test.
class InGameFolder {
public:
    // The start is given Scene.Txt as a plain name, so the database must be written and the folder
    // entered before it is called.
    InGameFolder()
    {
        game.write("Scene.Txt", gameFolderMinimalDatabase());
        EXPECT_EQ(chdir(game.path().c_str()), 0);
    }

private:
    TempDir  game;
    CwdGuard cwd;
};

TEST(QgeStartUp, FailsAsAWholeAtTheFirstModuleThatFails)
{
    InGameFolder folder;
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
    QtwTestEngine engine;
    ASSERT_TRUE(engine.start());
    EXPECT_EXIT(qdebugCreate(), ExitedWithCode(3), "fatal error: Already initialized");
    EXPECT_EXIT(qsceneInitialize(nullptr), ExitedWithCode(3), "fatal error: Already initialized");
    EXPECT_EXIT(qgeInitializeSubsystems(nullptr), ExitedWithCode(3), "fatal error: Already initialized");
    // the timers run on list 8 and the profiler on list 4, each at the front
    ASSERT_NE(gQtwUpdateLists[8].first, nullptr);
    // The list links plain QtwListNode parts; the cast relies on that part standing at the start
    // of QtwUpdateNode.
    EXPECT_EQ(reinterpret_cast<QtwUpdateNode*>(gQtwUpdateLists[8].first)->callback, qtimerUpdate);
    ASSERT_NE(gQtwUpdateLists[4].first, nullptr);
    EXPECT_EQ(reinterpret_cast<QtwUpdateNode*>(gQtwUpdateLists[4].first)->callback, qprofileUpdate);
    // the timer queue was started with 64 slots
    static QtimerRecord timers[65];
    for (int i = 0; i < 64; i++) {
        timers[i].due = 0xFFFFFF00u;
        ASSERT_EQ(qtimerAdd(&timers[i]), 1) << i;
    }
    EXPECT_EQ(qtimerAdd(&timers[64]), 0);
    while (qtimerHeapPop()) {
    }
}

// Reports failure, while zeroCounter reports success with a frequency of 0. The start must refuse
// both, since ticks cannot be scaled by a frequency of 0.
BOOL noCounter(LARGE_INTEGER* out)
{
    out->QuadPart = 0;
    return kWinFalse;
}
BOOL zeroCounter(LARGE_INTEGER* out)
{
    out->QuadPart = 0;
    return kWinTrue;
}

TEST(QgeStartUp, FailsWithoutAHighResolutionCounter)
{
    // The engine's call to the system function goes through this import slot, so writing to it
    // puts another counter in its place.
    VslProc* slot = vslImportSlot("KERNEL32.dll", "QueryPerformanceFrequency");
    ASSERT_NE(slot, nullptr);
    for (BOOL (*counter)(LARGE_INTEGER*) : {noCounter, zeroCounter}) {
        *slot = reinterpret_cast<VslProc>(counter);
        // The block runs in a child process, which leaves with 7 if the start failed and the
        // message was printed, and otherwise with 1. The parent's engine state is untouched, so
        // the second counter gets a fresh start too.
        EXPECT_EXIT(
            {
                QtwTestEngine     engine;
                DebugPrintCapture print;
                const bool        started = engine.start();
                fprintf(stderr, "started %d\n", int(started));
                exit(!started && print.has("PROFILE: No hardware counter available\n") ? 7 : 1);
            },
            ExitedWithCode(7), "started 0");
    }
    *slot = nullptr;
}

TEST(QgeStartUp, ADatabaseThatDoesNotParseFailsTheStart)
{
    QtwTestEngine engine;
    engine.database = "SCENE_COMMON { NAME \"x\" } SCENE { BOGUS } END\n";
    DebugPrintCapture print;
    EXPECT_FALSE(engine.start());
    EXPECT_TRUE(print.has("**ERROR** Unknown token:'BOGUS'\n")) << print.text();
    EXPECT_TRUE(print.has("File:SCENE.TXT,  Line:1\n") || print.has("File:Scene.Txt,  Line:1\n")) << print.text();
    EXPECT_TRUE(print.has("**ERROR** QSCENE: Loading database\n"));
    for (const QtwListNode* n = gQtwUpdateLists[8].first; n; n = n->next)
        EXPECT_NE(reinterpret_cast<const QtwUpdateNode*>(n)->callback, qtimerUpdate) << "the timers never started";
    // the object pass, which starts before the scene database, stays on it
    EXPECT_EQ(gQtwUpdateLists[8].count, 1u);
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
    // The steps share one level and build on each other: 5, then 5 + 3 = 8, then 8 - 20 held at 0,
    // then 40 held at 32. The last adds INT32_MIN to level 0, a sum that still fits in 32 bits
    // before it is held at 0.
    for (const Step& s : kSteps) {
        if (s.set)
            qdebugSetIndent(s.value);
        else
            qdebugIndent(s.value);
        EXPECT_EQ(gQdebugIndentLevel, s.want) << s.value;
    }
}
}  // namespace
