#include "tools/builder/entry_compression.h"

#include <libdeflate.h>
#include <zopfli/zopfli.h>

#include <cstdlib>
#include <memory>

#include "tools/builder/build_error.h"
#include "tools/builder/zip_archive.h"

namespace {

// libdeflate's highest level: its near-optimal parser.
constexpr int LIBDEFLATE_HIGHEST_LEVEL = 12;

// Zopfli's search: its default of 15 iterations, and 5 from a megabyte on,
// as its authors advise (the iterations beyond gain a few bytes in ten
// thousand; most of the time goes into what every iteration shares).
constexpr int ZOPFLI_ITERATIONS = 15;
constexpr int ZOPFLI_ITERATIONS_LARGE = 5;
constexpr size_t ZOPFLI_LARGE = 1u << 20;

struct CompressorRelease {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The Deflate stream if it is shorter than limit bytes, else an empty vector.
std::vector<uint8_t> libdeflateShorterThan(const std::vector<uint8_t>& data, size_t limit) {
    // One compressor a thread: allocating one costs about as much as
    // compressing a small file.
    thread_local std::unique_ptr<libdeflate_compressor, CompressorRelease> compressor(
        libdeflate_alloc_compressor(LIBDEFLATE_HIGHEST_LEVEL));
    if (!compressor) throw BuildError("libdeflate could not start compressing (out of memory)");
    std::vector<uint8_t> out(limit);
    size_t size = limit == 0 ? 0 : libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), out.data(), limit - 1);
    out.resize(size);
    return out;
}

std::vector<uint8_t> zopfliDeflate(const std::vector<uint8_t>& data) {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = data.size() < ZOPFLI_LARGE ? ZOPFLI_ITERATIONS : ZOPFLI_ITERATIONS_LARGE;
    unsigned char* out = nullptr;
    size_t size = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_DEFLATE, data.data(), data.size(), &out, &size);
    std::vector<uint8_t> packed(out, out + size);
    free(out);
    return packed;
}

} // namespace

PackedData packEntryData(std::vector<uint8_t> data, Compression compression) {
    if (compression == Compression::Store || data.empty()) return {ZIP_METHOD_STORED, std::move(data)};
    std::vector<uint8_t> packed = libdeflateShorterThan(data, data.size());
    if (compression == Compression::Smallest) {
        std::vector<uint8_t> searched = zopfliDeflate(data);
        if (searched.size() < data.size() && (packed.empty() || searched.size() < packed.size()))
            packed = std::move(searched);
    }
    if (packed.empty()) return {ZIP_METHOD_STORED, std::move(data)};
    return {ZIP_METHOD_DEFLATED, std::move(packed)};
}

std::vector<uint8_t> deflateRaw(const std::vector<uint8_t>& data) {
    // Room for any input: stored blocks cost 5 bytes in 65535.
    std::vector<uint8_t> packed = libdeflateShorterThan(data, data.size() + data.size() / 1000 + 64);
    if (packed.empty()) throw BuildError("libdeflate could not compress a file");
    return packed;
}
