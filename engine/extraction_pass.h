// One extract or test pass: what it does, the entry in work and its output,
// and the pass's own objects (input, decoders, copy buffer).
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/decoder_set.h"
#include "common/engine_types.h"
#include "engine/entry_output.h"
#include "files/shared_helpers.h"

namespace zbx {

class ArchiveInput;

struct ExtractionPass {
    uint32_t operation = 0;  // kOperationExtract or kOperationTest
    uint32_t testOnly = 0;
    uint32_t noWrite = 0;  // the entry in work is decoded and checked, not written
    EntryDecodeState decodeState = {};
    uint32_t expectedCrc = 0;
    // The selection, for the totals of each volume.
    EntryList* masks = nullptr;
    EntryList* excludes = nullptr;
    char previousName[kPathSize] = {};
    // Owned by the pass.
    EntryOutput output;
    DecoderSet decoders;
    ArchiveInput* input = nullptr;
    uint8_t* storedBuffer = nullptr;  // kept across passes, freed by close

    // Forgets the pass's values; the owned objects stay.
    void clear() {
        operation = testOnly = noWrite = 0;
        std::memset(&decodeState, 0, sizeof decodeState);
        expectedCrc = 0;
        masks = excludes = nullptr;
        std::memset(previousName, 0, sizeof previousName);
        output.forget();
    }
};

}  // namespace zbx
