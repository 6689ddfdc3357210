/*
 * Pins the debug interface to the functions behind it and checks how the debug print shapes its
 * text. The first test compares the slots of two global tables with their functions and fixes the
 * table sizes at compile time; the second sends text through DebugString and reads the result back
 * from a log capture.
 */
#include "Qge/Com/QglTw/qtwdbg.h"

#include <gtest/gtest.h>

#include <string>

#include "Qge/Com/QglTw/qtwdebug.h"
#include "Qge/QgeMods/qdebug.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

TEST(QtwDbgSlots, DebugSlotsAndShapeHooksKeepTheirOrder)
{
    const QglDebugInterface& d = gQglDebugInterface;
    EXPECT_EQ(d.initialize, qtwDbgInitialize);
    EXPECT_EQ(d.shutdown, qtwDbgShutdown);
    EXPECT_EQ(d.empty2, nullptr);
    EXPECT_EQ(d.printAt, QDebugPrintBlya);
    EXPECT_EQ(d.printFloat, qtwDbgPrintFloat);
    EXPECT_EQ(d.printMatrix, qtwDbgPrintMatrix);
    EXPECT_EQ(d.printVec4, qtwDbgPrintVec4);
    EXPECT_EQ(d.printVec3, qtwDbgPrintVec3);
    EXPECT_EQ(d.printAngles, qtwDbgPrintAngles);
    EXPECT_EQ(d.printAngle, qtwDbgPrintAngle);
    EXPECT_EQ(d.setFpsMode, qtwDbgSetFpsMode);
    EXPECT_EQ(d.addCallback, qtwDbgAddCallback);
    EXPECT_EQ(d.removeCallback, qtwDbgRemoveCallback);
    EXPECT_EQ(d.addAxes, qtwDbgAddAxes);
    EXPECT_EQ(d.print, DebugString);
    EXPECT_EQ(d.empty15, nullptr);
    EXPECT_EQ(d.empty16, nullptr);
    EXPECT_EQ(d.indent, qdebugIndent);
    EXPECT_EQ(d.setIndent, qdebugSetIndent);
    // Nineteen pointer-sized slots, the empty ones included, so adding or dropping a slot stops
    // the build.
    static_assert(sizeof(QglDebugInterface) == 19 * sizeof(void*));
    EXPECT_EQ(&gQdebugPrint, &gQglDebugInterface.print) << "the print slot is the engine's debug print";

    const QglDebugShapeHooks& h = gQglDebugShapeHooks;
    EXPECT_EQ(h.addLine, qtwDbgAddLine);
    EXPECT_EQ(h.addTriangle, qtwDbgAddTriangle);
    EXPECT_EQ(h.empty2, nullptr);
    EXPECT_EQ(h.empty3, nullptr);
    EXPECT_EQ(h.addSphere, qtwDbgAddSphere);
    EXPECT_EQ(h.addBox, qtwDbgAddBox);
    static_assert(sizeof(QglDebugShapeHooks) == 6 * sizeof(void*));
}

TEST(QtwDbgPrint, IndentsAndCutsToTheFormatBuffer)
{
    EnvVar     env("VSL_DEBUG_OUTPUT", "1");
    LogCapture log;
    qdebugSetIndent(3);
    DebugString("%d:%s", 7, "x");
    const std::string long700(700, 'y');
    DebugString("%s", long700.c_str());
    // The indent is global and outlasts this test, so it goes back to 0.
    qdebugSetIndent(0);
    // Of the 700 letters 508 are left: 3 spaces of indent and 508 letters make 511 characters,
    // with the line break after them.
    EXPECT_EQ(log.text(), "OutputDebugString:    7:x\nOutputDebugString:    " + std::string(508, 'y') + "\n");
}

}  // namespace
