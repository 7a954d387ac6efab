/*
 * Encodes whole entries as a stream of LZ and multimedia blocks. An entry is filtered while it is
 * read, slice by slice, into a window buffer; the parser turns each slice into operations, full
 * blocks go out, packed bytes drain to the sink and the buffer slides on. For a continued entry
 * the buffer, the parser and the window position come from the entry before, so a solid run must
 * go through one encoder in the order it will be decoded. The factories check the settings before
 * an encoder is made.
 */
#include "writer/lz_encoder.h"

#include <algorithm>

#include "decoders/lz_format.h"
#include "writer/bit_writer.h"
#include "writer/entry_reader.h"
#include "writer/image_trial.h"
#include "writer/lz_content.h"

namespace zbx {
namespace {

constexpr uint32_t kSmallestWindow = 32u << 10;
constexpr uint32_t kLargestWindow = 8u << 20;
// Input positions parsed before their operations are written out.
constexpr size_t kParseSlice = size_t(4) << 20;

uint32_t log2Floor(uint64_t v) {
    uint32_t n = 0;
    while (v > 1) v >>= 1, ++n;
    return n;
}

class LzEntryEncoder : public EntryEncoder {
  public:
    LzEntryEncoder(const EncoderSettings& settings, const LzEncoderTuning& tuning)
        : settings_(settings), tuning_(tuning) {}

    bool encodeStream(EntrySource& source, const std::string& name, bool continueState,
                      PackedSink& sink, EncodedEntry& out, std::string& error) override;

  private:
    uint32_t windowFor(uint64_t size) const;
    // False when the source cannot be read.
    bool chooseFilter(EntrySource& source, const std::string& name, FilterSettings& filterSettings,
                      ContentInfo& content) const;
    // The trial runs encoders of this entry's own tuning.
    ImageTrialPacker trialPacker() const {
        // The trial settings name a filter outright, never kAuto, so a trial encoder does not
        // start a trial of its own.
        return imageTrialPacker(settings_, [tuning = tuning_](const EncoderSettings& trial) {
            return std::make_unique<LzEntryEncoder>(trial, tuning);
        });
    }
    void writeLz(BitWriter& bits, std::vector<LzOp>& ops, const DistanceClass& dc, bool last);

