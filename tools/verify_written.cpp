#include "tools/verify_written.h"

#include <cstdio>
#include <filesystem>

#include "platform/platform.h"
#include "tools/archive_session.h"

namespace zbx::tool {

namespace {

// Only files are removed: an output such as /dev/null stays.
bool isPlainFile(const std::string& systemPath) {
#ifdef _WIN32
    const std::string& native = systemPath;
#else
    char buffer[4096];
    if (platformNativePath(systemPath.c_str(), buffer, sizeof buffer)) return false;
    std::string native = buffer;
#endif
    std::error_code ec;
    return std::filesystem::is_regular_file(native, ec);
}

}  // namespace

EngineError verifyWrittenArchive(const std::string& nativePath, const CommonOptions& options) {
    // A signature is added or checked by its own step; only the data counts.
    CommonOptions dataOnly = options;
    dataOnly.ignoreSignature = true;
    // The entries were named as they were packed; their test stays silent
    // (an archive written to stdout must not get names mixed in).
    bool verbose = output().verbose;
    output().verbose = false;
    ArchiveSession s(dataOnly, false);
    EngineError error = s.open(nativePath);
    if (!error) {
        ExtractOptions extract = s.defaultExtractOptions();
        s.setExtractOptions(extract);
        s.engine.test();
        error = s.host.passwordError(s.engine.lastError());
        s.host.finishProgress();
    }
    output().verbose = verbose;
    return error;
}

int verifyOrDiscard(const std::string& nativePath, const std::vector<std::string>& written,
                    const CommonOptions& options) {
    EngineError error = verifyWrittenArchive(nativePath, options);
    if (!error) return 0;
    // Left in place it would look like a finished archive.
    bool removed = false;
    for (const std::string& path : written)
        if (isPlainFile(path) && platformDeleteFile(path.c_str()) == kPlatformOk) removed = true;
    const std::string what =
        nativePath + " did not pass its test after writing" + (removed ? " and was removed" : "");
    if (output().json)
        warn(what);
    else
        std::fprintf(stderr, "zobrix: %s\n", what.c_str());
    return reportEngineError(error, nativePath);
}

}  // namespace zbx::tool
