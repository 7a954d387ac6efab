/*
 * Feeds typed paths to the archive writer and limits the times of the collected items.
 * addInputPath works out the stored name and starts a Walk, whose add method recurses through
 * folders and passes symbolic links to link; link resolves the target and calls add again under
 * the link's stored name. The writer and policy are shared by reference along the whole recursion,
 * and a false result at any depth ends it with the message set there. sourceDateEpoch supplies the
 * limit that clampTimes applies, once the items exist.
 */
#include "tools/create_inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "common/exit_codes.h"
#include "files/file_services.h"
#include "platform/platform.h"
#include "tools/tool_common.h"

namespace zbx::tool {
namespace {

namespace fs = std::filesystem;

// generic_string uses '/' as its separator on every platform, so one replacement is enough:
// "docs/a.txt" becomes "docs\a.txt".
std::string storedForm(const fs::path& relative) {
    std::string name = argumentToAnsi(relative.generic_string());
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

// Converts the name to the code page and back. A character without a place there doesn't survive
// the round trip, so the strings differ: "é" comes back unchanged, a Chinese character doesn't.
bool representable(const std::string& utf8Name) {
#ifdef _WIN32
    (void)utf8Name;
    return true;  // the command line and the file names are ANSI already
#else
    return ansiToUtf8(utf8ToAnsi(utf8Name).c_str()) == utf8Name;
#endif
}

// An empty folder means the top of the archive, so the name gets no leading backslash.
std::string join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "\\" + name;
}

// Walks the input itself (the writer would drop links silently and stop at
// a name it cannot map), handing the writer one file or folder at a time.
struct Walk {
    ArchiveWriter& writer;
    const InputPolicy& policy;
    // Holds the canonical paths of the folders now being walked, whether reached by a link or not.
    // Each is removed when its walk ends, so two separate links to one folder store it twice
    // instead of being taken for a loop.
    std::set<fs::path> followed;  // folders entered through links

    // True means the name was skipped and the walk goes on; false stops the run with `message`
    // set.
    bool unrepresentable(const fs::path& at, std::string& message) {
        if (!policy.skipUnrepresentable) {
            message = "cannot store " + at.string() +
                      ": the name has characters outside Windows-1252, the archive's name code "
                      "page (--skip-unrepresentable leaves such files out)";
            return false;
        }
        warn("skipped " + at.string() + ": the name has characters outside Windows-1252");
        return true;
    }

    bool link(const fs::path& at, const std::string& stored, std::string& message) {
        std::error_code ec;
        fs::path target = fs::read_symlink(at, ec);
        std::string shown = at.string() + " -> " + target.string();
        if (!policy.dereference) {
            warn("skipped the symbolic link " + shown +
                 " (--dereference stores what it points to)");
            return true;
        }
        // canonical follows the whole chain of links, so add receives a path that is no longer a
        // link. It fails when the target doesn't exist.
        fs::path real = fs::canonical(at, ec);
        if (ec) {
            warn("skipped the dangling symbolic link " + shown);
            return true;
        }
        if (fs::is_directory(real, ec) && followed.count(real)) {
            warn("skipped the symbolic link " + shown + ": it leads into itself");
            return true;
        }
        return add(real, stored, message);
    }

