// The tools the builder's tests check against (Info-ZIP zip and unzip, 7-Zip,
// Java's jar, Python) read and write names beyond ASCII through the locale,
// and a fresh system sets none: under the C locale unzip writes "Grüße" as
// "Gr#U00fc#U00dfe". So the test program gives every tool it starts a UTF-8
// locale, whatever the caller's environment, before the first test runs.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class Utf8Locale : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("LANGUAGE");
    }
};

[[maybe_unused]] const ::testing::Environment* const utf8Locale =
    ::testing::AddGlobalTestEnvironment(new Utf8Locale);

} // namespace
