// The host double's memory drive, which the extraction fuzzer writes to: it
// must refuse what a real folder refuses (a file in a missing folder, a
// folder made twice, a file over a folder) and keep a climb out of the drive
// visible, or the fuzzer would miss an escape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace {

std::vector<std::string> paths() {
    std::vector<std::string> all;
    for (const auto& [path, file] : hostPlatform.memoryFiles) all.push_back(path + (file.folder ? "/" : ""));
    return all;
}

TEST(HostMemoryDrive, FoldersAndFilesBehaveAsOnADisk) {
    resetHostPlatform();
    hostPlatform.drives['C' - 'A'] = HOST_MEMORY_DRIVE;
    EXPECT_EQ(platformCreateFile("C:\\out\\a.txt"), NO_FILE) << "no folder yet";
    EXPECT_FALSE(platformCreateFolder("C:\\out\\sub")) << "no parent yet";
    ASSERT_TRUE(platformCreateFolder("C:\\out"));
    EXPECT_FALSE(platformCreateFolder("C:\\out")) << "made twice";
    EXPECT_EQ(platformCreateFile("C:\\out"), NO_FILE) << "a folder is no file";

    FileHandle file = platformCreateFile("C:\\out\\.\\a.txt");
    ASSERT_NE(file, NO_FILE);
    EXPECT_EQ(platformWrite(file, "hello", 5), 5);
    EXPECT_EQ(platformSeek(file, 1, SEEK_FROM_START), 1);
    EXPECT_EQ(platformWrite(file, "EL", 2), 2);
    platformClose(file);

    bool folder = false;
    EXPECT_TRUE(platformPathExists("C:\\out\\a.txt", &folder));
    EXPECT_FALSE(folder);
    EXPECT_TRUE(platformPathExists("C:/out", &folder));
    EXPECT_TRUE(folder);
    EXPECT_FALSE(platformPathExists("C:\\out\\b.txt", nullptr));

    file = platformOpenRead("C:\\out\\a.txt");
    char text[8] = {};
    EXPECT_EQ(platformRead(file, text, sizeof text), 5);
    EXPECT_STREQ(text, "hELlo");
    platformClose(file);
    EXPECT_TRUE(hostPlatform.memoryHandles.empty());

    // ".." is resolved; one past the drive's root stays in the path.
    FileHandle up = platformCreateFile("C:\\out\\..\\..\\up.txt");
    EXPECT_EQ(up, NO_FILE) << "its parent is no folder of the drive";
    ASSERT_TRUE(platformCreateFolder("C:\\out\\..\\.."));
    up = platformCreateFile("C:\\out\\..\\..\\up.txt");
    ASSERT_NE(up, NO_FILE);
    platformClose(up);
    EXPECT_EQ(paths(), (std::vector<std::string>{"memory:/../", "memory:/../up.txt", "memory:/out/",
                                                 "memory:/out/a.txt"}));
}

} // namespace
