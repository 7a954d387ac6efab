#include "tools/entry_error.h"

#include <filesystem>

#include "decoders/decoder_api.h"
#include "writer/archive_writer.h"

namespace zbx::tool {
namespace {

// The first volume after `archive` that is not there (volumes are named
// as the writer names them: .001, .002, ...).
std::string firstMissingVolume(const std::string& archive) {
    for (uint32_t k = 1; k < 1000; ++k) {
        std::string name = volumeName(archive, k);
        std::error_code e;
        if (!std::filesystem::exists(name, e)) return name;
    }
    return std::string();
}

}  // namespace

std::string entryErrorContext(const ToolHost& host, EngineError error, const std::string& archive) {
    switch (error) {
        case kErrOpenFailed:
        case kErrWriteFailed:
        case kErrCrc:
        case kErrWrongPassword:
        case kErrDamaged:
        case kErrUnknownMethod:
        case kErrVersion:
            if (!host.currentEntry.empty()) return archive + ": " + host.currentEntry;
            return archive;
        case kErrVolumeMissing: {
            std::string missing = firstMissingVolume(archive);
            return missing.empty() ? archive : archive + ": " + missing + " is missing";
        }
        default:
            return archive;
    }
}

std::string damageReason(const ArchiveEngine& engine, EngineError error) {
    // The engine reports a damaged entry by its CRC (28063) when the check
    // runs after the decoder stopped; the decoder's reason still says why.
    if (error == kOk || !output().verbose || output().json) return std::string();
    const std::string why = decodeFailureText(engine.decodeState().failure);
    return why.empty() ? why : " (" + why + ")";
}

}  // namespace zbx::tool
