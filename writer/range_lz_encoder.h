// The method 7 compressor: a binary-tree match finder and the price-driven
// parser over one window that, in a solid archive, continues from entry to
// entry together with the adaptive models.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "writer/encoder.h"
#include "writer/entry_reader.h"
#include "writer/range_lz_match_finder.h"
#include "writer/range_lz_parser.h"
#include "writer/range_lz_step_coder.h"

namespace zbx::rangelz {

struct LevelSettings {
    uint32_t window;  // default window for the level
    ParserSettings parser;
};
LevelSettings settingsForLevel(int level);

// Window for an entry of `size` bytes: the configured one, or for an entry
// that no later entry continues, the smallest power of two that holds it.
uint32_t windowFor(uint32_t configured, uint64_t size, bool keepConfigured);

class RangeLzEncoder : public EntryEncoder {
  public:
    explicit RangeLzEncoder(const EncoderSettings& settings);
    bool ready() const { return ready_; }

    bool encodeStream(EntrySource& source, const std::string& name, bool continueState,
                      PackedSink& sink, EncodedEntry& out, std::string& error) override;

    // Picks (or keeps) the window for the next entry; returns the window
    // position where its decoding will start.
    uint32_t prepareEntry(size_t size, bool continueState);
    // Codes `size` bytes (filtered by the reader) after a filter header that
    // the caller has put into `bits`; packed bytes go to `sink` as they are
    // made. False when the reader or the sink fails.
    bool codeEntry(EntryReader& reader, uint64_t size, BitWriter& bits, PackedSink& sink);
    uint32_t windowSelector() const;

  private:
    void startWindow(uint32_t window);
    // Returns pos in the shortened buffer.
    size_t dropHistory(size_t pos);

    EncoderSettings settings_;
    LevelSettings level_;
    bool ready_ = false;
    bool haveState_ = false;
    uint32_t window_ = 0;
    uint32_t windowPosition_ = 0;  // the decoder's write position
    RangeEncoder range_;
    StepCoder coder_;
    MatchFinder finder_;
    std::unique_ptr<Parser> parser_;
    std::vector<uint8_t> buffer_;  // window history, then the entry
};

}  // namespace zbx::rangelz
