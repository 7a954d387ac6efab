// The writer's round trip: the fuzzer's bytes as one to three files, written
// with options the input chooses (method, level, window, filter, model order
// and memory, solid, entry and header encryption), then extracted by the real
// extractor and compared. A difference or a failed extraction of an archive
// the writer accepted is a bug: abort.
//
// Input: [0] method (mod 8)  [1] level  [2] window (32 KiB << n, up to 1 MiB)
//        [3] filter choice  [4] solid (bit 0), entry encryption (bits 1-2),
//        header encryption (bit 3), files (bits 4-5: 1, 2 or 3 of equal
//        sizes, or 3: a size table), large sizes (bit 6), time records (bit 7)
//        [5] model order (bits 0-4) and memory (bits 5-6)
//        With the size table: [6] entries - 2 (mod 15, so 2 to 16), then the
//        sizes of all but the last entry, 3 bytes each, little-endian (cut
//        to what is left); the last entry takes the rest. Then the data.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/archive_engine.h"
#include "files/shared_helpers.h"
#include "platform/platform.h"
#include "writer/archive_writer.h"
#include "writer/crypto_writer.h"

namespace {

using namespace zbx;

int filePassword(uint32_t, const char*, char* out, const char*) {
    std::strcpy(out, "entry pw");
    return 1;
}

int archivePassword(uint32_t, const char*, char* out, const char*) {
    std::strcpy(out, "header pw");
    return 1;
}

std::string scratch(const char* what) {
    return "/tmp/zbx-fuzz-roundtrip-" + std::to_string(getpid()) + what;
}

std::string systemForm(const std::string& native) {
    char out[1024];
    platformSystemPath(native.c_str(), out, sizeof out);
    return out;
}

std::vector<uint8_t> readAll(const std::string& native) {
    std::ifstream f(native, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f),
                                std::istreambuf_iterator<char>());
}

[[noreturn]] void fail(const char* what, EngineError code) {
    std::fprintf(stderr, "round trip: %s (engine error %u)\n", what, unsigned(code));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    WriterOptions options;
    options.encoder.method = data[0] % 8;
    options.encoder.level = 1 + data[1] % 9;
    options.encoder.windowSize = 32768u << (data[2] % 6);
    static const FilterChoice filters[] = {FilterChoice::kAuto, FilterChoice::kNone,
                                           FilterChoice::kDelta, FilterChoice::kImage,
                                           FilterChoice::kX86};
    options.encoder.filter = filters[data[3] % 5];
    const uint8_t flags = data[4];
    options.solid = flags & 1;
    options.encoder.solid = options.solid;
    options.largeSizes = flags & 64;
    options.timeRecords = flags & 128;
    options.encoder.ppmOrder = (data[5] & 31) < 2 ? 0 : (data[5] & 31);
    options.encoder.ppmMemoryMiB = 1 + (data[5] >> 5 & 3);  // within the fuzz build's cap
    const int encryption = flags >> 1 & 3;
    const bool headerEncryption = flags & 8;
    data += 6;
    size -= 6;

    std::vector<size_t> sizes;
    if ((flags >> 4 & 3) == 3) {
        // Entries of real trees' sizes put entry ends anywhere in a solid
        // run's history, also within the reach of one match.
        if (size < 1) return 0;
        const size_t entries = 2 + data[0] % 15;
        data += 1;
        size -= 1;
        for (size_t i = 0; i + 1 < entries; ++i) {
            if (size < 3) return 0;
            size_t n = data[0] | size_t(data[1]) << 8 | size_t(data[2]) << 16;
            data += 3;
            size -= 3;
            sizes.push_back(n);
        }
        size_t left = size;
        for (size_t& n : sizes) {
            n = std::min(n, left);
            left -= n;
        }
        sizes.push_back(left);
    } else {
        const size_t files = 1 + (flags >> 4 & 3);
        for (size_t i = 0; i < files; ++i)
            sizes.push_back(size * (i + 1) / files - size * i / files);
    }

    std::string error;
    if (encryption || headerEncryption) {
        const EntryEncryption kind = encryption == 1   ? EntryEncryption::kAes128
                                     : encryption >= 2 ? EntryEncryption::kAes256
                                                       : EntryEncryption::kNone;
        const std::string headerPassword = "header pw";
        if (!setWriterEncryption(options.crypto, kind, "entry pw",
                                 headerEncryption ? &headerPassword : nullptr, error)) {
            fail(error.c_str(), 0);
        }
    }

    std::vector<std::vector<uint8_t>> contents;
    ArchiveWriter writer(options);
    for (size_t i = 0, from = 0; i < sizes.size(); from += sizes[i++]) {
        contents.emplace_back(data + from, data + from + sizes[i]);
        writer.addMemory("d\\f" + std::to_string(i) + ".bin", contents.back());
    }
    const std::string archiveNative = scratch(".zbx");
    if (!writer.write(systemForm(archiveNative), error)) return 0;  // options it refuses

    const std::string folder = scratch("-out");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);

    HostCallbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.slot[kSlotFilePassword].routine = reinterpret_cast<void*>(filePassword);
    callbacks.slot[kSlotArchivePassword].routine = reinterpret_cast<void*>(archivePassword);
    ArchiveExtractor engine;
    engine.setCallbacks(&callbacks);
    const std::string archivePath = systemForm(archiveNative);
    if (EngineError e = engine.open(archivePath.c_str())) fail("open", e);
    ExtractOptions extract;
    std::memset(&extract, 0, sizeof extract);
    extract.size = kExtractOptionsSize;
    extract.keepFolders = 1;
    extract.replaceWithoutAsking = 1;
    strCopy(extract.targetFolder, sizeof extract.targetFolder, systemForm(folder).c_str());
    engine.setOptions(kOptionsExtract, &extract);
    EntryList* masks = engine.newList(kListMasks);
    if (!masks || engine.addMask(masks, "*.*") != 0) fail("mask", 0);
    engine.extract(masks, nullptr, nullptr);
    engine.freeList(masks);
    const EngineError result = engine.lastError();
    engine.close();
    if (result) fail("extract", result);
    for (size_t i = 0; i < contents.size(); ++i) {
        const std::string path = folder + "/d/f" + std::to_string(i) + ".bin";
        if (!std::filesystem::exists(path)) fail("file missing", 0);
        if (readAll(path) != contents[i]) fail("content differs", 0);
    }
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
