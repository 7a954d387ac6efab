// zobrix extract ARCHIVE [MASK...] [--exclude MASK] [-o DIR] [-y]
#include <cstdio>

#include "engine/files/shared_helpers.h"
#include "tools/archive_session.h"
#include "tools/command_table.h"
#include "tools/entry_error.h"

namespace zbx::tool {

int extractCommand(const std::vector<std::string>& args) {
    CommonOptions common;
    std::vector<std::string> masks, excludes;
    std::string archive, folder = ".";
    bool replace = false;
    for (size_t i = 0; i < args.size(); ++i) {
        int taken = parseCommonOption(args, i, common);
        if (taken < 0) return badUsage("bad option");
        if (taken) continue;
        const std::string& a = args[i];
        if (a == "-y" || a == "--yes") {
            replace = true;
        } else if (a == "-o" || a == "--output") {
            if (i + 1 >= args.size()) return badUsage("-o needs a folder");
            folder = args[++i];
        } else if (a == "--exclude" || a == "-x") {
            if (i + 1 >= args.size()) return badUsage("--exclude needs a mask");
            excludes.push_back(args[++i]);
        } else if (a.size() > 1 && a[0] == '-') {
            return badUsage("unknown option " + a);
        } else if (archive.empty()) {
            archive = a;
        } else {
            masks.push_back(a);
        }
    }
    if (archive.empty()) return badUsage("extract needs an archive");
    ArchiveSession s(common, replace);
    if (EngineError e = s.open(archive)) return reportEngineError(e, archive);
    if (EngineError e = s.verifySignatureFirst()) return reportEngineError(e, archive);
    ExtractOptions options = s.defaultExtractOptions();
    std::string target = systemPathOf(folder);
    if (target.empty() || target.size() >= sizeof options.targetFolder)
        return badUsage("the output folder name is too long");
    strCopy(options.targetFolder, sizeof options.targetFolder, target.c_str());
    if (replace) options.overwriteMode = 1;
    s.setExtractOptions(options);
    if (!s.setMasks(masks, excludes)) return reportEngineError(kErrNoMemory);
    s.engine.extract(s.masks, s.excludes, nullptr);
    EngineError error = s.host.passwordError(s.engine.lastError());
    s.host.finishProgress();
    return reportEngineError(error,
                             error ? entryErrorContext(s.host, error, archive) : std::string());
}

}  // namespace zbx::tool