    EncoderSettings settings_;
    LzEncoderTuning tuning_;
    // The solid chain: the last bytes the decoder's window has seen (at
    // least one window of them), and a parser that knows their positions.
    std::vector<uint8_t> chain_;
    std::unique_ptr<LzParser> parser_;
    uint32_t chainWindow_ = 0;
    // The window parser_ was built for; a later chain may reuse the parser only if its window is
    // the same.
    uint32_t parserWindow_ = 0;
    // Bytes put through the decoder's window since the chain began; the low bits give the place
    // where the next entry starts.
    uint64_t windowPosition_ = 0;
    bool started_ = false;
};

uint32_t LzEntryEncoder::windowFor(uint64_t size) const {
    uint32_t w = settings_.windowSize ? settings_.windowSize
                                      : lzDefaultWindow(settings_.method, settings_.level);
    // A solid chain keeps the full window because later entries can refer back to earlier ones.
    if (settings_.solid || settings_.windowSize) return w;
    // A lone entry needs no window larger than itself.
    uint32_t fit = kSmallestWindow;
    while (fit < size && fit < w) fit <<= 1;
    // A 100 KiB entry under a 1 MiB default steps through 32 and 64 KiB and gets 128 KiB.
    return std::min(w, fit);
}

bool LzEntryEncoder::chooseFilter(EntrySource& source, const std::string& name,
                                  FilterSettings& filterSettings, ContentInfo& content) const {
    std::vector<uint8_t> prefix;
    if (!readPrefix(source, kContentPrefix, prefix)) return false;
    content = detectContent(prefix.data(), prefix.size(), name);
    filterSettings = FilterSettings();
    FilterChoice choice = settings_.filter;
    if (choice == FilterChoice::kAuto) {
        switch (content.kind) {
            case ContentInfo::kExecutable:
                filterSettings.flags = kFilterX86;
                break;
            case ContentInfo::kBitmap:
                // When the filter does not pay, flags stay 0 and the bitmap is packed as it is.
                if (!imageFilterPays(source, content, trialPacker())) break;
                filterSettings.flags = kFilterImage;
                filterSettings.prefixLength = content.dataOffset;
                filterSettings.imageWidth = imageFilterWidth(content);
                break;
            default:
                break;  // audio goes into multimedia blocks
        }
        return true;
    }
    switch (choice) {
        case FilterChoice::kX86:
            filterSettings.flags = kFilterX86;
            break;
        case FilterChoice::kDelta:
            filterSettings.flags = kFilterDelta;
            if (content.kind == ContentInfo::kAudio) {
                filterSettings.prefixLength = content.dataOffset;
                if (content.bitsPerSample == 16) {
                    filterSettings.deltaType = 1;
                } else {
                    filterSettings.deltaType = 0;
                    filterSettings.channels = content.channels;
                }
            }
            break;
        case FilterChoice::kImage:
            filterSettings.flags = kFilterImage;
            filterSettings.prefixLength =
                content.kind == ContentInfo::kBitmap ? content.dataOffset : 0;
            filterSettings.imageWidth =
                content.kind == ContentInfo::kBitmap ? imageFilterWidth(content) : 1024;
            break;
        default:
            break;
    }
    return true;
}

void LzEntryEncoder::writeLz(BitWriter& bits, std::vector<LzOp>& ops, const DistanceClass& dc,
                             bool last) {
    const size_t step = std::clamp<uint32_t>(tuning_.blockOps, 1, 32767);
    size_t at = 0;
    // Before the last slice only whole blocks go out; the rest waits for more.
    for (; last ? at < ops.size() : ops.size() - at > step; at += step) {
        // Before the last call the loop stops while at least one operation is left: with a step of
        // 4, ten operations give two blocks and two wait, eight give one block and four wait. The
        // last call then still has a final block to mark as such.
        size_t n = std::min(step, ops.size() - at);
        LzBlockOptions options = tuning_.block;
        // A count of 0 means "to the end of the entry": only for the last block.
        options.countZero = options.countZero && last && at + n == ops.size();
        writeLzBlock(bits, ops.data() + at, n, dc, options, tuning_.usage);
    }
    ops.erase(ops.begin(), ops.begin() + long(std::min(at, ops.size())));
}

bool LzEntryEncoder::encodeStream(EntrySource& source, const std::string& name, bool continueState,
                                  PackedSink& sink, EncodedEntry& out, std::string& error) {
    const uint64_t size = source.size();
    // started_ is set only by a successful entry, so a request to continue with nothing before it
    // begins a new chain.
    const bool continued = continueState && started_;
    const uint32_t window = continued ? chainWindow_ : windowFor(size);
    // A power of two is needed for the position mask below and for the selector, which stores only
    // the exponent.
    if (window < kSmallestWindow || window > kLargestWindow || (window & (window - 1))) {
        error = "window size must be a power of two from 32 KiB to 8 MiB";
        return false;
    }
    const DistanceClass& dc = distanceClassFor(window);
    // Matches may reach no further than the window or the last distance slot, whichever ends
    // first.
    const uint32_t maxDistance =
        std::min<uint32_t>(window, dc.base[dc.slots - 1] + (1u << dc.extra[dc.slots - 1]));
    auto readFailed = [&] {
        error = "cannot read the entry's data";
        return false;
    };

    ContentInfo content;
    FilterSettings filterSettings;
    if (tuning_.filter)
        filterSettings = *tuning_.filter;
    else if (!chooseFilter(source, name, filterSettings, content))
        return readFailed();
    // The filters work in pieces cut at the decoder's window flushes, so they need the place in
    // the window where the entry begins: after 40000 bytes in a 32 KiB window that is 7232.
    const uint32_t startPosition = continued ? uint32_t(windowPosition_ & (window - 1)) : 0;
    // An operand aimed exactly at the file's end cannot be stored: no x86.
    if (!filterRepresents(source, filterSettings, startPosition, window))
        filterSettings.flags &= ~uint32_t(kFilterX86);
    // Made only after the x86 flag is settled, so the bytes read agree with the filter header
    // written further down.
    EntryReader reader(source, filterSettings, startPosition, window);

    // Buffer and parser start over together, as the parser's positions index the buffer.
    if (!continued || !parser_) {
        chain_.clear();
        // A restarted finder of the same window parses as a new one would;
        // keeping its tables spares the threads of a parallel run the page
        // faults of fresh ones.
        if (parser_ && parserWindow_ == window)
            parser_->reset();
        else
            parser_ = std::make_unique<LzParser>(tuning_.parse, window, maxDistance);
        parserWindow_ = window;
    }
    // slideTo leaves less than two windows before the point it keeps, so another slice fits
    // without moving the buffer in memory.
    chain_.reserve(2 * size_t(window) + kParseSlice);
    // Positions count from the chain's start when the entry began; the
    // buffer holds [base, base + chain_.size()) of them.
    uint64_t base = 0;
    // A continued entry begins after the bytes carried over, which its matches may refer to.
    const uint64_t begin = chain_.size();
    const uint64_t end = begin + size;
    auto fillTo = [&](uint64_t to) {
        const size_t have = chain_.size();
        const size_t want = size_t(to - base);
        if (want <= have) return true;
        chain_.resize(want);
        return reader.read(chain_.data() + have, want - have);
    };
    // Keeps at least one window before `keep`; the cut is a whole number of
    // windows so the match finder's ring keeps its places.
    auto slideTo = [&](uint64_t keep) {
        const uint64_t kept = keep - base;
        if (kept < 2 * uint64_t(window)) return;
        // Leaves one to two windows before keep: with 3.5 MiB there and a 1 MiB window, 2 MiB go
        // and 1.5 MiB stay. Buffer, parser and base must all shift by the same amount.
        const size_t drop = size_t((kept - window) / window * window);
        chain_.erase(chain_.begin(), chain_.begin() + ptrdiff_t(drop));
        parser_->rebase(uint32_t(drop));
        base += drop;
    };
    auto at = [&](uint64_t position) { return size_t(position - base); };

    BitWriter bits;
    out.hasFilterHeader = filterSettings.flags != 0;
    if (out.hasFilterHeader) writeFilterHeader(bits, filterSettings);
    auto drain = [&] {
        if (bits.drainTo(sink)) return true;
        error = "cannot keep the packed data";
        return false;
    };

    // This state starts afresh for each entry, even when the window goes on from the last one.
    LzRepState state;
    std::vector<LzOp> ops;
    // Multimedia blocks: forced by the caller, or PCM audio found by content.
    std::optional<MultimediaParams> mm = tuning_.multimedia;
    // What lies before mmBegin is packed as LZ, what follows it as multimedia blocks; a value of
    // end means there is no multimedia part.
    uint64_t mmBegin = end;
    if (mm) {
        mmBegin = begin;
    } else if (content.kind == ContentInfo::kAudio && settings_.filter == FilterChoice::kAuto &&
               !tuning_.filter) {
        MultimediaParams p;
        if (content.bitsPerSample == 16) {
            p.wordSamples = 1;
            // Two models per channel, one for the low bytes and one for the high, up to the limit
            // of 4: mono gets 2, stereo 4.
            p.codedChannels = std::min<uint32_t>(4, 2 * content.channels);
        } else {
            p.deltaChannels = content.channels;
            p.codedChannels = content.channels;
        }
        mm = p;
        mmBegin = std::min(end, begin + content.dataOffset);
    }
    // Parsed a slice at a time, each slice's whole blocks written at once:
    // the operations in memory stay bounded by the slice, not the entry.
    for (uint64_t from = begin; from < mmBegin;) {
        const uint64_t to = std::min(mmBegin, from + kParseSlice);
        if (!fillTo(to)) return readFailed();
        parser_->parse(chain_.data(), 0, at(from), at(to), state, ops);
        from = to;
        writeLz(bits, ops, dc, from >= mmBegin);
        if (!drain()) return false;
        slideTo(from);
    }
    if (begin >= mmBegin) writeLz(bits, ops, dc, true);
    if (mm && mmBegin < end) {
        uint32_t blockLength =
            std::clamp<uint32_t>(tuning_.multimediaLength, 1, kMultimediaMaxLength);
        // Whole sample groups per block, so channels stay in step.
        uint32_t group =
            mm->wordSamples ? 2 * std::max<uint32_t>(1, mm->codedChannels / 2) : mm->deltaChannels;
        // For 16-bit stereo a group is 4 bytes, so a length of 1001 becomes 1000. A caller that
        // set its own parameters gets its length unchanged.
        if (!tuning_.multimedia && blockLength > group) blockLength -= blockLength % group;
        // The match finder learns the samples for a solid run's next entry,
        // two bytes behind what is read so each position sees what follows.
        uint64_t inserted = mmBegin;
        for (uint64_t from = mmBegin; from < end; from += blockLength) {
            const uint32_t n = uint32_t(std::min<uint64_t>(blockLength, end - from));
            if (from + n > base + chain_.size()) {
                // Neither bytes still to be written nor samples the parser has not yet taken may
                // be dropped.
                slideTo(std::min(from, inserted));
                const uint64_t to = std::min(end, from + std::max<uint64_t>(n, kParseSlice));
                if (!fillTo(to)) return readFailed();
                // The last two positions wait for the next refill, when the bytes after them are
                // there; at the entry's end nothing more will come.
                const uint64_t ready = to == end ? end : to - 2;
                if (ready > inserted)
                    parser_->insert(chain_.data(), at(inserted), at(ready), at(to));
                inserted = std::max(inserted, ready);
            }
            if (!writeMultimediaBlock(bits, chain_.data() + at(from), n, *mm, tuning_.usage)) {
                error = "multimedia block predictor cannot produce these bytes";
                return false;
            }
            if (!drain()) return false;
        }
    }
    // Trims the history for the next entry of the chain; if it is shorter than two windows it is
    // kept whole.
    slideTo(end);

    std::vector<uint8_t> rest = bits.finish();
    if (!sink.write(rest.data(), rest.size())) {
        error = "cannot keep the packed data";
        return false;
    }
    out.method = settings_.method;
    // 32 KiB is selector 0 and 8 MiB is 8.
    out.windowSelector = log2Floor(window) - 15;

    // Reached only on success: a failed entry changes neither the chain's recorded window nor its
    // position.
    started_ = true;
    chainWindow_ = window;
    windowPosition_ = continued ? windowPosition_ + size : size;
    return true;
}

}  // namespace

uint32_t lzDefaultWindow(uint32_t method, int level) {
    static const uint32_t byMethod[5] = {0, 256u << 10, 1u << 20, 4u << 20, 8u << 20};
    uint32_t w = byMethod[std::clamp<uint32_t>(method, 1, 4)];
    // Lowers only methods 3 and 4; the others are at or below 1 MiB already.
    if (level <= 2) w = std::min<uint32_t>(w, 1u << 20);
    return w;
}

LzEncoderTuning lzTuningFor(uint32_t method, int level) {
    LzEncoderTuning t;
    level = std::clamp(level, 1, 9);
    struct Base {
        uint32_t chain, nice, lazy;
    };
    static const Base bases[5] = {{0, 0, 0}, {6, 32, 0}, {24, 64, 1}, {64, 128, 1}, {192, 258, 1}};
    const Base& b = bases[std::clamp<uint32_t>(method, 1, 4)];
    // Level 5 uses the table's depth as it stands: method 3 searches 64 deep there, 115 at level 9
    // and 12 at level 1.
    t.parse.chainDepth = std::max<uint32_t>(1, b.chain * uint32_t(level) / 5);
    t.parse.niceLength = b.nice;
    t.parse.lazySteps = level <= 1 ? 0 : b.lazy;
    // Trying all thresholds builds a pair of tables for every main symbol in each block, so only
    // the upper levels of method 4 do it.
    t.block.allThresholds = method >= 4 && level >= 7;
    t.block.tryTwoTables = level >= 2;
    t.parse.optimal = level >= 9;
    return t;
}

std::unique_ptr<EntryEncoder> makeLzEncoderTuned(const EncoderSettings& settings,
                                                 const LzEncoderTuning& tuning,
                                                 std::string& error) {
    if (settings.method < 1 || settings.method > 4) {
        error = "methods 1 to 4 only";
        return nullptr;
    }
    if (settings.windowSize &&
        (settings.windowSize < kSmallestWindow || settings.windowSize > kLargestWindow ||
         (settings.windowSize & (settings.windowSize - 1)))) {
        error = "window size must be a power of two from 32 KiB to 8 MiB";
        return nullptr;
    }
    return std::make_unique<LzEntryEncoder>(settings, tuning);
}

std::unique_ptr<EntryEncoder> makeLzEncoder(const EncoderSettings& settings, std::string& error) {
    return makeLzEncoderTuned(settings, lzTuningFor(settings.method, settings.level), error);
}

const char* lzEncoderHelpText() {
    return "Methods 1 to 4 (LZ with prefix codes; one stream format, one decoder):\n"
           "  -m 1  fastest: greedy parsing, short hash chains, 256 KiB window\n"
           "  -m 2  lazy parsing, 1 MiB window\n"
           "  -m 3  lazy parsing with deeper chains, 4 MiB window\n"
           "  -m 4  best: deepest chains, every table threshold tried, 8 MiB window\n"
           "  The level (1..9) scales the search depth; levels 1 and 2 cap the window\n"
           "  at 1 MiB. --window sets the window (a power of two, 32 KiB to 8 MiB); a\n"
           "  non-solid entry never gets a window larger than itself needs. A solid\n"
           "  archive keeps one window for all its entries.\n"
           "  Filters by content (--filter auto): x86 calls for executables (left off\n"
           "  for a file the filter cannot represent), row prediction for 24-bit\n"
           "  bitmaps, range-coded sample prediction blocks for PCM audio (WAV).\n";
}

}  // namespace zbx
