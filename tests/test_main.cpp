// Every test starts from a fresh session and a fresh host platform double.
#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {
class FreshSession : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { prepareHostSession(); }
};
} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSession);
    return RUN_ALL_TESTS();
}
