// Archives made by other people's tools, extracted by the extraction run and
// by Info-ZIP unzip into separate folders: the two trees must agree byte for
// byte, with the same file times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "extract/extraction_run.h"
#include "platform/host/host_platform.h"
#include "runtime/catalog.h"
#include "runtime/session.h"
#include "tests/extract_support.h"

namespace {

// The archives are made once for the whole suite, in UTC so that the two-second
// DOS times and the tools' own time fields name the same moments.
class RealArchives : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        setenv("TZ", "UTC", 1);
        tzset();
        fixtures = new TempFolder;
        std::string command = std::string(TOLVAR_PYTHON) + " " + TOLVAR_SOURCE_DIR +
                              "/tests/fixtures/make_real_archives.py " + fixtures->path();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() {
        delete fixtures;
        fixtures = nullptr;
    }
    static TempFolder* fixtures;
};
TempFolder* RealArchives::fixtures = nullptr;

constexpr const char* PASSWORD = "s3cret pass";

TEST_P(RealArchives, ExtractLikeInfoZipUnzip) {
    std::string name = GetParam();
    std::string archive = *fixtures / (name + ".zip");
    TempFolder work;

    std::string unzip = "unzip -q -o -P '" + std::string(PASSWORD) + "' " + archive + " -d " + (work / "unzip");
    ASSERT_EQ(std::system(unzip.c_str()), 0) << unzip;

    prepareExtraction(work.path(), "ours", archive);
    static char password[] = "s3cret pass";
    Session.password = password;
    ASSERT_EQ(extractPrepared(), 0) << (hostPlatform.boxes.empty() ? "" : hostPlatform.boxes[0].text);
    EXPECT_TRUE(hostPlatform.boxes.empty());

    auto expected = readTree(work / "unzip");
    auto actual = readTree(work / "ours");
    ASSERT_FALSE(expected.empty());
    uint32_t files = 0;
    for (const auto& [path, file] : expected) {
        auto found = actual.find(path);
        ASSERT_NE(found, actual.end()) << path << " missing";
        EXPECT_EQ(found->second.folder, file.folder) << path;
        if (file.folder) continue;
        ++files;
        EXPECT_EQ(found->second.bytes, file.bytes) << path;
        EXPECT_EQ(found->second.mtime, file.mtime) << path;
    }
    EXPECT_EQ(actual.size(), expected.size());
    EXPECT_EQ(LastProgress.filesDone, files);
    EXPECT_EQ(LastRunFilesLeftOpen, 0);
    EXPECT_FALSE(LastProgress.extracting);
}

INSTANTIATE_TEST_SUITE_P(Tools, RealArchives,
                         ::testing::Values("infozip_deflated", "infozip_stored", "infozip_encrypted",
                                           "infozip_stdin", "infozip_streamed", "sevenzip_fast", "sevenzip_best",
                                           "sevenzip_zipcrypto", "python_stored", "python_deflated",
                                           "python_streamed"),
                         [](const auto& param) { return std::string(param.param); });

// From standard input without -fz-, zip writes Zip64 marks in the local
// header, a descriptor with 8-byte sizes and a Zip64 end record, whose
// values the readers take: the run stops before it makes anything.
TEST_F(RealArchives, Zip64RecordsAreRefused) {
    TempFolder work;
    prepareExtraction(work.path(), "ours", *fixtures / "infozip_stdin_zip64.zip");
    EXPECT_EQ(extractPrepared(), 2);
    ASSERT_EQ(hostPlatform.boxes.size(), 1u);
    EXPECT_EQ(hostPlatform.boxes[0].text,
              "C:\\setup.exe uses Zip64 extensions.  Tolvar Self-Extractor reads only 32-bit Zip records and cannot "
              "process this Zip file.");
    EXPECT_FALSE(std::filesystem::exists(work / "ours"));
}

} // namespace
