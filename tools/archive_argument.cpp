/*
 * Lets a tool accept "-" as an archive by passing the data through a temporary file. Input is
 * copied before the path is used, while output needs a call to finishOutput once the writer is
 * done. An empty temporary_ marks an ordinary path, which is neither copied nor deleted.
 */
#include "tools/archive_argument.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "tools/tool_common.h"

namespace zbx::tool {
namespace {

bool copyStream(std::FILE* from, std::FILE* to) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0)
        if (std::fwrite(buffer, 1, n, to) != n) return false;
    // fread returns 0 at the end and on an error alike, so only ferror tells them apart.
    return !std::ferror(from);
}

}  // namespace

ArchiveArgument::~ArchiveArgument() {
    if (!temporary_.empty()) std::remove(temporary_.c_str());
}

bool ArchiveArgument::prepareInput(const std::string& argument, std::string& error) {
    path_ = argument;
    if (argument != "-") return true;
    if (!createTemporaryFile(temporary_, error)) return false;
    path_ = temporary_;
#ifdef _WIN32
    // Text mode would alter line ends and stop at a Ctrl-Z byte.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::FILE* out = std::fopen(temporary_.c_str(), "wb");
    if (!out) {
        error = "cannot write " + temporary_ + ": " + systemErrorText(lastSystemError());
        return false;
    }
    bool ok = copyStream(stdin, out);
    // fclose stands first so that it runs even after a failed copy, and it reports errors from the
    // last buffered bytes.
    ok = std::fclose(out) == 0 && ok;
    if (!ok) error = "cannot save the standard input in " + temporary_;
    return ok;
}

bool ArchiveArgument::prepareOutput(const std::string& argument, std::string& error) {
    path_ = argument;
    if (argument != "-") return true;
    if (!createTemporaryFile(temporary_, error)) return false;
    std::remove(temporary_.c_str());  // the writer creates it anew
    path_ = temporary_;
    return true;
}

bool ArchiveArgument::finishOutput(std::string& error) {
    if (temporary_.empty()) return true;
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::FILE* in = std::fopen(temporary_.c_str(), "rb");
    if (!in) {
        error = "cannot read " + temporary_ + ": " + systemErrorText(lastSystemError());
        return false;
    }
    bool ok = copyStream(in, stdout);
    std::fclose(in);
    ok = std::fflush(stdout) == 0 && ok;
    if (!ok) error = "cannot write the archive to the standard output";
    return ok;
}

}  // namespace zbx::tool
