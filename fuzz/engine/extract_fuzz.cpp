// One or two entries of a chosen method (0..7) around the fuzzer's bytes,
// taken through the real extractor: open, extract into a scratch folder (or
// test), with or without the filter header byte, solid continuation and AES
// entry encryption (the bytes are encrypted so the decoder sees them as given).
//
// Input: [0] method (bits 0-2), filter header (bit 3), solid pair (bit 4),
//        encryption (bits 5-6: none, AES-128, AES-256, none), test only (bit 7)
//        [1] window selector (bits 0-3), large sizes (bit 4), 2nd method (bits 5-7)
//        [2] filter header byte  [3..5] unpacked size (18 bits, the first entry)
//        [6..7] length of the first entry's data; the rest: packed data.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/archive_engine.h"
#include "files/shared_helpers.h"
#include "platform/platform.h"
#include "tests/hostile/archive_bytes.h"
#include "writer/crypto_writer.h"

namespace {

using namespace zbx;
using hostile::Bytes;

int passwordAnswers = 0;

int password(uint32_t, const char*, char* out, const char*) {
    if (++passwordAnswers > 2) return 0;
    std::strcpy(out, "pw");
    return 1;
}

std::string scratch(const char* what) {
    return "/tmp/zbx-fuzz-extract-" + std::to_string(getpid()) + what;
}

std::string systemForm(const std::string& native) {
    char out[1024];
    platformSystemPath(native.c_str(), out, sizeof out);
    return out;
}

// Encrypts `data` in place as the writer would (padded to 16 bytes).
bool encryptEntry(EntryEncryption kind, const std::string& name, Bytes& data, uint32_t& flag) {
    static WriterCrypto crypto[3];
    static bool ready[3];
    int k = int(kind);
    std::string error;
    if (!ready[k]) {
        if (!setWriterEncryption(crypto[k], kind, "pw", nullptr, error)) return false;
        ready[k] = true;
    }
    std::unique_ptr<EntryCipher> cipher = crypto[k].entryCipher(name, flag, error);
    if (!cipher) return false;
    data.resize((data.size() + 15) / 16 * 16, 0);
    if (!data.empty()) cipher->encrypt(data.data(), data.size());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const uint8_t a = data[0], b = data[1];
    const uint32_t method = a & 7;
    const bool filter = a & 8, pair = a & 16, testOnly = a & 128;
    const EntryEncryption encryption =
        (a >> 5 & 3) == 1 ? EntryEncryption::kAes128
                          : ((a >> 5 & 3) == 2 ? EntryEncryption::kAes256 : EntryEncryption::kNone);
    // Below 256 KiB: method 7 decodes a few megabytes of nothing from a short
    // stream before its models fail, which only slows the fuzzer down.
    const uint32_t unpacked =
        uint32_t(data[3]) | uint32_t(data[4]) << 8 | uint32_t(data[5] & 3) << 16;
    size_t firstLength = size_t(data[6]) | size_t(data[7]) << 8;
    data += 8;
    size -= 8;
    if (!pair || firstLength > size) firstLength = size;

    Bytes archive = hostile::mainHeader(pair ? kMainSolid : 0);
    for (int i = 0; i < (pair ? 2 : 1); ++i) {
        hostile::FileFields f;
        f.name = i == 0 ? "a.bin" : "b.bin";
        f.method = i == 0 ? method : (b >> 5);
        f.flags = uint32_t(b & 15) << 8 | ((b & 16) ? kFlagLargeSizes : 0) |
                  (i == 1 ? kFlagSolidContinue : 0);
        f.filterHeader = filter ? data[-6] : 0;
        Bytes packed =
            i == 0 ? Bytes(data, data + firstLength) : Bytes(data + firstLength, data + size);
        f.unpackedSize = i == 0 ? unpacked : packed.size() * 4;
        f.crcOfData = false;
        f.crc = 0;
        if (encryption != EntryEncryption::kNone) {
            uint32_t flag = 0;
            if (!encryptEntry(encryption, f.name, packed, flag)) return 0;
            f.flags |= flag;
        }
        Bytes entry = hostile::fileEntry(f, packed);
        archive.insert(archive.end(), entry.begin(), entry.end());
    }
    Bytes end = hostile::endBlock();
    archive.insert(archive.end(), end.begin(), end.end());

    const std::string archiveNative = scratch(".zbx");
    FILE* file = std::fopen(archiveNative.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(archive.data(), 1, archive.size(), file);
    std::fclose(file);
    const std::string folder = scratch("-out");
    std::filesystem::create_directories(folder);

    HostCallbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.slot[kSlotFilePassword].routine = reinterpret_cast<void*>(password);
    callbacks.slot[kSlotArchivePassword].routine = reinterpret_cast<void*>(password);
    passwordAnswers = 0;

    ArchiveExtractor engine;
    engine.setCallbacks(&callbacks);
    const std::string archivePath = systemForm(archiveNative);
    if (engine.open(archivePath.c_str()) == 0) {
        if (testOnly) {
            engine.test();
        } else {
            ExtractOptions options;
            std::memset(&options, 0, sizeof options);
            options.size = kExtractOptionsSize;
            options.keepFolders = 1;
            options.replaceWithoutAsking = 1;
            options.keepBrokenFiles = b & 1;
            strCopy(options.targetFolder, sizeof options.targetFolder, systemForm(folder).c_str());
            engine.setOptions(kOptionsExtract, &options);
            EntryList* masks = engine.newList(kListMasks);
            if (masks && engine.addMask(masks, "*.*") == 0) engine.extract(masks, nullptr, nullptr);
            if (masks) engine.freeList(masks);
        }
    }
    engine.close();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
