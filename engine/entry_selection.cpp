// Entry names: clean-up, target paths, masks and the selection filter.
#include <cstring>

#include "engine/archive_engine.h"
#include "files/path_helpers.h"

namespace zbx {
namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Separators and the colon are not in the set, because buildTargetPath runs whole paths through
// it, target folder included.
bool isReplacedCharacter(unsigned char c) {
    return (c >= 1 && c <= 31) || c == '?' || c == '*' || c == '<' || c == '>' || c == '"' ||
           c == '|';
}

void replaceInvalidCharacters(char* text) {
    // The scan starts at the second character, which for an empty text would lie past the
    // terminator.
    if (!text[0]) return;
    for (char* p = text + 1; *p; ++p)
        if (isReplacedCharacter(static_cast<unsigned char>(*p))) *p = '_';
}

// Splits an upper-cased name into its folder part without root and its file name.
void splitName(const char* name, char* folder, char* file) {
    char withRoot[kPathSize];
    pathCopyFolder(name, withRoot, sizeof withRoot);
    pathWithoutRoot(withRoot, folder, kPathSize);
    pathCopyFileName(name, file, kPathSize);
}

}  // namespace

// Works in place and never lengthens the name. The double dots go first, so that what they leave
// in front is caught by the next loop: "...\x" becomes ".\x" and then "x".
void cleanName(char* name, uint32_t size) {
    if (!name || size == 0) return;
    name[size - 1] = 0;
    for (;;) {
        char* dots = std::strstr(name, "..");
        if (!dots) break;
        size_t cut = 2;
        if (isSeparator(dots[2])) cut = 3;
        std::memmove(dots, dots + cut, std::strlen(dots + cut) + 1);
    }
    while (name[0] == '.' && isSeparator(name[1]))
        std::memmove(name, name + 2, std::strlen(name + 2) + 1);
    while (isSeparator(name[0])) std::memmove(name, name + 1, std::strlen(name + 1) + 1);
    replaceInvalidCharacters(name);
}

int buildTargetPath(const char* name, const char* targetFolder, const char* stripFolder,
                    uint32_t keepFolders, char* out, uint32_t size) {
    char n[kPathSize];
    strCopy(n, sizeof n, name);
    pathSlashesToBackslashes(n);
    const char* rest = n;
    if (!keepFolders) {
        rest = pathFileName(n);
    } else if (rest[0] == '\\') {
        ++rest;
    }
    strCopy(out, size, targetFolder);
    size_t s = std::strlen(stripFolder);
    size_t len = std::strlen(rest);
    size_t need = std::strlen(out);
    if (len < s || s == 0) {
        pathAddBackslash(out, size);
        // Measured again because a backslash may just have been added. The sum is taken before the
        // append, so a result that does not fit is noticed.
        need = std::strlen(out) + len;
        strAppend(out, size, rest);
    } else {
        if (keepFolders && std::strncmp(rest, stripFolder, s) == 0) {
            rest += s;
            // Drops the separator behind the stripped folder: with "docs" stripped, "docs\a.txt"
            // is first "\a.txt", then "a.txt". A name equal to the strip folder has nothing left
            // to skip.
            if (*rest) ++rest;
        }
        need += std::strlen(rest);
        strAppend(out, size, rest);
    }
    replaceInvalidCharacters(out);
    // A cut name would be another file (or the same as another entry's).
    return std::strlen(targetFolder) < size && need < size ? 1 : 0;
}

int ArchiveEngine::targetPath(const char* name, char* out, uint32_t size) const {
    return buildTargetPath(name, targetFolder_, stripFolder_, extractOptions_.keepFolders, out,
                           size);
}

