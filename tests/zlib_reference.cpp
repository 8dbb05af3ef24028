#include "tests/zlib_reference.h"

#include <cstring>
#include <stdexcept>
#include <zlib.h>

std::vector<uint8_t> zlibDeflate(const std::vector<uint8_t>& data, int level, int strategy) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
    std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<uint8_t> zlibInflate(const std::vector<uint8_t>& packed, bool* ok) {
    z_stream z{};
    inflateInit2(&z, -15);
    std::vector<uint8_t> out;
    uint8_t chunk[65536];
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = uInt(packed.size());
    int status;
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (status == Z_OK && (z.avail_out == 0 || z.avail_in > 0));
    inflateEnd(&z);
    if (ok) *ok = status == Z_STREAM_END;
    return out;
}

std::vector<uint8_t> zlibInflate(const uint8_t* packed, uint32_t length) {
    bool ok = false;
    std::vector<uint8_t> out = zlibInflate(std::vector<uint8_t>(packed, packed + length), &ok);
    if (!ok) throw std::runtime_error("the stream does not inflate");
    return out;
}

ZlibInflated zlibInflateInto(const uint8_t* packed, size_t size, uint8_t* output, size_t capacity) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(packed);
    z.avail_in = uInt(size);
    z.next_out = output;
    z.avail_out = uInt(capacity);
    int status = inflate(&z, Z_FINISH);
    ZlibInflated result;
    result.produced = z.total_out;
    result.consumed = z.total_in;
    result.ok = status == Z_STREAM_END;
    result.tooFarBack = status == Z_DATA_ERROR && z.msg != nullptr &&
                        strcmp(z.msg, "invalid distance too far back") == 0;
    inflateEnd(&z);
    return result;
}
