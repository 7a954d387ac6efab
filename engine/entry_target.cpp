// Where an entry may go: no link below the target folder, nothing outside it,
// and the host's answer when a file is there already.
#include <cstring>

#include "engine/archive_engine.h"
#include "files/path_helpers.h"
#include "platform/platform.h"
#include "platform/platform_local_time.h"

namespace zbx {
namespace {

constexpr uint32_t kAttrLink = 0x400;  // reported for symbolic links and reparse points

uint32_t attributesNoFollow(const char* path) {
    uint32_t attributes = kInvalidAttributes;
    platformGetAttributes(path, &attributes);
    return attributes;
}

}  // namespace

int ArchiveEngine::prepareFolders(const char* target, int includeLast) {
    // The target folder itself is the caller's choice; below it nothing may
    // be a link (it would lead the writes elsewhere) and nothing may climb out.
    if (!pathStaysInside(target, targetFolder_)) return 0;
    size_t base = std::strlen(targetFolder_);
    char path[kPathSize];
    strCopy(path, sizeof path, target);
    size_t length = std::strlen(path);
    while (length > base && path[length - 1] == '\\') path[--length] = 0;
    for (size_t i = base; i <= length; ++i) {
        if (path[i] != '\\' && path[i] != 0) continue;
        if (path[i] == 0 && !includeLast) break;
        char saved = path[i];
        path[i] = 0;
        uint32_t attributes = attributesNoFollow(path);
        path[i] = saved;
        if (attributes == kInvalidAttributes) break;  // missing from here on
        if (attributes & kAttrLink) return 0;
        if (saved == '\\' && !(attributes & kAttrFolder)) return 0;
    }
    return 1;
}

int ArchiveEngine::askOverwrite(const FileEntry* entry, char* target) {
    OverwriteCallback callback = callbacks_.overwrite();
    uint32_t existingAttributes = attributesNoFollow(target);
    if (!callback || existingAttributes == kInvalidAttributes) return 0;
    if (extractOptions_.replaceWithoutAsking || (entry->attributes & kAttrFolder)) return 0;
    FindRecord existing;
    if (!fileFindFirst(target, &existing)) {
        std::memset(&existing, 0, sizeof existing);
        existing.attributes = existingAttributes;
        strCopy(existing.name, sizeof existing.name, pathFileName(target));
    }
    FindRecord description;
    std::memset(&description, 0, sizeof description);
    description.attributes = entry->attributes;
    uint64_t time = 0;
    platformDosTimeToFileTime(uint16_t(entry->time >> 16), uint16_t(entry->time), &time);
    description.creationTime = description.accessTime = description.writeTime = time;
    description.sizeHigh = uint32_t(entry->unpackedSize >> 32);
    description.sizeLow = uint32_t(entry->unpackedSize);
    strCopyN(description.name, sizeof description.name, entry->name, 259);
    int answer = callback(callbacks_.slot[kSlotOverwrite].user, &existing, &description);
    if (answer == 3) {
        char folder[kPathSize];
        pathCopyFolder(target, folder, sizeof folder);
        strAppend(folder, sizeof folder, pathFileName(existing.name));
        strCopy(target, kPathSize, folder);
    }
    // The existing file is not made writable: the new one takes its place
    // by rename, and its attributes may be shared with another name.
    if (answer == 0 || answer == 3) return answer;
    // Any answer but replace and cancel leaves the existing file alone.
    return answer == 2 ? 2 : 1;
}

int ArchiveEngine::openOutput(const char* target) {
    pass_.output().discard();
    if (!prepareFolders(target, 0)) return 0;
    return pass_.output().open(target);
}

}  // namespace zbx
