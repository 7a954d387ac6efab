/*
 * Decodes an entry by range-decoding its symbols through the adaptive model in chunks, then
 * filtering, writing and checksumming each chunk. init must have succeeded first, since it
 * attaches the bit input and allocates both chunk buffers. The order within an entry is fixed:
 * filter header, range coder start, model header, then the symbols. The model and modelStarted_
 * outlive the entry, so a later one can go on with the same statistics. Failures go to the
 * engine's error state, which also ends the loop in decode.
 */
#include "decoders/ppmd_decoder.h"

#include <cstdlib>
#include <new>

#include "decoders/crc32.h"
#include "decoders/decoder_api.h"
#include "decoders/ppmd_coding.h"
#include "files/file_services.h"

namespace zbx {

namespace {
constexpr uint32_t kMiB = 1u << 20;
}

PpmdDecoder::~PpmdDecoder() {
    std::free(decoded_);
    std::free(output_);
}

bool PpmdDecoder::init(const DecoderLink& link) {
    engine_ = link.engine;
    state_ = link.state;
    bits_ = link.bits;
    rangeDecoder_.attach(bits_);
    decoded_ = static_cast<uint8_t*>(std::malloc(kChunkSize));
    output_ = static_cast<uint8_t*>(std::malloc(kChunkSize));
    return decoded_ && output_;
}

void PpmdDecoder::fail(bool midSymbol) {
    // A model that stopped inside a symbol is not fit to be continued; a
    // rejected header has not touched it.
    if (midSymbol) modelStarted_ = false;
    engine_->setError(kErrCrc);
}

// Reads one continue bit and, when it is clear, 8 bits of order and 10 bits of memory size in MiB.
// The model then goes on untouched, keeps its statistics but has its masks and order state reset
// (order below 2), or is built anew.
bool PpmdDecoder::setUpModel() {
    RangeDecoder& rc = rangeDecoder_;
    uint32_t continueModel = rc.directBits(1);
    uint32_t maxOrder = 0;
    uint32_t memoryMiB = 0;
    if (!continueModel) {
        maxOrder = rc.directBits(8);
        memoryMiB = rc.directBits(10);
    }
    if (rc.corrupt()) {
        fail(false);
        return false;
    }
    if (continueModel) {
        if (!modelStarted_) {
            fail(false);
            return false;
        }
        return true;
    }
    if (memoryMiB > kMemoryCapMiB) memoryMiB = kMemoryCapMiB;
    if (maxOrder < 2) {
        // memoryMiB is at most 1023, so the product stays below 2^30 and fits 32 bits.
        if (!modelStarted_ || memoryMiB * kMiB != model_.size()) {
            fail(false);
            return false;
        }
        model_.restartSolid();
        return true;
    }
    if (memoryMiB == 0) {
        fail(false);
        return false;
    }
    if (!model_.allocate(memoryMiB * kMiB)) {
        // allocate has already released the old block when it fails, so nothing is left for a
        // later entry to continue.
        modelStarted_ = false;
        engine_->setError(kErrNoMemory);
        return false;
    }
    model_.start(maxOrder);
    modelStarted_ = true;
    return true;
}

bool PpmdDecoder::decodeChunk(uint32_t length) {
    RangeDecoder& rc = rangeDecoder_;
    for (uint32_t i = 0; i < length; ++i) {
        // The data has run out, however many symbols the header still
        // promises (a damaged or truncated entry would otherwise be decoded
        // from nothing for a long time).
        if ((i & 1023) == 0 && inputRanOut(*bits_, *state_)) return false;
        int symbol = ppmdDecodeSymbol(model_, rc);
        if (symbol < 0) return false;
        decoded_[i] = static_cast<uint8_t>(symbol);
    }
    return !rc.corrupt();
}

void PpmdDecoder::writeChunk(uint32_t length) {
    const uint8_t* out = filters_.apply(decoded_, length, output_, *state_);
    if (!engine_->noWrite()) {
        int32_t written = capture_ ? capture_(captureContext_, out, length)
                                   : fileWrite(engine_->outputFile(), out, length);
        if (written != static_cast<int32_t>(length)) {
            engine_->setError(kErrWriteFailed);
            return;
        }
    }
    // The CRC covers the filtered bytes and is updated even when writing is switched off; a failed
    // write returns before it.
    state_->crc = crc32Update(state_->crc, out, length);
}

void PpmdDecoder::decode(uint32_t hasFilterHeader) {
    bits_->startBits();
    filters_.clearForEntry();
    if (hasFilterHeader) {
        filters_.readHeader(*bits_, *engine_, *state_);
        if (engine_->error() != kOk) return;
    }
    rangeDecoder_.start();
    if (!setUpModel()) return;

    uint64_t remaining = state_->unpackedSize;
    while (remaining > 0 && engine_->error() == kOk) {
        // For 600000 bytes the lengths are 262144, 262144 and 75712.
        uint32_t length = remaining < kChunkSize ? static_cast<uint32_t>(remaining) : kChunkSize;
        if (!decodeChunk(length)) {
            fail(true);
            return;
        }
        writeChunk(length);
        remaining -= length;
        state_->progressTotal += length;
        state_->progressDelta = static_cast<int32_t>(length);
        engine_->reportProgress();
    }
}

void setPpmdOutputCapture(PpmdDecoder* decoder, OutputCapture capture, void* context) {
    decoder->setCapture(capture, context);
}

PpmdDecoder* createPpmdDecoder(const DecoderLink& link) {
    PpmdDecoder* decoder = new (std::nothrow) PpmdDecoder;
    if (decoder && !decoder->init(link)) {
        // The destructor frees whichever buffer init did get; free accepts null for the other.
        delete decoder;
        decoder = nullptr;
    }
    return decoder;
}

// The continue flag of the file header is not used: the stream's own
// continueModel bit decides.
void decodePpmd(PpmdDecoder* decoder, uint32_t hasFilterHeader, uint32_t) {
    decoder->decode(hasFilterHeader);
}

void destroyPpmdDecoder(PpmdDecoder* decoder) {
    delete decoder;
}

}  // namespace zbx
