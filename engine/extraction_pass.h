// One extract or test pass: what it does and selects, the entry in work with
// its output, its cipher and its decode state, and the pass's own objects
// (input, decoders, copy buffer).
#pragma once

#include <cstdint>

#include "common/engine_link.h"
#include "common/engine_types.h"
#include "engine/archive_input.h"
#include "engine/decoder_set.h"
#include "engine/entry_output.h"
#include "files/shared_helpers.h"

namespace zbx {

enum : uint32_t { kOperationExtract = 5, kOperationTest = 6 };
constexpr uint32_t kStoredBufferSize = 65536;

class ExtractionPass {
  public:
    ExtractionPass() = default;
    ExtractionPass(const ExtractionPass&) = delete;
    ExtractionPass& operator=(const ExtractionPass&) = delete;
    ~ExtractionPass() { release(); }

    // 1 with the pass's input made: a test (kOperationTest) writes nothing.
    // 0 when memory ran out.
    int start(uint32_t operation, PartSupplier& parts);
    // Drops the decoders and the input; the copy buffer stays for the next pass.
    void finish();
    // finish, and the copy buffer and the file in work go too.
    void release();
    // Forgets the pass's values; the owned objects stay.
    void clear();
    uint32_t operation() const { return operation_; }
    uint32_t testOnly() const { return testOnly_; }

    // The selection, for the totals of each volume.
    void select(EntryList* masks, EntryList* excludes);
    EntryList* masks() const { return masks_; }
    EntryList* excludes() const { return excludes_; }
    // 1 unless `name` is the entry counted last: a split entry counts once.
    int countOnce(const char* name);

    // The entry in work is decoded and checked; only a selected one of an
    // extract pass is written, and only while its target may be replaced.
    void decideWrite(int selected) { noWrite_ = (!selected || testOnly_) ? 1 : 0; }
    void keepExisting() { noWrite_ = 1; }
    uint32_t noWrite() const { return noWrite_; }
    // The cipher of the entry in work: 0 none, 1 or 2 AES.
    void useCipher(uint32_t kind) { cipher_ = kind; }
    uint32_t cipher() const { return cipher_; }

    EntryOutput& output() { return output_; }
    const EntryOutput& output() const { return output_; }
    ArchiveInput& input() { return *input_; }

    // The decode state is set for `entry`: its sizes, the CRC start and the
    // CRC it must end with.
    void startDecode(const FileEntry& entry);
    // The next part of a split entry: its packed bytes, and the CRC the
    // entry must end with (the last part's).
    void nextPart(uint64_t packedSize, uint32_t crc);
    bool crcMatches() const { return state_.crc == expectedCrc_; }
    EntryDecodeState& state() { return state_; }
    const EntryDecodeState& state() const { return state_; }
    // Decodes the entry (methods 1 to 7) with the set's decoder for its method.
    EngineError decode(const FileEntry& entry, EngineLink* engine);
    // The copy buffer of stored entries (made on first use; null without memory).
    uint8_t* storedBuffer();

  private:
    uint32_t operation_ = 0;
    uint32_t testOnly_ = 0;
    uint32_t noWrite_ = 0;
    uint32_t cipher_ = 0;
    EntryDecodeState state_ = {};
    uint32_t expectedCrc_ = 0;
    EntryList* masks_ = nullptr;
    EntryList* excludes_ = nullptr;
    char countedName_[kPathSize] = {};
    EntryOutput output_;
    DecoderSet decoders_;
    ArchiveInput* input_ = nullptr;
    uint8_t* storedBuffer_ = nullptr;
};

}  // namespace zbx
