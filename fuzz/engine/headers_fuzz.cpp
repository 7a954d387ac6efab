// The engine on an arbitrary archive file: open, list every entry, test every
// entry. The password questions get a fixed answer a few times, then decline,
// so that a header that never decrypts cannot keep the pass going.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/archive_engine.h"

namespace {

using namespace zbx;

int answers = 0;

int password(uint32_t, const char*, char* out, const char*) {
    if (++answers > 3) return 0;
    std::strcpy(out, "pw");
    return 1;
}

std::string archivePath() {
    static std::string path = "\\tmp\\zbx-fuzz-headers-" + std::to_string(getpid()) + ".bin";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string native = "/tmp/zbx-fuzz-headers-" + std::to_string(getpid()) + ".bin";
    FILE* f = std::fopen(native.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    HostCallbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.slot[kSlotFilePassword].routine = reinterpret_cast<void*>(password);
    callbacks.slot[kSlotArchivePassword].routine = reinterpret_cast<void*>(password);

    ArchiveExtractor engine;
    answers = 0;
    engine.setCallbacks(&callbacks);
    if (engine.open(archivePath().c_str()) == 0) {
        EntryList* masks = engine.newList(kListMasks);
        EntryList* entries = engine.newList(kListEntries);
        if (masks && entries && engine.addMask(masks, "*.*") == 0) {
            ArchiveInfo info;
            engine.list(masks, nullptr, nullptr, entries, &info);
        }
        if (masks) engine.freeList(masks);
        if (entries) engine.freeList(entries);
    }
    engine.close();
    answers = 0;
    if (engine.open(archivePath().c_str()) == 0) engine.test();
    engine.close();
    return 0;
}
