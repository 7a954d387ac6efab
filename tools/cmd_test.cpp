// zobrix test: decodes every entry and checks its CRC, writing nothing.
#include <CLI/CLI.hpp>
#include <memory>

#include "tools/archive_argument.h"
#include "tools/archive_session.h"
#include "tools/cli_options.h"
#include "tools/command_table.h"
#include "tools/entry_error.h"
#include "tools/run_report.h"

namespace zbx::tool {
namespace {

struct TestRequest {
    CommonOptions common;
    std::string archive;
};

// Opening the archive and checking its signature each end the run with their own error. A failed
// entry doesn't: the progress line is still closed and the JSON report still printed before the
// error becomes the exit status.
int runTest(const TestRequest& r) {
    ArchiveArgument input;
    std::string problem;
    if (!input.prepareInput(r.archive, problem)) return reportFailure(problem, kExitIncomplete);
    ArchiveSession s(r.common, false);
    if (EngineError e = s.open(input.path())) return reportEngineError(e, r.archive);
    if (EngineError e = s.verifySignatureFirst()) return reportEngineError(e, r.archive);
    ExtractOptions options = s.defaultExtractOptions();
    s.setExtractOptions(options);
    s.engine.test();
    // The engine's last error passes through the host first, so the JSON report, the message and
    // the exit status all use the same value.
    EngineError error = s.host.passwordError(s.engine.lastError());
    s.host.finishProgress();
    if (output().json) printRunJson(r.archive, s.host, error, {});
    if (!error) say(r.archive + ": all entries are intact");
    return reportEngineError(
        error, error ? entryErrorContext(s.host, error, r.archive) + damageReason(s.engine, error)
                     : std::string());
}

}  // namespace

void addTestCommand(CLI::App& program, int& status) {
    // The callback runs when the command line is parsed, after this function has returned, so it
    // shares ownership of the request that the options write into. `status` is held by reference
    // and must outlive the parsing.
    auto r = std::make_shared<TestRequest>();
    CLI::App* c =
        program.add_subcommand("test", "check every entry of an archive (nothing written)");
    c->alias("t");
    c->add_option("archive", r->archive, "the archive, or an installer with one (- reads stdin)")
        ->type_name("ARCHIVE")
        ->required();
    addJsonOption(*c);
    addCommonOptions(*c, r->common);
    addOutputOptions(*c);
    c->callback([r, &status] { status = runTest(*r); });
}

}  // namespace zbx::tool
