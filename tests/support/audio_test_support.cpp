/*
 * Runs packed audio streams through the decoder in memory and hands back the error, checksum,
 * progress total and output bytes of each. decodeStream builds one set of engine, state, source,
 * bit input and decoder for a single stream, while decodeEntries keeps one set for a whole list.
 * Both go through runOne, which resets the state, swaps in the new packed bytes and points the
 * file-level captured at its result while decodeAudio runs. The handle the engine returns decides
 * whether fileWrite stores the bytes or reports a short write.
 */
#include "tests/support/audio_test_support.h"

#include <cstdlib>
#include <cstring>

#include "files/file_services.h"
#include "files/shared_helpers.h"

namespace zbx {
namespace {
std::vector<uint8_t>* captured = nullptr;
}

// Stand-ins for the file services while the tests run without real files.
// Weak, so the library's own definitions win when they are linked in.
__attribute__((weak)) int32_t fileWrite(FileHandle h, const void* buffer, uint32_t count) {
    // Capturing needs both the handle and a live target, so a write outside runOne's decode falls
    // through to -1.
    if (h == test::kCaptureHandle && captured) {
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        captured->insert(captured->end(), p, p + count);
        return int32_t(count);
    }
    // A short write: 4096 bytes asked gives 2048 reported, with nothing stored.
    return h == test::kFailingHandle ? int32_t(count / 2) : -1;
}
__attribute__((weak)) void* alignedAlloc(size_t size) {
    return std::malloc(size ? size : 1);
}
__attribute__((weak)) void alignedFree(void* block) {
    std::free(block);
}

namespace test {

int32_t VectorSource::read(uint8_t* buffer, uint32_t n) {
    size_t c = std::min<size_t>(n, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, c);
    pos_ += c;
    state_->packedLeft = partsEndAtEachRead ? 0 : state_->packedLeft - c;
    return int32_t(c);
}

int RecordingEngine::reportProgress() {
    // The count is compared before it grows, so cancelAfter = 0 refuses the first call and 2 the
    // third; the default -1 matches none.
    if (progressCalls++ == cancelAfter) {
        setError(kErrCancelled);
        return 0;
    }
    return 1;
}

namespace {

DecodeResult runOne(AudioDecoder* decoder, RecordingEngine& engine, EntryDecodeState& state,
                    BitInput*& bits, VectorSource*& source, const std::vector<uint8_t>& packed,
                    bool partsEndAtEachRead = false) {
    DecodeResult result;
    state = EntryDecodeState{};
    state.crc = 0xFFFFFFFFu;
    // These tests check the stream's own limits; the entry's declared size
    // is left open (the engine sets the real one).
    state.unpackedSize = UINT64_MAX / 2;
    // The new source writes its size to state.packedLeft, so it must be built after the state is
    // cleared above.
    delete source;
    source = new VectorSource(packed, &state);
    source->partsEndAtEachRead = partsEndAtEachRead;
    // Rebuilt in place so that its address stays the same: the decoder was linked to this pointer
    // when it was created.
    bits->~BitInput();
    new (bits) BitInput(source);
    // Set directly, because setError keeps the first error and could not clear it.
    engine.error_ = 0;
    captured = &result.output;
    decodeAudio(decoder);
    captured = nullptr;
    result.error = engine.error_;
    result.crc = state.crc;
    result.progressTotal = state.progressTotal;
    return result;
}

}  // namespace

DecodeResult decodeStream(const std::vector<uint8_t>& packed, const DecodeSettings& settings) {
    RecordingEngine engine;
    engine.noWrite_ = settings.noWrite;
    engine.handle_ = settings.failWrites ? kFailingHandle : kCaptureHandle;
    engine.cancelAfter = settings.cancelAfter;
    EntryDecodeState state{};
    // Static because VectorSource keeps a reference to the vector, not a copy.
    static const std::vector<uint8_t> kNothing;
    VectorSource* source = new VectorSource(kNothing, &state);
    BitInput* bits = new BitInput(source);
    DecoderLink link{&engine, &state, bits};
    AudioDecoder* decoder = createAudioDecoder(link);
    DecodeResult result =
        runOne(decoder, engine, state, bits, source, packed, settings.partsEndAtEachRead);
    destroyAudioDecoder(decoder);
    delete bits;
    delete source;
    return result;
}

std::vector<DecodeResult> decodeEntries(const std::vector<std::vector<uint8_t>>& entries) {
    RecordingEngine engine;
    engine.handle_ = kCaptureHandle;
    EntryDecodeState state{};
    static const std::vector<uint8_t> kNothing;
    VectorSource* source = new VectorSource(kNothing, &state);
    BitInput* bits = new BitInput(source);
    DecoderLink link{&engine, &state, bits};
    AudioDecoder* decoder = createAudioDecoder(link);
    std::vector<DecodeResult> results;
    for (const auto& packed : entries)
        results.push_back(runOne(decoder, engine, state, bits, source, packed));
    destroyAudioDecoder(decoder);
    delete bits;
    delete source;
    return results;
}

}  // namespace test
}  // namespace zbx
