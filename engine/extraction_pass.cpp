// The pass's objects and the decode state of the entry in work.
#include "engine/extraction_pass.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace zbx {

// Carries one extract or test run from start to finish: start makes the input over the decode
// state, select sets the masks, and for an entry startDecode resets that state before decode hands
// it to the decoder set. startDecode and decode use the input unchecked, so start must have
// returned 1 first.
int ExtractionPass::start(uint32_t operation, PartSupplier& parts) {
    finish();
    operation_ = operation;
    testOnly_ = noWrite_ = operation == kOperationTest ? 1 : 0;
    input_ = new (std::nothrow) ArchiveInput(state_, parts);
    return input_ != nullptr;
}

void ExtractionPass::finish() {
    // The decoders are given a pointer to the input's bits, so they go while the input still
    // exists.
    decoders_.release();
    delete input_;
    input_ = nullptr;
}

void ExtractionPass::release() {
    finish();
    output_.discard();
    std::free(storedBuffer_);
    storedBuffer_ = nullptr;
}

void ExtractionPass::clear() {
    operation_ = testOnly_ = noWrite_ = cipher_ = 0;
    std::memset(&state_, 0, sizeof state_);
    expectedCrc_ = 0;
    masks_ = excludes_ = nullptr;
    std::memset(countedName_, 0, sizeof countedName_);
    output_.forget();
}

void ExtractionPass::select(EntryList* masks, EntryList* excludes) {
    masks_ = masks;
    excludes_ = excludes;
    countedName_[0] = 0;
}

int ExtractionPass::countOnce(const char* name) {
    // Just the last name is kept, so the run a, a, b, a counts three times.
    if (std::strcmp(name, countedName_) == 0) return 0;
    strCopy(countedName_, sizeof countedName_, name);
    return 1;
}

void ExtractionPass::startDecode(const FileEntry& entry) {
    std::memset(&state_, 0, sizeof state_);
    state_.packedLeft = entry.packedSize;
    state_.unpackedSize = entry.unpackedSize;
    state_.writeLeft = int64_t(entry.unpackedSize);
    state_.crc = 0xFFFFFFFFu;
    // Takes the low 32 bits: a size of 0x100000005 becomes 5.
    state_.x86FileSize = int32_t(uint32_t(entry.unpackedSize));
    expectedCrc_ = entry.crc;
    input_->clearCutShort();
}

void ExtractionPass::nextPart(uint64_t packedSize, uint32_t crc) {
    state_.packedLeft = packedSize;
    expectedCrc_ = crc;
}

EngineError ExtractionPass::decode(const FileEntry& entry, EngineLink* engine) {
    DecoderLink link = {engine, &state_, &input_->bits()};
    return decoders_.decode(entry, link);
}

uint8_t* ExtractionPass::storedBuffer() {
    if (!storedBuffer_) storedBuffer_ = static_cast<uint8_t*>(std::malloc(kStoredBufferSize));
    return storedBuffer_;
}

}  // namespace zbx
