// An entry's bytes through its decoder (or copied when stored), with the
// checks that tell a damaged entry, a cut-off one and a wrong password apart.
#include <cstdlib>
#include <cstring>

#include "decoders/crc32.h"
#include "decoders/decoder_api.h"
#include "engine/archive_engine.h"
#include "engine/archive_input.h"

namespace zbx {
namespace {

bool isAllZero(const uint8_t* data, uint32_t n) {
    for (uint32_t i = 0; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        if (word) return false;
    }
    return true;
}

}  // namespace

void ArchiveEngine::copyStored() {
    uint8_t* buffer = pass_.storedBuffer();
    if (!buffer) {
        error_ = kErrNoMemory;
        return;
    }
    EntryDecodeState& state = pass_.state();
    ArchiveInput& input = pass_.input();
    const int write = !pass_.noWrite();
    FileHandle out = pass_.output().file();
    uint64_t left = state.unpackedSize;
    for (;;) {
        if (state.packedLeft == 0 && !input.continues()) break;
        int32_t got = input.read(buffer, kStoredBufferSize);
        if (got <= 0) break;
        uint32_t n = uint32_t(got);
        if (uint64_t(n) > left) n = uint32_t(left);  // padding of encrypted data
        state.progressTotal += n;
        state.progressDelta = int32_t(n);
        reportProgress();
        left -= n;
        state.crc = crc32Update(state.crc, buffer, n);
        if (write && n) {
            // A whole chunk of zeros with more data after it is passed over:
            // the file gets a hole that reads as zeros (sparse input stays sparse).
            if (n == kStoredBufferSize && left > 0 && isAllZero(buffer, n)) {
                if (fileSeek(out, n, kSeekCurrent) < 0) error_ = kErrWriteFailed;
            } else {
                int32_t written = fileWrite(out, buffer, n);
                if (written != int32_t(n)) error_ = kErrWriteFailed;
            }
        }
        if (error_) break;
    }
}

void ArchiveEngine::decodeEntry(FileEntry* entry) {
    if (entry->version != 20) {
        error_ = kErrVersion;
        return;
    }
    pass_.startDecode(*entry);
    ArchiveInput& input = pass_.input();

    if (entry->method == 0) {
        copyStored();
    } else {
        EngineError failed = pass_.decode(*entry, link());
        if (failed == kErrNoMemory) {
            error_ = failed;
            return;
        }
        if (failed) error_ = failed;
    }
    // A decoder may have all its output before the last part is read: the
    // rest is read too, so the CRC is checked against the last part's.
    if (!error_ && input.continues()) drainSplitEntry();
    if (input.cutShort()) {
        // The file ends before the declared packed size: damaged, whatever
        // the CRC says (and not a wrong password either).
        if (error_ != kErrCancelled && error_ != kErrNoMemory && error_ != kErrWriteFailed)
            error_ = kErrCrc;
        return;
    }
    if (input.continues()) return;  // only after an error
    if (!pass_.crcMatches() && error_ != kErrCancelled && error_ != kErrNoMemory &&
        error_ != kErrWriteFailed)
        error_ = entry->encryption ? kErrWrongPassword : kErrCrc;
}

void ArchiveEngine::drainSplitEntry() {
    ArchiveInput& input = pass_.input();
    uint8_t rest[4096];
    while (!error_ && (pass_.state().packedLeft > 0 || input.continues())) {
        if (input.read(rest, sizeof rest) <= 0) break;
    }
    if (!error_ && input.continues() && !input.cutShort()) error_ = kErrCrc;
}

}  // namespace zbx
