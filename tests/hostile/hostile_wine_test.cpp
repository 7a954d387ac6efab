// Hostile archives through the Win32 installer stub under Wine: a silent run
// must end with an error exit (28003, exit 7, for the 1023 MiB model), never
// with a crash, and plant nothing outside its folder. Entries that declare a
// 1 GiB window but need little of it must extract: the run then ends only
// because no setup program is there to start (exit 8).
// Exit 77 (skipped) without wine or without the Win32 stub.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/hostile/hostile_run.h"
#include "writer/sfx_builder.h"

namespace zbx::hostile {
namespace {

namespace fs = std::filesystem;

std::string win32Stub() {
    const char* dir = std::getenv("ZOBRIX_WIN32_DIR");
    std::string base = dir && *dir ? dir : std::string(ZOBRIX_SOURCE_DIR) + "/build/win32";
    return base + "/shell/zobrix-sfx.exe";
}

std::string winePrefix() {
    const char* p = std::getenv("WINEPREFIX");
    if (p && *p) return p;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "/root") + "/.wine";
}

// Everything extracted, then no setup program to start (decoding and
// writing failures have exits 4 to 7).
constexpr int kExtractedNoSetup = 8;

// The cases run under Wine (each run takes a second or two) and the exit
// status each must end with (0 = any error exit).
const std::map<std::string, int>& wineCases() {
    static const std::map<std::string, int> cases = {
        {"dotdot_backslash", 0},
        {"dotdot_slash", 0},
        {"root_backslash", 0},
        {"drive_backslash", 0},
        {"drive_slash", 0},
        {"unc_backslash", 0},
        {"unc_device", 0},
        {"control_characters", 0},
        {"absolute_work_path", 0},
        {"folder_entry_dotdot", 0},
        {"stored_sizes_64bit", 0},
        {"method5_packed_beyond_file", 0},
        {"method7_packed_beyond_file", 0},
        {"method4_window_1g", 0},
        {"method7_window_1g", 0},
        {"method1_window_1g_small_entry", kExtractedNoSetup},
        {"method4_window_1g_small_entry", kExtractedNoSetup},
        {"method7_window_1g_small_entry", kExtractedNoSetup},
        {"method6_model_1023m", 7},
        {"method5_endless_unary", 0},
        {"block_size_0", 0},
        {"block_size_6", 0},
        {"main_comment_size_8193", 0},
        {"entry_comment_size_12", 0},
        {"volume_chain_never_last", 0},
        {"signature_size_field_519", 0},
        {"signature_cut_to_100", 0},
        // A volume beside the installer cut short: damaged data (28063).
        {"volume_1_cut_short_method0", 4},
        {"volume_1_cut_short_method7", 4},
        {"volume_2_cut_short_method3", 4},
        // Names Windows cannot hold fail their entry (28002, exit 5).
        {"long_names_sharing_prefix", 5},
        {"stored_name_300", 5},
        {"windows_device_aux_txt", 5},
        {"windows_device_nul", 5},
        {"windows_device_com1_log", 5},
        {"windows_device_lpt9", 5},
        {"windows_trailing_dot", 5},
        {"windows_trailing_space", 5},
        {"windows_stream_colon", 5},
        {"cut_in_half_stored", 4},
        {"cut_in_half_method4_x86", 4},
        {"cut_in_half_method6", 4},
        {"cut_in_half_method7", 4},
    };
    return cases;
}

std::vector<Case> selected() {
    std::vector<Case> out;
    for (const Case& c : hostileCases())
        if (wineCases().count(c.name)) out.push_back(c);
    return out;
}

std::string languageText() {
    std::ifstream f(std::string(ZOBRIX_SOURCE_DIR) + "/languages/en.txt", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class HostileWine : public ::testing::TestWithParam<Case> {};

TEST_P(HostileWine, SilentRunEndsCleanly) {
    const Case& c = GetParam();
    Work w = makeWork();
    std::string archive = placeArchive(c, w);
    SfxBuildRequest request;
    request.stubPath = win32Stub();
    request.archivePath = archive;
    request.outputPath = w.root + "/setup.exe";
    request.languageText = languageText();
    request.languageCode = "en";
    request.settings.silent = 1;
    SfxBuildReport report;
    std::string error;
    ASSERT_TRUE(buildSfx(request, report, error)) << error;
    std::vector<std::string> before = treeOf(w.root, "");
    // Headless: without a display no message box can wait for a click.
    RunResult r =
        runIn(w.root + "/cwd",
              "env -u DISPLAY -u WAYLAND_DISPLAY wine " + shellQuoted(request.outputPath), 120);
    EXPECT_EQ(crashReport(r), "") << r.output;
    EXPECT_EQ(treeOf(w.root, ""), before) << r.output;
    EXPECT_TRUE(plantedFiles(w.root).empty());
    EXPECT_TRUE(plantedFiles(winePrefix() + "/drive_c").empty()) << "planted in the Wine drive";
    EXPECT_NE(r.status, 0) << r.output;
    int expected = wineCases().at(c.name);
    if (expected) {
        EXPECT_EQ(r.status, expected) << r.output;
    }
    removeWork(w);
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileWine, ::testing::ValuesIn(selected()), caseName);

// A Wine prefix of this test's own (unless one is given), so that Wine
// sessions of other tests on the machine cannot end the server under it.
void useOwnWinePrefix() {
    const char* given = std::getenv("WINEPREFIX");
    const char* tree = std::getenv("ZOBRIX_BINARY_DIR");
    if ((given && *given) || !tree || !*tree) return;
    std::string prefix = std::string(tree) + "/wine-hostile-prefix";
    std::filesystem::create_directories(prefix);
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    if (!std::filesystem::exists(prefix + "/system.reg"))
        std::system("env -u DISPLAY wineboot -i >/dev/null 2>&1; wineserver -w");
}

}  // namespace
}  // namespace zbx::hostile

int main(int argc, char** argv) {
    if (!std::filesystem::exists(zbx::hostile::win32Stub())) {
        std::printf("SKIP: %s not built\n", zbx::hostile::win32Stub().c_str());
        return 77;
    }
    if (std::system("command -v wine >/dev/null 2>&1") != 0) {
        std::printf("SKIP: wine missing\n");
        return 77;
    }
    zbx::hostile::useOwnWinePrefix();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
