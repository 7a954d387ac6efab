// Round trips of methods 1-4 through one encoder and one decoder object, as
// an archive's entries go (solid: each continues the one before).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/lz_test_support.h"
#include "writer/lz_encoder.h"

namespace zbx::test {

struct LzEntry {
    std::vector<uint8_t> data;
    std::string name = "file.bin";
};

inline EncoderSettings settingsFor(uint32_t method, int level = 5, uint32_t window = 0,
                                   bool solid = false) {
    EncoderSettings s;
    s.method = method;
    s.level = level;
    s.windowSize = window;
    s.solid = solid;
    return s;
}

// Encodes the entries, decodes each back and checks its bytes and CRC;
// returns what the encoder made of them.
inline std::vector<EncodedEntry> roundTrip(const EncoderSettings& settings,
                                           const LzEncoderTuning& tuning,
                                           const std::vector<LzEntry>& entries) {
    std::string error;
    auto encoder = makeLzEncoderTuned(settings, tuning, error);
    EXPECT_TRUE(encoder) << error;
    std::vector<EncodedEntry> encoded;
    if (!encoder) return encoded;
    LzHarness h;
    for (size_t i = 0; i < entries.size(); ++i) {
        EncodedEntry e;
        bool cont = settings.solid && i > 0;
        EXPECT_TRUE(encoder->encode(entries[i].data.data(), entries[i].data.size(), entries[i].name,
                                    cont, e, error))
            << error;
        auto r = h.run(e, entries[i].data.size(), cont);
        EXPECT_EQ(r.error, kOk) << "entry " << i;
        EXPECT_EQ(r.bytes.size(), entries[i].data.size()) << "entry " << i;
        EXPECT_TRUE(r.bytes == entries[i].data) << "entry " << i;
        EXPECT_EQ(r.crc, crcOf(entries[i].data)) << "entry " << i;
        encoded.push_back(std::move(e));
    }
    return encoded;
}

// The same for unnamed entries.
inline std::vector<EncodedEntry> roundTripData(const EncoderSettings& settings,
                                               const LzEncoderTuning& tuning,
                                               const std::vector<std::vector<uint8_t>>& datas) {
    std::vector<LzEntry> entries;
    for (const auto& d : datas) entries.push_back({d});
    return roundTrip(settings, tuning, entries);
}

}  // namespace zbx::test
