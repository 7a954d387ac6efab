/*
 * Compresses entries with method 7, feeding them piece by piece through the parser into a range
 * coder. For each entry encodeStream settles the window first, then the filter, writes the filter
 * header if there is one, and lets codeEntry append the coded data to the same bit stream.
 * buffer_, finder_ and coder_ share one position numbering, so they are reset together in
 * startWindow and shifted together in dropHistory. When an entry continues the previous one, that
 * state and windowPosition_ carry over.
 */
#include "writer/range_lz_encoder.h"

#include <algorithm>
#include <cstdint>

#include "decoders/range_lz_tables.h"
#include "writer/filter_choice.h"
#include "writer/filter_encoders.h"
#include "writer/lz_content.h"

namespace zbx {

namespace rangelz {

namespace {
constexpr uint32_t kSmallestWindow = 1u << 15;
constexpr uint32_t kLargestWindow = 1u << 25;
// Entries are taken in pieces so the buffer never needs the whole entry.
constexpr size_t kChunk = size_t(4) << 20;
// A step may look this far ahead of where the parser stops inside a chunk.
constexpr size_t kLookahead = kMaxLength + 1;
}  // namespace

LevelSettings settingsForLevel(int level) {
    level = std::clamp(level, 1, 9);
    static const LevelSettings table[9] = {
        {1u << 20, {8, 4, 512}},    {1u << 21, {16, 8, 512}},    {1u << 22, {24, 12, 1024}},
        {1u << 22, {32, 16, 1024}}, {1u << 23, {48, 24, 2048}},  {1u << 23, {64, 32, 2048}},
        {1u << 24, {96, 48, 2048}}, {1u << 25, {128, 64, 4096}}, {1u << 25, {96, 48, 4096}},
    };
    return table[level - 1];
}

// Doubles from 32 KiB until the entry fits or the configured size is reached: with 4 MiB
// configured, 100000 bytes get 128 KiB. An empty entry gets 32 KiB.
uint32_t windowFor(uint32_t configured, uint64_t size, bool keepConfigured) {
    if (keepConfigured) return configured;
    uint32_t w = kSmallestWindow;
    while (w < configured && w < size) w <<= 1;
    return w;
}

RangeLzEncoder::RangeLzEncoder(const EncoderSettings& settings)
    : settings_(settings), level_(settingsForLevel(settings.level)) {
    if (settings_.windowSize) level_.window = settings_.windowSize;
    // A constructor cannot return failure, so the result is kept for ready() and encodeStream to
    // check.
    ready_ = coder_.create(&range_);
    parser_ = std::make_unique<Parser>(coder_, finder_, level_.parser);
}

void RangeLzEncoder::startWindow(uint32_t window) {
    window_ = window;
    windowPosition_ = 0;
    finder_.create(window, level_.parser.niceLength, level_.parser.depth);
    coder_.resetModels();
    buffer_.clear();
}

// With a 1 MiB window nothing is dropped up to position 5 MiB; at 6 MiB, 5 MiB go and the position
// becomes 1 MiB. Bytes after pos that are not parsed yet move down with the history.
size_t RangeLzEncoder::dropHistory(size_t pos) {
    // Keep one window behind pos; drop in large steps so the finder's
    // rebasing stays rare.
    if (pos <= size_t(window_) + std::max<size_t>(window_, kChunk)) return pos;
    size_t drop = pos - window_;
    finder_.rebase(static_cast<uint32_t>(drop));
    buffer_.erase(buffer_.begin(), buffer_.begin() + ptrdiff_t(drop));
    coder_.rebase(drop);
    return pos - drop;
}

uint32_t RangeLzEncoder::prepareEntry(size_t size, bool continueState) {
    // Without earlier state a request to continue still starts a fresh window. Solid archives keep
    // the configured size because later entries may reach back into it.
    if (!(continueState && haveState_))
        startWindow(windowFor(level_.window, size, settings_.solid));
    haveState_ = true;
    return windowPosition_;
}

// Counts doublings of 32 KiB: a 1 MiB window gives 5, a 32 MiB window 10.
uint32_t RangeLzEncoder::windowSelector() const {
    uint32_t selector = 0;
    while ((kSmallestWindow << selector) < window_) ++selector;
    return selector;
}

bool RangeLzEncoder::codeEntry(EntryReader& reader, uint64_t size, BitWriter& bits,
                               PackedSink& sink) {
    range_.attach(&bits);
    range_.start();
    // Bytes already in the buffer are history that matches may refer to; the entry itself starts
    // here.
    size_t pos = buffer_.size();
    coder_.startEntry(buffer_.data(), pos);
    uint64_t fed = 0;
    for (;;) {
        size_t take = size_t(std::min<uint64_t>(kChunk, size - fed));
        const size_t at = buffer_.size();
        buffer_.resize(at + take);
        if (!reader.read(buffer_.data() + at, take)) return false;
        fed += take;
        const bool last = fed == size;
        const size_t end = buffer_.size();
        // The resize above may have moved the buffer, so finder and coder get its address anew in
        // every round.
        finder_.setBuffer(buffer_.data(), end);
        coder_.setData(buffer_.data());
        // Before the last piece the parser stops short of the end, leaving its lookahead to be
        // coded in the next round, when more bytes follow.
        size_t limit = last ? end : end - kLookahead;
        // An empty entry has nothing to parse and goes straight to the flush.
        if (limit > pos) pos = parser_->run(buffer_.data(), pos, limit, end, window_);
        pos = dropHistory(pos);
        if (!bits.drainTo(sink)) return false;
        if (last) break;
    }
    range_.flush();
    // The position wraps at the window size, and the mask needs a power of two: in a 32 KiB
    // window, 40000 bytes from 0 end at 7232.
    windowPosition_ = static_cast<uint32_t>((windowPosition_ + size) & (window_ - 1));
    return true;
}

bool RangeLzEncoder::encodeStream(EntrySource& source, const std::string& name, bool continueState,
                                  PackedSink& sink, EncodedEntry& out, std::string& error) {
    // Encoders constructed directly, as for the trials below, have not passed the check in
    // makeRangeLzEncoder.
    if (!ready_) {
        error = "out of memory for the method 7 models";
        return false;
    }
    const uint64_t size = source.size();
    // Must come before the filter steps, which use the start position and the window chosen here.
    const uint32_t start = prepareEntry(size_t(std::min<uint64_t>(size, SIZE_MAX)), continueState);
    FilterSettings filterSettings;
    bool header = chooseOutputFilter(source, name, settings_.filter, filterSettings,
                                     imageTrialPacker(settings_, [](const EncoderSettings& trial) {
                                         // Each trial gets an encoder of its own, so it leaves
                                         // this one's window and models alone.
                                         return std::make_unique<RangeLzEncoder>(trial);
                                     }));
    // An entry the x86 transform cannot represent goes unfiltered.
    if (header && !filterRepresents(source, filterSettings, start, window_)) header = false;
    if (!header) filterSettings = FilterSettings();
    BitWriter bits;
    if (header) writeFilterHeader(bits, filterSettings);
    EntryReader reader(source, filterSettings, start, window_);
    if (!codeEntry(reader, size, bits, sink)) {
        error = "cannot read the entry's data";
        return false;
    }
    // codeEntry drains before the coder's flush, so the final bytes are still in `bits`.
    std::vector<uint8_t> rest = bits.finish();
    if (!sink.write(rest.data(), rest.size())) {
        error = "cannot keep the packed data";
        return false;
    }
    out.hasFilterHeader = header;
    out.windowSelector = windowSelector();
    out.method = 7;
    return true;
}

}  // namespace rangelz

std::unique_ptr<EntryEncoder> makeRangeLzEncoder(const EncoderSettings& settings,
                                                 std::string& error) {
    // 0 selects the level's own window. Other sizes must be powers of two, as the position mask
    // and the selector rely on it: 48 KiB is refused because 0xC000 & 0xBFFF leaves 0x8000.
    if (settings.windowSize != 0 && (settings.windowSize < rangelz::kSmallestWindow ||
                                     settings.windowSize > rangelz::kLargestWindow ||
                                     (settings.windowSize & (settings.windowSize - 1)) != 0)) {
        error = "method 7 takes a window of 32 KiB to 32 MiB, a power of two";
        return nullptr;
    }
    auto encoder = std::make_unique<rangelz::RangeLzEncoder>(settings);
    if (!encoder->ready()) {
        error = "out of memory for the method 7 models";
        return nullptr;
    }
    return encoder;
}

}  // namespace zbx