    // `stored` is the name in the archive ("" = a folder's contents at the top).
    bool add(const fs::path& at, const std::string& stored, std::string& message) {
        std::error_code ec;
        // symlink_status looks at the link itself; a status that followed it would hide links from
        // the test below.
        fs::file_status status = fs::symlink_status(at, ec);
        if (ec || !fs::exists(status)) {
            message = "cannot read " + at.string() + ": " + systemErrorText(ENOENT);
            return false;
        }
        if (fs::is_symlink(status)) return link(at, stored, message);
        if (!fs::is_directory(status)) {
            if (writer.addPath(systemPathOf(at.string()), message, stored)) return true;
            message = "cannot read " + at.string() + ": " + message;
            return false;
        }
        fs::path real = fs::canonical(at, ec);
        followed.insert(real);
        // The top of the archive has no name and so gets no folder entry; its children are still
        // added.
        if (!stored.empty()) {
            uint32_t attributes = 0x10;
            if (platformGetAttributes(systemPathOf(at.string()).c_str(), &attributes))
                attributes = 0x10;
            writer.addFolderEntry(stored, attributes);
        }
        std::vector<std::pair<std::string, fs::path>> children;
        for (const fs::directory_entry& e : fs::directory_iterator(at, ec))
            children.emplace_back(storedForm(e.path().filename()), e.path());
        if (ec) {
            message = "cannot read " + at.string() + ": " + ec.message();
            return false;
        }
        // Sorting makes the order of entries independent of the order the file system lists them
        // in. The path breaks ties between equal stored names.
        std::sort(children.begin(), children.end());
        for (const auto& [name, child] : children) {
            // The test uses the file's own name, before conversion. Skipping a folder here leaves
            // out everything below it.
            bool ok = representable(child.filename().string())
                          ? add(child, join(stored, name), message)
                          : unrepresentable(child, message);
            if (!ok) return false;
        }
        followed.erase(real);
        return true;
    }
};

}  // namespace

bool addInputPath(ArchiveWriter& writer, const std::string& p, const InputPolicy& policy,
                  std::string& message, int& status) {
    // Set in advance for every failing return; on success the caller has no use for it.
    status = exitCodeFor(kErrOpenFailed);
    // "docs/" and "." store what the folder holds at the top of the archive, while "docs" stores
    // the folder itself.
    bool contents = p == "." || (p.size() > 1 && (p.back() == '/' || p.back() == '\\'));
    fs::path path = fs::path(p).lexically_normal();
    // A normalised "docs/" ends in an empty file name; its parent path is "docs".
    if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
    Walk walk{writer, policy, {}};
    if (contents) return walk.add(path, "", message);
    // Only the last part of the path is stored: /srv/data/logs goes in as "logs".
    fs::path name = fs::absolute(path).lexically_normal().filename();
    if (!representable(name.string())) return walk.unrepresentable(path, message);
    return walk.add(path, storedForm(name), message);
}

bool sourceDateEpoch(uint64_t& fileTime) {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text || !*text) return false;
    char* end = nullptr;
    unsigned long long seconds = std::strtoull(text, &end, 10);
    // strtoull would accept leading blanks and a sign, hence the test of the first character. The
    // upper limit keeps the product below from overflowing 64 bits, and also rejects the maximum
    // that strtoull returns for numbers too large.
    if (*end || text[0] < '0' || text[0] > '9' || seconds > 900000000000ull) return false;
    // Moves the start from 1970 to 1601 and counts in units of 100 ns, so 0 seconds gives
    // 116444736000000000.
    fileTime = (uint64_t(seconds) + 11644473600ull) * 10000000ull;
    return true;
}

void clampTimes(std::vector<WriterItem>& items, uint64_t fileTime) {
    uint16_t date = 0, time = 0;
    bool haveDos = platformFileTimeToDosTime(fileTime, &date, &time) == kPlatformOk;
    for (WriterItem& item : items) {
        // Decided before writeTime is changed, because the DOS time below depends on the original
        // value.
        bool later = item.writeTime > fileTime;
        if (item.creationTime > fileTime) item.creationTime = fileTime;
        if (item.accessTime > fileTime) item.accessTime = fileTime;
        if (later) item.writeTime = fileTime;
        // The date fills the upper 16 bits: date 0x5821 and time 0x6000 give 0x58216000. If the
        // limit has no DOS form, the old DOS time stays.
        if ((later || item.writeTime == 0) && haveDos) item.dosTime = uint32_t(date) << 16 | time;
    }
}

}  // namespace zbx::tool