// Compares text only, case included, and takes just the backslash as separator; links are looked
// for in prepareFolders, which calls this first. A target equal to the folder passes.
int pathStaysInside(const char* target, const char* folder) {
    size_t f = std::strlen(folder);
    if (std::strncmp(target, folder, f) != 0) return 0;
    const char* p = target + f;
    if (f == 0 && p[0] == '\\') return 0;  // relative to the current folder only
    // The prefix must end at an element border: for the folder "C:\out", the target "C:\output\a"
    // leaves "put\a" and is refused.
    if (f > 0 && folder[f - 1] != '\\' && *p && *p != '\\') return 0;
    while (*p == '\\') ++p;
    // No element below the folder may climb out of it.
    while (*p) {
        const char* end = std::strchr(p, '\\');
        size_t n = end ? size_t(end - p) : std::strlen(p);
        if (n == 2 && p[0] == '.' && p[1] == '.') return 0;
#ifdef _WIN32
        // A drive or stream colon would leave the folder too.
        if (std::memchr(p, ':', n)) return 0;
#endif
        if (!end) break;
        p = end + 1;
    }
    return 1;
}

// The name must come in upper case; each mask is raised here in a copy. A null list matches
// nothing, so isSelected picks no entry without masks.
int matchesAny(const char* upperName, EntryList* masks) {
    if (!masks) return 0;
    char dirN[kPathSize], fileN[kPathSize];
    splitName(upperName, dirN, fileN);
    for (ListNode* node = masks->first; node; node = node->next) {
        const MaskRecord* mask = static_cast<const MaskRecord*>(node->item);
        if (!mask || !mask->text) continue;
        char m[kPathSize], dirM[kPathSize], fileM[kPathSize];
        strCopy(m, sizeof m, mask->text);
        upperCase(m);
        splitName(m, dirM, fileM);
        if (!wildcardMatch(fileN, fileM)) continue;
        // A file part starting with a star also reaches subfolders, and without a folder it
        // reaches every one. Other masks need the exact folder: "A?.TXT" matches only names
        // without a folder.
        if (fileM[0] == '*') {
            if (dirM[0] == 0 || std::strncmp(dirN, dirM, std::strlen(dirM)) == 0) return 1;
        } else if (std::strcmp(dirM, dirN) == 0) {
            return 1;
        }
    }
    return 0;
}

int ArchiveEngine::isSelected(const FileEntry* entry, EntryList* masks, EntryList* excludes) const {
    char n[kPathSize];
    strCopy(n, sizeof n, entry->name ? entry->name : "");
    upperCase(n);
    if (!matchesAny(n, masks)) return 0;
    if (excludes && matchesAny(n, excludes)) return 0;
    const StoredFilter* f = filterInUse_;
    if (!f) return 1;
    uint32_t tests = f->values.tests;
    // Date in the high half and time in the low make plain integer comparison chronological.
    uint32_t t = entry->time;
    uint64_t u = entry->unpackedSize;
    if ((tests & 1) && (entry->attributes & f->attributeMask) != f->attributeMask) return 0;
    if ((tests & 2) && !(t < f->values.dateB)) return 0;
    if ((tests & 4) && !(t > f->values.dateA)) return 0;
    // Here dateB is the lower bound and dateA the upper, both excluded. Tests 2 and 4 use them the
    // other way round, so neither can pass together with 8. The size tests follow the same
    // pattern.
    if ((tests & 8) && !(f->values.dateB < t && t < f->values.dateA)) return 0;
    if ((tests & 16) && !(u < f->values.sizeB)) return 0;
    if ((tests & 32) && !(u > f->values.sizeA)) return 0;
    if ((tests & 64) && !(f->values.sizeB < u && u < f->values.sizeA)) return 0;
    return 1;
}

// The values are copied, so the caller's record may go afterwards. Null switches filtering off and
// leaves only the masks.
void ArchiveEngine::setSelectionFilter(const SelectionFilter* filter) {
    std::memset(&filter_, 0, sizeof filter_);
    filterInUse_ = nullptr;
    if (!filter) return;
    filter_.values = *filter;
    static const uint32_t kBits[10] = {0x20,   0x01,   0x04,  0x02,  0x800,
                                       0x4000, 0x1000, 0x400, 0x200, 0x100};
    // Only a wish of exactly 1 counts: wishes 0 and 2 give 0x20 | 0x04 = 0x24, and isSelected then
    // wants both bits, provided test 1 is on.
    uint32_t mask = 0;
    for (int i = 0; i < 10; ++i)
        if (filter->wishes[i] == 1) mask |= kBits[i];
    filter_.attributeMask = mask;
    filter_.attributeComplement = ~mask;
    filterInUse_ = &filter_;
}

}  // namespace zbx
