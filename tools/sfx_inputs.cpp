/*
 * Gathers facts for building an installer: which names an archive holds, whether it needs a
 * password, which languages exist, and how many bytes a size argument means. The archive is looked
 * at twice, first as raw bytes to find the main header and its flags, then through an engine
 * session that lists the entries. A false return means there is no archive or no memory; an
 * archive that cannot be listed still returns true, without names.
 */
#include "tools/sfx_inputs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tools/archive_session.h"
#include "tools/tool_common.h"
#include "writer/sfx_builder.h"

namespace zbx::tool {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kMainFlagEncryptedHeaders = 0x02;
constexpr uint32_t kFolderAttribute = 0x10;

// Win32 programs start with "MZ"; the file names of a Win32 run ignore case.
bool isWin32Program(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {0, 0};
    // A missing or one-byte file leaves zeros in magic, so it counts as not Win32.
    in.read(magic, 2);
    return magic[0] == 'M' && magic[1] == 'Z';
}

}  // namespace

bool readSfxArchiveFacts(const std::string& archivePath, const std::string& stubPath,
                         const CommonOptions& common, SfxArchiveFacts& facts, std::string& error) {
    facts = SfxArchiveFacts();
    facts.windowsNames = isWin32Program(stubPath);
    facts.needsPassword = common.havePassword || common.haveHeaderPassword;

    std::ifstream in(archivePath, std::ios::binary);
    std::vector<uint8_t> start(kArchiveHeaderWindow);
    in.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
    // Cut to the bytes really read, so that the search does not run into zero padding after a
    // short file.
    start.resize(static_cast<size_t>(in.gcount()));
    int64_t main = findMainHeader(start);
    if (main < 0) {
        error = archivePath + " holds no archive in its first 256 KiB";
        return false;
    }
    // The flags are a little-endian pair at offset 3 of the header: bytes 02 20 give 0x2002, which
    // has the encrypted-headers bit set.
    uint16_t flags =
        static_cast<uint16_t>(start[size_t(main) + 3] | (start[size_t(main) + 4] << 8));
    if (flags & kMainFlagEncryptedHeaders) {
        facts.needsPassword = true;
        // Without the directory password its names cannot be read here.
        if (!common.haveHeaderPassword) return true;
    }

    // An archive the engine cannot list here (damaged, or marked for a
    // signature still to come) is not refused for that: its names go
    // unchecked and the caller says so.
    ArchiveSession session(common, false);
    if (session.open(archivePath) != 0) return true;
    session.setExtractOptions(session.defaultExtractOptions());
    if (!session.setMasks({}, {})) {
        error = "out of memory";
        return false;
    }
    EntryList* entries = session.engine.newList(kListEntries);
    if (!entries) {
        error = "out of memory";
        return false;
    }
    ArchiveInfo info = {};
    session.engine.list(session.masks, session.excludes, nullptr, entries, &info);
    // Read directly after the listing. It also gates the loop, so a listing that failed halfway
    // adds no names and leaves namesKnown false.
    bool listed = session.engine.lastError() == 0;
    for (ListNode* node = entries->first; listed && node; node = node->next) {
        const FileEntry* e = static_cast<const FileEntry*>(node->item);
        if (e->encryption) facts.needsPassword = true;
        // Folders can still set needsPassword above, but only files go into fileNames.
        if (!(e->attributes & kFolderAttribute)) facts.fileNames.push_back(e->name);
    }
    session.engine.freeList(entries);
    facts.namesKnown = listed;
    return true;
}

bool parseByteSize(const std::string& text, uint64_t& out) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // At most 12 digits, which keeps stoull from throwing on a number out of range. For "64k",
    // digits is 2, value 64 and scale 1024, so out becomes 65536; "64kb" matches no suffix and
    // fails with out untouched.
    if (digits == 0 || digits > 12) return false;
    uint64_t value = std::stoull(text.substr(0, digits));
    std::string suffix = text.substr(digits);
    uint64_t scale = suffix.empty()                   ? 1
                     : suffix == "k" || suffix == "K" ? 1024
                     : suffix == "m" || suffix == "M" ? 1024 * 1024
                     : suffix == "g" || suffix == "G" ? 1024ull * 1024 * 1024
                                                      : 0;
    if (scale == 0) return false;
    out = value * scale;
    return true;
}

std::vector<std::string> knownLanguages(const std::string& folder, const std::string& anyFile) {
    std::vector<std::string> names;
    fs::path where = !folder.empty() ? fs::path(folder) : fs::path(anyFile).parent_path();
    std::error_code ec;
    // With the error code overload a folder that cannot be opened gives an empty loop instead of
    // an exception, and the two default names below take over.
    for (const auto& item : fs::directory_iterator(where, ec)) {
        if (item.path().extension() == ".txt") names.push_back(item.path().stem().string());
    }
    if (names.empty()) names = {"de", "en"};
    // Directory order is unspecified; sorting makes the list the same on every run.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zbx::tool
