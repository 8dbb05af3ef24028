// scale_meter: the extraction run on the host, through the host platform
// double, recording every position the progress meter is given together with
// the byte count it was given at; each must be exactly
// floor(bytesDone * 100 / totalBytes) (computed here in 64 bits), never
// falling, never above 100. For bench/scale_bench.py.
//
//   scale_meter ARCHIVE FOLDER TOTAL_BYTES
//
// Prints the count of positions, the last one, the files unzipped and the
// peak resident size; exit status 0 only when the run succeeded and every
// position was exact.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "extract/extraction_run.h"
#include "format/sfx_config.h"
#include "platform/host/host_platform.h"
#include "runtime/session.h"
#include "runtime/settings.h"

int main(int argc, char** argv) {
    if (argc != 4 || std::strlen(argv[1]) >= PATH_CAPACITY || std::strlen(argv[2]) >= PATH_CAPACITY) {
        std::fprintf(stderr, "usage: scale_meter ARCHIVE FOLDER TOTAL_BYTES\n");
        return 64;
    }
    if (!prepareHostExtraction(argv[1])) return 66;
    Session.meterShown = true;
    SfxConfig.totalBytes = uint32_t(std::strtoul(argv[3], nullptr, 10));

    // The meter moves before the write; the busy-loop pass after it sees the
    // byte count that position was computed from.
    Progress progress;
    std::vector<std::pair<uint32_t, uint32_t>> seen; // bytesDone, position
    hostPlatform.onBusyLoop = [&] {
        if (hostPlatform.meterPositions.size() > seen.size())
            seen.emplace_back(progress.bytesDone, hostPlatform.meterPositions.back());
    };
    int32_t code = runExtraction({true, Settings, argv[2], nullptr}, progress);
    for (const HostMessageBox& box : hostPlatform.boxes) std::fprintf(stderr, "%s\n", box.text.c_str());

    uint32_t wrong = 0, previous = 0;
    for (auto [bytes, position] : seen) {
        uint64_t exact = SfxConfig.totalBytes ? uint64_t(bytes) * 100 / SfxConfig.totalBytes : 100;
        if (exact > 100) exact = 100;
        if (position != exact || position < previous || position > 100) {
            if (++wrong <= 5) std::fprintf(stderr, "position %u at %u bytes, exactly %llu\n", position, bytes,
                                           static_cast<unsigned long long>(exact));
        }
        previous = position;
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("files %u, bytes %u of %u, meter positions %zu (%zu paired), last %u, wrong %u, "
                "peak RSS %ld KiB\n",
                progress.filesDone, progress.bytesDone, SfxConfig.totalBytes, hostPlatform.meterPositions.size(),
                seen.size(), hostPlatform.meterPositions.empty() ? 0 : hostPlatform.meterPositions.back(), wrong,
                usage.ru_maxrss);
    platformClose(Session.archiveFile);
    platformFree(Session.resourceBlock);
    return code != 0 || wrong != 0 || seen.size() != hostPlatform.meterPositions.size() ? 1 : 0;
}
