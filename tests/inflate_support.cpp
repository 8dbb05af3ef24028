#include "tests/inflate_support.h"

#include <filesystem>
#include <fstream>
#include <cstring>
#include <random>
#include <unistd.h>
#include <zlib.h>

#include "extract/archive_input.h"
#include "extract/extract_output.h"
#include "inflate/inflate.h"
#include "inflate/memory_stream.h"
#include "platform/platform.h"
#include "runtime/session.h"
#include "runtime/settings.h"
#include "tests/test_support.h"

InflateRun inflateInMemory(const std::vector<uint8_t>& packed, size_t capacity) {
    InflateRun run;
    run.output.assign(capacity, 0);
    // An empty vector has no storage; the reader never touches it then.
    static const uint8_t none = 0;
    ByteSource source = memorySource(packed.empty() ? &none : packed.data(), uint32_t(packed.size()));
    MemorySink sink = memorySink(run.output.data());
    run.abort = runGuarded([&] { run.result = inflateStream(ProgramInflater, source, sink); });
    size_t produced = size_t(sink.cursor - run.output.data());
    run.output.resize(produced);
    return run;
}

ExtractOutputRecord InflateOutput;

InflateRun inflateThroughFiles(const std::vector<uint8_t>& packed) {
    namespace fs = std::filesystem;
    static int serial = 0;
    fs::path dir = fs::temp_directory_path() / ("inflate_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path in = dir / ("in" + std::to_string(serial));
    fs::path out = dir / ("out" + std::to_string(serial++));
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
    }
    static ArchiveInputRecord input;
    static Progress progress;
    ExtractOutputRecord& output = InflateOutput;
    prepareArchiveInput(input, Settings);
    prepareExtractOutput(output, true, progress);
    Session.archiveFile = platformOpenRead(in.c_str());
    output.file = platformCreateFile(out.c_str());
    beginEntryData(input, uint32_t(packed.size()), false);
    // The stream's own size is not known here: no entry bound.
    beginEntryOutput(output, UINT32_MAX, "stream");

    InflateRun run;
    run.abort = runGuarded([&] { run.result = inflateStream(ProgramInflater, input, output); });
    platformClose(Session.archiveFile);
    platformClose(output.file);
    Session.archiveFile = NO_FILE;
    output.file = NO_FILE;
    run.output = readHostFile(out.string());
    // What the stream's end left unwritten: checked buffers of the write
    // block and the last part.
    run.output.insert(run.output.end(), output.buffer, output.cursor);
    fs::remove(in);
    fs::remove(out);
    return run;
}

void BitWriter::bits(uint32_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (used_ % 8 == 0) out_.push_back(0);
        out_.back() = uint8_t(out_.back() | (((value >> i) & 1) << (used_ % 8)));
        ++used_;
    }
}

void BitWriter::code(uint32_t code, uint32_t length) {
    for (uint32_t i = length; i-- > 0;) bits((code >> i) & 1, 1);
}

void BitWriter::fixedLiteral(uint32_t symbol) {
    if (symbol < 144) code(0x30 + symbol, 8);
    else if (symbol < 256) code(0x190 + symbol - 144, 9);
    else if (symbol < 280) code(symbol - 256, 7);
    else code(0xC0 + symbol - 280, 8);
}

void BitWriter::fixedDistance(uint32_t symbol) { code(symbol, 5); }

void BitWriter::alignedBytes(const std::vector<uint8_t>& bytes) {
    used_ = uint32_t(out_.size() * 8);
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    used_ = uint32_t(out_.size() * 8);
}

std::vector<uint8_t> BitWriter::finish() { return out_; }

std::vector<uint32_t> canonicalCodes(const std::vector<uint32_t>& lengths) {
    uint32_t count[16] = {}, next[16] = {};
    for (uint32_t l : lengths) ++count[l];
    count[0] = 0;
    uint32_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i]) codes[i] = next[lengths[i]]++;
    return codes;
}

DynamicCodes writeDynamicHeader(BitWriter& w, bool final, const std::vector<uint32_t>& literalLengths,
                                const std::vector<uint32_t>& distanceLengths) {
    static const uint32_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w.bits(final, 1);
    w.bits(2, 2);
    w.bits(uint32_t(literalLengths.size() - 257), 5);
    w.bits(uint32_t(distanceLengths.size() - 1), 5);
    w.bits(19 - 4, 4);
    // Code-length code: lengths 0..15 get 4 bits each (a complete code of 16),
    // the repeat symbols none.
    std::vector<uint32_t> clLengths(19, 0);
    for (int s = 0; s < 16; ++s) clLengths[s] = 4;
    for (uint32_t s : order) w.bits(clLengths[s], 3);
    std::vector<uint32_t> clCodes = canonicalCodes(clLengths);
    for (uint32_t l : literalLengths) w.code(clCodes[l], 4);
    for (uint32_t l : distanceLengths) w.code(clCodes[l], 4);
    DynamicCodes codes;
    codes.literalLengths = literalLengths;
    codes.literalCodes = canonicalCodes(literalLengths);
    codes.distanceLengths = distanceLengths;
    codes.distanceCodes = canonicalCodes(distanceLengths);
    return codes;
}

std::vector<uint8_t> textData(size_t size, uint32_t seed) {
    static const char* words[] = {"the ",   "window ", "of ",    "inflate ", "stream ", "block ", "and ",
                                  "code ",  "length ", "a ",     "Huffman ", "table ",  "\n",     "distance ",
                                  "bytes ", "32768 ",  "output ", "is ",     "copied ", "from "};
    std::mt19937 random(seed);
    std::vector<uint8_t> out;
    while (out.size() < size) {
        const char* word = words[random() % (sizeof words / sizeof *words)];
        out.insert(out.end(), word, word + strlen(word));
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> randomData(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out(size);
    for (auto& b : out) b = uint8_t(random());
    return out;
}

std::vector<uint8_t> runData(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out;
    while (out.size() < size) out.insert(out.end(), 1 + random() % 600, uint8_t(random() % 4));
    out.resize(size);
    return out;
}

std::vector<uint8_t> binaryData(size_t size, uint32_t seed) {
    // Instruction-like records: small fields, repeated opcodes, addresses that
    // grow, and a sprinkling of noise, like an executable's code section.
    std::mt19937 random(seed);
    std::vector<uint8_t> out;
    uint32_t address = 0x401000;
    while (out.size() < size) {
        uint8_t op = uint8_t(0x50 + random() % 16);
        out.push_back(op);
        if (random() % 3 == 0) {
            address += uint32_t(random() % 64);
            for (int i = 0; i < 4; ++i) out.push_back(uint8_t(address >> (8 * i)));
        }
        if (random() % 7 == 0) out.push_back(uint8_t(random()));
    }
    out.resize(size);
    return out;
}
