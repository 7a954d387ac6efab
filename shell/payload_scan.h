// Finds the payload block in the program's own file (ownPath), loads its
// language text and reads the configuration into sfxConfig.
#pragma once

#include <cstdint>

namespace zbx {

constexpr uint32_t kPayloadSearchStart = 50000;
constexpr uint32_t kPayloadMagic = 110798;
constexpr uint32_t kPayloadVersion = 5;
constexpr uint32_t kPayloadHeaderSize = 18;

// 0 on success, else the start-up failure code (-1, -2, 5, 7), whose message
// has been shown.
int payloadScan();

// The settings derived from sfxConfig at the end of a scan (runParameters,
// overwriteAll, verifyAtStart, messageFirst and the split commands).
// waitProgramCount is the stored (clamped) count of waitProgram.
void deriveSfxSettings(int64_t ownSize, uint32_t waitProgramCount);

}  // namespace zbx
