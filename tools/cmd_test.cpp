// zobrix test ARCHIVE
#include <cstdio>

#include "tools/archive_session.h"
#include "tools/command_table.h"
#include "tools/entry_error.h"

namespace zbx::tool {

int testCommand(const std::vector<std::string>& args) {
    CommonOptions common;
    std::string archive;
    for (size_t i = 0; i < args.size(); ++i) {
        int taken = parseCommonOption(args, i, common);
        if (taken < 0) return badUsage("bad option");
        if (taken) continue;
        if (args[i].size() > 1 && args[i][0] == '-') return badUsage("unknown option " + args[i]);
        if (!archive.empty()) return badUsage("test takes one archive");
        archive = args[i];
    }
    if (archive.empty()) return badUsage("test needs an archive");
    ArchiveSession s(common, false);
    if (EngineError e = s.open(archive)) return reportEngineError(e, archive);
    if (EngineError e = s.verifySignatureFirst()) return reportEngineError(e, archive);
    ExtractOptions options = s.defaultExtractOptions();
    s.setExtractOptions(options);
    s.engine.test();
    EngineError error = s.host.passwordError(s.engine.lastError());
    s.host.finishProgress();
    if (!error) std::printf("%s: all entries are intact\n", archive.c_str());
    return reportEngineError(error,
                             error ? entryErrorContext(s.host, error, archive) : std::string());
}

}  // namespace zbx::tool
