// host_extract: runs the extraction run of the program on a plain ZIP archive
// on this machine, through the host platform double, with overwriting on and
// no questions. For benchmarks and for trying archives by hand.
//
//   host_extract ARCHIVE FOLDER
//
// Exit status 0 when the run reached the end record; otherwise the messages
// the program showed go to standard error and the status is the abort code.
#include <cstdio>
#include <cstring>

#include "base/bytes.h"
#include "extract/extraction_run.h"
#include "platform/host/host_platform.h"
#include "runtime/session.h"
#include "runtime/settings.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: host_extract ARCHIVE FOLDER\n");
        return 64;
    }
    if (std::strlen(argv[1]) >= PATH_CAPACITY || std::strlen(argv[2]) >= PATH_CAPACITY) {
        std::fprintf(stderr, "host_extract: paths are limited to 260 characters\n");
        return 64;
    }
    if (!prepareHostExtraction(argv[1])) {
        std::fprintf(stderr, "host_extract: cannot open %s\n", argv[1]);
        return 66;
    }

    Progress progress;
    int32_t code = runExtraction({true, Settings, argv[2], nullptr}, progress);
    for (const HostMessageBox& box : hostPlatform.boxes) std::fprintf(stderr, "%s\n", box.text.c_str());
    platformClose(Session.archiveFile);
    platformFree(Session.resourceBlock);
    return code;
}
