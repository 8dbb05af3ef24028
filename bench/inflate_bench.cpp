// Inflate speed: our decoder (between memory streams: input through
// nextByte's block, output through the window into a memory sink) against
// zlib's raw inflate and libdeflate, over one corpus of Deflate streams, each
// decoder in the same run.
//
// The corpus is reproducible from its seed on a given Debian machine: text
// files from /usr/share, executables and libraries from /usr/bin and /usr/lib,
// and random bytes, each file one stream (as one ZIP entry), compressed with
// zlib's default level. Figures are MB/s of inflated output per second of the
// thread's CPU time, best of several passes, and each decoder's ratio to zlib.
//
//     inflate_bench [--mb N] [--seed S] [--passes P]
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <libdeflate.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "inflate/inflate.h"
#include "inflate/memory_stream.h"
#include "platform/host/host_platform.h"
#include "tests/zlib_reference.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

enum Kind { TEXT, BINARY, RANDOM, KINDS };
static const char* const kindNames[KINDS] = {"text", "binaries", "random"};

struct Stream {
    Kind kind;
    Bytes packed;
    size_t size;
    uint32_t crc;
};

static bool endsWith(const std::string& s, const char* tail) {
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

static std::vector<fs::path> listFiles(const std::vector<const char*>& roots, bool text) {
    static const char* skipped[] = {".gz", ".xz", ".bz2", ".zst", ".png", ".jpg", ".gif", ".zip", ".jar"};
    std::vector<fs::path> files;
    for (const char* root : roots) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
             it != end; it.increment(ec)) {
            if (ec) break;
            if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
            uintmax_t size = it->file_size(ec);
            if (ec || size < 512 || size > (8u << 20)) continue;
            std::string name = it->path().string();
            bool compressed = std::any_of(std::begin(skipped), std::end(skipped),
                                          [&](const char* s) { return endsWith(name, s); });
            if (compressed) continue;
            if (text && (endsWith(name, ".so") || name.find(".so.") != std::string::npos)) continue;
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

static Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Takes files in seeded random order until the share of the corpus is full.
static void addFiles(std::vector<Stream>& corpus, Kind kind, std::vector<fs::path> files, size_t budget,
                     std::mt19937& random) {
    std::shuffle(files.begin(), files.end(), random);
    size_t taken = 0;
    for (const fs::path& path : files) {
        if (taken >= budget) break;
        Bytes data = readFile(path);
        if (data.empty()) continue;
        if (data.size() > budget - taken) data.resize(budget - taken);
        taken += data.size();
        corpus.push_back({kind, zlibDeflate(data, 6), data.size(), uint32_t(crc32(0, data.data(), uInt(data.size())))});
    }
}

static std::vector<Stream> makeCorpus(size_t bytes, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Stream> corpus;
    addFiles(corpus, TEXT,
             listFiles({"/usr/share/doc", "/usr/share/perl", "/usr/share/common-licenses", "/usr/include"}, true),
             bytes * 45 / 100, random);
    addFiles(corpus, BINARY, listFiles({"/usr/bin", "/usr/lib/x86_64-linux-gnu"}, false), bytes * 45 / 100, random);
    // Random bytes: stored blocks, in entries of varied size.
    size_t left = bytes / 10;
    while (left > 0) {
        size_t size = std::min<size_t>(left, 1 + random() % (1 << 20));
        Bytes data(size);
        for (auto& b : data) b = uint8_t(random());
        corpus.push_back({RANDOM, zlibDeflate(data, 6), size, uint32_t(crc32(0, data.data(), uInt(size)))});
        left -= size;
    }
    return corpus;
}

// The thread's CPU time rather than the wall clock: on a shared machine the
// waits for a processor would otherwise be counted against whoever ran then.
static double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

static double timeOnce(const std::function<void()>& pass) {
    double start = cpuSeconds();
    pass();
    return cpuSeconds() - start;
}

int main(int argc, char** argv) {
    size_t megabytes = 64;
    uint32_t seed = 1951;
    int passes = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--mb")) megabytes = size_t(atoi(argv[i + 1]));
        else if (!strcmp(argv[i], "--seed")) seed = uint32_t(atoi(argv[i + 1]));
        else if (!strcmp(argv[i], "--passes")) passes = atoi(argv[i + 1]);
    }
    resetHostPlatform();
    std::vector<Stream> corpus = makeCorpus(megabytes << 20, seed);
    size_t total = 0, packed = 0, largest = 0;
    for (const Stream& s : corpus) {
        total += s.size;
        packed += s.packed.size();
        largest = std::max(largest, s.size);
    }
    printf("corpus: %zu streams, %.1f MB inflated, %.1f MB deflated (seed %u)\n", corpus.size(), double(total) / 1e6,
           double(packed) / 1e6, seed);
    Bytes output(largest + 1);

    bool ok = true;
    auto check = [&](const char* who, const Stream& s, size_t produced) {
        if (ok && (produced != s.size || uint32_t(crc32(0, output.data(), uInt(produced))) != s.crc)) {
            fprintf(stderr, "%s: wrong output\n", who);
            ok = false;
        }
    };

    // Verify once, outside the timing.
    for (const Stream& s : corpus) {
        ByteSource source = memorySource(s.packed.data(), uint32_t(s.packed.size()));
        MemorySink sink = memorySink(output.data());
        int32_t result = inflateStream(ProgramInflater, source, sink);
        size_t produced = size_t(sink.cursor - output.data());
        if (result != INFLATE_OK) ok = false;
        check("inflateStream", s, produced);
    }
    if (!ok) return 1;

    // Each decoder runs over the streams of one kind (or all: KINDS).
    auto ours = [&](int kind) {
        for (const Stream& s : corpus) {
            if (kind != KINDS && s.kind != kind) continue;
            ByteSource source = memorySource(s.packed.data(), uint32_t(s.packed.size()));
            MemorySink sink = memorySink(output.data());
            inflateStream(ProgramInflater, source, sink);
        }
    };
    z_stream z{};
    inflateInit2(&z, -15);
    auto zlib = [&](int kind) {
        for (const Stream& s : corpus) {
            if (kind != KINDS && s.kind != kind) continue;
            inflateReset(&z);
            z.next_in = const_cast<Bytef*>(s.packed.data());
            z.avail_in = uInt(s.packed.size());
            z.next_out = output.data();
            z.avail_out = uInt(output.size());
            if (inflate(&z, Z_FINISH) != Z_STREAM_END) ok = false;
        }
    };
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    auto libdeflate = [&](int kind) {
        for (const Stream& s : corpus) {
            if (kind != KINDS && s.kind != kind) continue;
            size_t produced = 0;
            if (libdeflate_deflate_decompress(d, s.packed.data(), s.packed.size(), output.data(), output.size(),
                                              &produced) != LIBDEFLATE_SUCCESS)
                ok = false;
        }
    };
    const std::function<void(int)> decoders[3] = {ours, zlib, libdeflate};
    const char* const decoderNames[3] = {"inflateStream", "zlib", "libdeflate"};

    // The decoders take turns, pass by pass, so that a change in the
    // machine's load affects all of them alike; the best pass of each counts.
    double best[3][KINDS + 1];
    size_t bytes[KINDS + 1] = {};
    for (const Stream& s : corpus) bytes[s.kind] += s.size;
    bytes[KINDS] = total;
    for (auto& row : best)
        for (double& b : row) b = 1e30;
    for (int p = 0; p < passes; ++p)
        for (int kind = 0; kind <= KINDS; ++kind)
            for (int who = 0; who < 3; ++who)
                best[who][kind] = std::min(best[who][kind], timeOnce([&] { decoders[who](kind); }));
    inflateEnd(&z);
    libdeflate_free_decompressor(d);

    printf("%-14s %20s", "MB/s (ratio)", "all");
    for (int kind = 0; kind < KINDS; ++kind) printf(" %20s", kindNames[kind]);
    printf("\n");
    for (int who = 0; who < 3; ++who) {
        printf("%-14s", decoderNames[who]);
        for (int kind : {int(KINDS), int(TEXT), int(BINARY), int(RANDOM)})
            printf(" %12.1f (%5.2f)", double(bytes[kind]) / 1e6 / best[who][kind], best[1][kind] / best[who][kind]);
        printf("\n");
    }
    return ok ? 0 : 1;
}
