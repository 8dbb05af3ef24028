// Inflate speed: our decoder (memory mode, input through nextByte's block,
// output through the window into ExtractOutput) against zlib's raw inflate and
// libdeflate, over one corpus of Deflate streams, each decoder in the same run.
//
// The corpus is reproducible from its seed on a given Debian machine: text
// files from /usr/share, executables and libraries from /usr/bin and /usr/lib,
// and random bytes, each file one stream (as one ZIP entry), compressed with
// zlib's default level. Figures are MB/s of inflated output, best of several
// passes, and each decoder's ratio to zlib.
//
//     inflate_bench [--mb N] [--seed S] [--passes P]
#include <algorithm>
#include <chrono>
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

#include "extract/extract_output.h"
#include "inflate/inflate.h"
#include "platform/host/host_platform.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Stream {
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

static Bytes deflateRaw(const Bytes& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, uLong(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Takes files in seeded random order until the share of the corpus is full.
static void addFiles(std::vector<Stream>& corpus, std::vector<fs::path> files, size_t budget, std::mt19937& random) {
    std::shuffle(files.begin(), files.end(), random);
    size_t taken = 0;
    for (const fs::path& path : files) {
        if (taken >= budget) break;
        Bytes data = readFile(path);
        if (data.empty()) continue;
        if (data.size() > budget - taken) data.resize(budget - taken);
        taken += data.size();
        corpus.push_back({deflateRaw(data), data.size(), uint32_t(crc32(0, data.data(), uInt(data.size())))});
    }
}

static std::vector<Stream> makeCorpus(size_t bytes, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Stream> corpus;
    addFiles(corpus, listFiles({"/usr/share/doc", "/usr/share/perl", "/usr/share/common-licenses", "/usr/include"}, true),
             bytes * 45 / 100, random);
    addFiles(corpus, listFiles({"/usr/bin", "/usr/lib/x86_64-linux-gnu"}, false), bytes * 45 / 100, random);
    // Random bytes: stored blocks, in entries of varied size.
    size_t left = bytes / 10;
    while (left > 0) {
        size_t size = std::min<size_t>(left, 1 + random() % (1 << 20));
        Bytes data(size);
        for (auto& b : data) b = uint8_t(random());
        corpus.push_back({deflateRaw(data), size, uint32_t(crc32(0, data.data(), uInt(size)))});
        left -= size;
    }
    return corpus;
}

static double timeOnce(const std::function<void()>& pass) {
    auto start = std::chrono::steady_clock::now();
    pass();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
    // The decoder allocates its tables through the host platform double.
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
        beginMemoryMode(s.packed.data(), uint32_t(s.packed.size()), output.data());
        int32_t result = inflateStream();
        size_t produced = size_t(ExtractOutput.cursor - output.data());
        endMemoryMode();
        if (result != INFLATE_OK) ok = false;
        check("inflateStream", s, produced);
    }
    if (!ok) return 1;

    auto ours = [&] {
        for (const Stream& s : corpus) {
            beginMemoryMode(s.packed.data(), uint32_t(s.packed.size()), output.data());
            inflateStream();
            endMemoryMode();
        }
    };
    z_stream z{};
    inflateInit2(&z, -15);
    auto zlib = [&] {
        for (const Stream& s : corpus) {
            inflateReset(&z);
            z.next_in = const_cast<Bytef*>(s.packed.data());
            z.avail_in = uInt(s.packed.size());
            z.next_out = output.data();
            z.avail_out = uInt(output.size());
            if (inflate(&z, Z_FINISH) != Z_STREAM_END) ok = false;
        }
    };
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    auto libdeflate = [&] {
        for (const Stream& s : corpus) {
            size_t produced = 0;
            if (libdeflate_deflate_decompress(d, s.packed.data(), s.packed.size(), output.data(), output.size(),
                                              &produced) != LIBDEFLATE_SUCCESS)
                ok = false;
        }
    };
    // The decoders take turns, pass by pass, so that a change in the
    // machine's load affects all of them alike; the best pass of each counts.
    double best[3] = {1e30, 1e30, 1e30};
    for (int p = 0; p < passes; ++p) {
        best[0] = std::min(best[0], timeOnce(ours));
        best[1] = std::min(best[1], timeOnce(zlib));
        best[2] = std::min(best[2], timeOnce(libdeflate));
    }
    inflateEnd(&z);
    libdeflate_free_decompressor(d);

    auto rate = [&](double seconds) { return double(total) / 1e6 / seconds; };
    printf("%-14s %8.1f MB/s  ratio %.2f\n", "inflateStream", rate(best[0]), best[1] / best[0]);
    printf("%-14s %8.1f MB/s  ratio %.2f\n", "zlib", rate(best[1]), 1.0);
    printf("%-14s %8.1f MB/s  ratio %.2f\n", "libdeflate", rate(best[2]), best[1] / best[2]);
    return ok ? 0 : 1;
}
