// Where an entry's bytes go: a new file beside the target that takes the
// target's place only once the entry is complete, so a failed or killed run
// leaves what was there, and a link at the target name is replaced, never
// written through. Also the guard that no entry lands on the archive itself.
#include <cstdlib>
#include <cstring>

#include "engine/archive_engine.h"
#include "files/path_helpers.h"
#include "files/volume_extension.h"

namespace zbx {

int ArchiveEngine::openOutput(const char* target) {
    discardOutput();
    if (!prepareFolders(target, 0)) return 0;
    outputFile_ = fileCreateBeside(target, outputTemp_, sizeof outputTemp_);
    return outputFile_ != kInvalidFile;
}

int ArchiveEngine::closeOutput() {
    int closed = outputFile_ == kInvalidFile || fileClose(outputFile_);
    outputFile_ = kInvalidFile;
    return closed;
}

void ArchiveEngine::discardOutput() {
    closeOutput();
    if (outputTemp_[0]) fileDelete(outputTemp_);
    outputTemp_[0] = 0;
}

int ArchiveEngine::commitOutput(const char* target) {
    int closed = closeOutput();
    if (!outputTemp_[0]) return closed;
    int done = closed && fileReplace(outputTemp_, target);
    if (!done) fileDelete(outputTemp_);
    outputTemp_[0] = 0;
    return done;
}

void ArchiveEngine::rememberVolume(const char* path) {
    FileIdentity id;
    if (!fileIdentity(path, &id)) return;
    for (uint32_t i = 0; i < volumeIdCount_; ++i)
        if (volumeIds_[i].volume == id.volume && volumeIds_[i].index == id.index) return;
    if (volumeIdCount_ == volumeIdCapacity_) {
        uint32_t capacity = volumeIdCapacity_ ? volumeIdCapacity_ * 2 : 8;
        void* grown = std::realloc(volumeIds_, capacity * sizeof(FileIdentity));
        if (!grown) {
            error_ = kErrNoMemory;
            return;
        }
        volumeIds_ = static_cast<FileIdentity*>(grown);
        volumeIdCapacity_ = capacity;
    }
    volumeIds_[volumeIdCount_++] = id;
}

void ArchiveEngine::rememberVolumeChain(const char* firstVolume) {
    // The volumes that lie beside the first one under the names the volume
    // switch will look for; one found elsewhere is added when it is opened.
    volumeIdCount_ = 0;
    rememberVolume(firstVolume);
    char folder[kPathSize], name[kPathSize], path[kPathSize], extension[16];
    pathCopyFolder(firstVolume, folder, sizeof folder);
    for (uint32_t k = 1; !error_; ++k) {
        pathCopyFileName(firstVolume, name, sizeof name);
        volumeExtension(k, extension, sizeof extension);
        pathReplaceExtension(name, extension);
        strCopy(path, sizeof path, folder);
        strAppend(path, sizeof path, name);
        if (!fileExists(path)) break;
        rememberVolume(path);
    }
}

int ArchiveEngine::targetIsArchive(const char* target) const {
    if (compareNoCase(target, archivePath_) == 0) return 1;
    FileIdentity id;
    if (!fileIdentity(target, &id)) return 0;  // nothing there yet
    for (uint32_t i = 0; i < volumeIdCount_; ++i)
        if (volumeIds_[i].volume == id.volume && volumeIds_[i].index == id.index) return 1;
    return 0;
}

}  // namespace zbx
