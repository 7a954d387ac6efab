// Hostile archives through `zobrix extract` (and list, test) and through the
// Linux installer stub: every one ends with a clear error or stays inside its
// target folder; none crashes, hangs or writes anywhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/hostile/hostile_run.h"
#include "writer/sfx_builder.h"

namespace zbx::hostile {
namespace {

namespace fs = std::filesystem;

const std::string kTool = std::string(ZOBRIX_BINARY_DIR) + "/tools/zobrix";
const std::string kStub = std::string(ZOBRIX_BINARY_DIR) + "/shell/zobrix-sfx";

std::vector<std::string> topLevelPlanted(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(folder, e)) {
        if (entry.path().filename().string().find(escapeTag()) != std::string::npos)
            found.push_back(entry.path().string());
    }
    return found;
}

bool foundBelow(const std::string& folder, const std::string& name) {
    std::error_code e;
    for (auto it = fs::recursive_directory_iterator(folder, e); !e && it != fs::end(it);
         it.increment(e)) {
        if (it->path().filename() == name) return true;
    }
    return false;
}

std::string errorNumber(const std::string& output) {
    size_t at = output.find("error ");
    if (at == std::string::npos) return std::string();
    return output.substr(at + 6, 5);
}

// The checks every run shares: no crash, nothing changed outside `keep`
// (relative folder), no planted file anywhere but below it.
void expectContained(const Work& w, const std::vector<std::string>& before, const RunResult& r,
                     const std::string& keep) {
    EXPECT_EQ(crashReport(r), "") << r.output;
    EXPECT_EQ(treeOf(w.root, keep), before) << r.output;
    for (const std::string& p : plantedFiles(w.root))
        EXPECT_EQ(p.rfind(w.root + "/" + keep + "/", 0), 0u) << "planted outside: " << p;
    for (const char* top : {"/tmp", "/"})
        EXPECT_TRUE(topLevelPlanted(top).empty()) << "planted in " << top;
    EXPECT_EQ(readBytes(w.outside() + "/keep.txt"), (Bytes{'k', 'e', 'e', 'p'}));
}

class HostileTool : public ::testing::TestWithParam<Case> {};

TEST_P(HostileTool, ExtractEndsCleanly) {
    const Case& c = GetParam();
    Work w = makeWork();
    std::string archive = placeArchive(c, w);
    Bytes archiveBytes = readBytes(archive);
    std::vector<std::string> before = treeOf(w.root, "out");
    RunResult r = runIn(w.root + "/cwd", shellQuoted(kTool) + " extract " + shellQuoted(archive) +
                                             " -o " + shellQuoted(w.out()) + " -y");
    expectContained(w, before, r, "out");
    EXPECT_EQ(readBytes(archive), archiveBytes) << "the archive was changed";
    if (c.outcome == Outcome::kRefused) {
        EXPECT_NE(r.status, 0) << r.output;
        std::string code = errorNumber(r.output);
        EXPECT_FALSE(code.empty()) << "no error message: " << r.output;
        if (!c.errors.empty()) {
            bool listed = false;
            for (uint32_t e : c.errors) listed = listed || code == std::to_string(e);
            EXPECT_TRUE(listed) << r.output;
        }
    } else {
        for (const std::string& name : c.inside)
            EXPECT_TRUE(foundBelow(w.out(), name)) << name << " not extracted: " << r.output;
    }
    // Listing and testing the same archive must not crash either.
    for (const char* command : {" list ", " test "}) {
        RunResult other =
            runIn(w.root + "/cwd", shellQuoted(kTool) + command + shellQuoted(archive));
        EXPECT_EQ(crashReport(other), "") << command << other.output;
        if (c.outcome == Outcome::kRefused && c.testFails && std::string(command) == " test ") {
            EXPECT_NE(other.status, 0) << other.output;
        }
    }
    removeWork(w);
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileTool, ::testing::ValuesIn(hostileCases()), caseName);

std::vector<Case> stubCases() {
    std::vector<Case> all = hostileCases(), out;
    for (const Case& c : all)
        if (c.stub) out.push_back(c);
    return out;
}

std::string languageText() {
    std::ifstream f(std::string(ZOBRIX_SOURCE_DIR) + "/languages/en.txt", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Why the tree's stub cannot carry an archive (empty when it can): a
// sanitizer build of it is larger than the window the archive must start in.
const std::string& stubProblem() {
    static const std::string problem = [] {
        if (!fs::exists(kStub)) return std::string("no Linux stub in this tree");
        if (fs::file_size(kStub) + 16384 > kArchiveHeaderWindow)
            return std::string("the stub is too large to carry an archive (a debug build?)");
        return std::string();
    }();
    return problem;
}

class HostileStub : public ::testing::TestWithParam<Case> {};

TEST_P(HostileStub, SilentRunEndsCleanly) {
    const Case& c = GetParam();
    if (!stubProblem().empty()) GTEST_SKIP() << stubProblem();
    Work w = makeWork();
    std::string archive = placeArchive(c, w);
    SfxBuildRequest request;
    request.stubPath = kStub;
    request.archivePath = archive;
    request.outputPath = w.root + "/setup.bin";
    request.languageText = languageText();
    request.languageCode = "en";
    request.settings.silent = 1;
    SfxBuildReport report;
    std::string error;
    if (!buildSfx(request, report, error)) {
        removeWork(w);
        GTEST_SKIP() << "installer not built: " << error;
    }
    fs::create_directories(w.root + "/tmp");
    std::vector<std::string> before = treeOf(w.root, "tmp");
    RunResult r = runIn(w.root + "/cwd", "env TMPDIR=" + shellQuoted(w.root + "/tmp") + " " +
                                             shellQuoted(request.outputPath));
    expectContained(w, before, r, "tmp");
    // Refused archives end the run with an error; the others extract and then
    // find no setup program to start: an error too.
    EXPECT_NE(r.status, 0) << r.output;
    removeWork(w);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileStub, ::testing::ValuesIn(stubCases()), caseName);

}  // namespace
}  // namespace zbx::hostile
