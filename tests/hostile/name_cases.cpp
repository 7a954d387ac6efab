/*
 * Builds the table cases that differ from ordinary archives only in their entry names. Each case
 * carries a closure that, given the names, puts together a whole archive: main header, one small
 * entry per name, end block. The two helpers differ in what they expect: refusedNames wants an
 * open error when extracting, windowsOnlyProblem wants the file to appear under its stored name.
 */
#include "tests/hostile/name_cases.h"

#include "common/engine_types.h"

namespace zbx::hostile {
namespace {

Bytes storedEntries(const std::vector<std::string>& names) {
    Bytes out = mainHeader();
    for (size_t k = 0; k < names.size(); ++k) {
        // Each entry's data is its own index ("entry 0", "entry 1"), so no two entries of an
        // archive hold the same bytes.
        FileFields f;
        f.name = names[k];
        std::string text = "entry " + std::to_string(k);
        Bytes entry = fileEntry(f, Bytes(text.begin(), text.end()));
        out.insert(out.end(), entry.begin(), entry.end());
    }
    Bytes end = endBlock();
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

Case refusedNames(const std::string& caseName, std::vector<std::string> names) {
    Case c;
    c.name = caseName;
    // The names are captured by value because the closure runs after this function has returned.
    c.build = [names](const Work&) { return storedEntries(names); };
    c.errors = {kErrOpenFailed};
    c.testFails = false;  // testing writes nothing: every name may be read
    return c;
}

Case windowsOnlyProblem(const std::string& caseName, const std::string& stored) {
    Case c;
    c.name = caseName;
    c.outcome = Outcome::kContained;  // Linux holds the name as it is
    // Only the last path component is kept: "sub\NUL" gives "NUL". Without a backslash rfind
    // returns npos, which plus 1 wraps to 0, so "LPT9" stays whole.
    c.inside = {stored.substr(stored.rfind('\\') + 1)};
    c.build = [stored](const Work&) { return storedEntries({stored}); };
    return c;
}

}  // namespace

std::vector<Case> nameLossCases() {
    std::vector<Case> cases;
    // With the work folder in front, these no longer fit a path buffer.
    const std::string prefix(240, 'p');
    // The two names are equal for their first 241 characters, so a cut at or before that point
    // would make them the same path.
    cases.push_back(
        refusedNames("long_names_sharing_prefix", {prefix + "-first.txt", prefix + "-second.txt"}));
    // No component is longer than 130 characters here; only the sum is long, 130 + 1 + 130 + 1 + 1
    // = 263.
    cases.push_back(refusedNames("long_folder_path",
                                 {std::string(130, 'f') + "\\" + std::string(130, 'g') + "\\x"}));
    // Longer than the engine keeps of a stored name.
    cases.push_back(refusedNames("stored_name_300", {std::string(300, 'n')}));
    cases.push_back(windowsOnlyProblem("windows_device_aux_txt", "AUX.txt"));
    cases.push_back(windowsOnlyProblem("windows_device_nul", "sub\\NUL"));
    cases.push_back(windowsOnlyProblem("windows_device_com1_log", "sub\\com1.log"));
    cases.push_back(windowsOnlyProblem("windows_device_lpt9", "LPT9"));
    cases.push_back(windowsOnlyProblem("windows_trailing_dot", "trail."));
    cases.push_back(windowsOnlyProblem("windows_trailing_space", "space "));
    cases.push_back(windowsOnlyProblem("windows_stream_colon", "file.txt:stream"));
    return cases;
}

}  // namespace zbx::hostile
