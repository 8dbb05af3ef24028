// The error box, the OK/Cancel question and the abort that returns to the
// armed resumption point.
#include <gtest/gtest.h>

#include "platform/host/host_platform.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "tests/container_fixtures.h"
#include "tests/test_support.h"

namespace {

TEST(Abort, FatalErrorShowsOneErrorBoxAndRaisesAbortFailedEvenWhenTheBoxFails) {
    for (int32_t answer : {IDOK, 0}) {
        prepareHostSession();
        hostPlatform.answers = {answer};
        bool continued = false;
        int32_t code = runGuarded([&] {
            fatalError("Unsupported compression method");
            continued = true;
        });
        EXPECT_EQ(code, AbortFailed);
        EXPECT_FALSE(continued);
        ASSERT_EQ(hostPlatform.boxes.size(), 1u);
        EXPECT_EQ(hostPlatform.boxes[0].text, "Unsupported compression method");
        EXPECT_EQ(hostPlatform.boxes[0].style, MB_OK | MB_ICONERROR);
    }
}

TEST(Abort, HeaderCorruptShowsTheFixedText) {
    int32_t code = runGuarded([] { headerCorrupt(); });
    EXPECT_EQ(code, AbortFailed);
    ASSERT_EQ(hostPlatform.boxes.size(), 1u);
    EXPECT_EQ(hostPlatform.boxes[0].text, EXPECTED_HEADER_CORRUPT);
}

TEST(Abort, AskOkCancelIsTrueOnlyForOk) {
    struct Case {
        bool warn;
        int32_t answer;
        uint32_t style;
        bool result;
    };
    const Case cases[] = {
        {false, IDOK, MB_OKCANCEL, true},
        {true, IDOK, MB_OKCANCEL | MB_ICONEXCLAMATION, true},
        {false, IDCANCEL, MB_OKCANCEL, false},
        {true, 0, MB_OKCANCEL | MB_ICONEXCLAMATION, false}, // the box could not be shown
    };
    for (const Case& c : cases) {
        prepareHostSession();
        hostPlatform.answers = {c.answer};
        EXPECT_EQ(askOkCancel("Please insert disk 2 in drive A:.", c.warn), c.result);
        ASSERT_EQ(hostPlatform.boxes.size(), 1u);
        EXPECT_EQ(hostPlatform.boxes[0].style, c.style);
    }
}

TEST(Abort, ARaiseReturnsToThePointArmedLast) {
    int32_t innerCode = -1;
    int32_t outerCode = runGuarded([&] {
        innerCode = runGuarded([] { raiseAbort(AbortCancelled); });
        // The inner point is left: the next raise goes to the outer one.
        raiseAbort(AbortFailed);
    });
    EXPECT_EQ(innerCode, AbortCancelled);
    EXPECT_EQ(outerCode, AbortFailed);
    EXPECT_EQ(abortFrame, nullptr);
}

} // namespace
