// Volume names, the open volume and the identities of the pass's volumes.
#include "engine/volume_set.h"

#include <cstdlib>
#include <cstring>

#include "files/path_helpers.h"
#include "files/shared_helpers.h"
#include "files/volume_extension.h"

namespace zbx {

// Tracks the current volume's path, number and open file, and a list of identities by which a file
// is recognised under another path. stepToNext and rememberChain build a volume's name the same
// way, by putting the extension for its number on a known file name. The list is owned here and
// freed with the object; the open file is not, so closeFile has to be called for it.
VolumeSet::~VolumeSet() {
    std::free(ids_);
}

void VolumeSet::clear() {
    file_ = kInvalidFile;
    std::memset(path_, 0, sizeof path_);
    number_ = multiVolume_ = lastVolume_ = 0;
    // ids_ keeps its block: with the capacity at 0 the next new identity goes through realloc,
    // which takes the old block over.
    idCount_ = idCapacity_ = 0;
}

void VolumeSet::closeFile() {
    if (file_ != kInvalidFile) fileClose(file_);
    file_ = kInvalidFile;
}

int VolumeSet::openCurrent() {
    // Overwrites the handle, so an open volume has to be closed first.
    file_ = fileOpen(path_, "rb");
    return file_ != kInvalidFile;
}

void VolumeSet::setPath(const char* path) {
    strCopy(path_, sizeof path_, path);
}

uint32_t VolumeSet::stepToNext(char* name, uint32_t size) {
    char folder[kPathSize], extension[16];
    pathCopyFileName(path_, name, size);
    pathCopyFolder(path_, folder, sizeof folder);
    ++number_;
    volumeExtension(number_, extension, sizeof extension);
    pathReplaceExtension(name, extension);
    // The name follows with no separator added, so the folder text must bring its own.
    strCopy(path_, sizeof path_, folder);
    strAppend(path_, sizeof path_, name);
    return number_;
}

void VolumeSet::setMainFlags(uint32_t multiVolume, uint32_t lastVolume) {
    multiVolume_ = multiVolume;
    lastVolume_ = lastVolume;
}

int VolumeSet::remember(const char* path) {
    FileIdentity id;
    if (!fileIdentity(path, &id)) return 1;
    for (uint32_t i = 0; i < idCount_; ++i)
        if (ids_[i].volume == id.volume && ids_[i].index == id.index) return 1;
    if (idCount_ == idCapacity_) {
        uint32_t capacity = idCapacity_ ? idCapacity_ * 2 : 8;
        void* grown = std::realloc(ids_, capacity * sizeof(FileIdentity));
        // The list and its capacity change after realloc has succeeded; on failure the identities
        // gathered so far stay usable.
        if (!grown) return 0;
        ids_ = static_cast<FileIdentity*>(grown);
        idCapacity_ = capacity;
    }
    ids_[idCount_++] = id;
    return 1;
}

int VolumeSet::rememberChain(const char* firstVolume) {
    // One found elsewhere is added when it is opened.
    idCount_ = 0;
    if (!remember(firstVolume)) return 0;
    char folder[kPathSize], name[kPathSize], path[kPathSize], extension[16];
    pathCopyFolder(firstVolume, folder, sizeof folder);
    for (uint32_t k = 1;; ++k) {
        pathCopyFileName(firstVolume, name, sizeof name);
        volumeExtension(k, extension, sizeof extension);
        pathReplaceExtension(name, extension);
        strCopy(path, sizeof path, folder);
        strAppend(path, sizeof path, name);
        // The first gap ends the chain: with volumes 1, 2 and 4 present, 4 is not added here.
        if (!fileExists(path)) return 1;
        if (!remember(path)) return 0;
    }
}

int VolumeSet::holds(const char* target) const {
    if (compareNoCase(target, path_) == 0) return 1;
    FileIdentity id;
    if (!fileIdentity(target, &id)) return 0;  // nothing there yet
    for (uint32_t i = 0; i < idCount_; ++i)
        if (ids_[i].volume == id.volume && ids_[i].index == id.index) return 1;
    return 0;
}

void VolumeSet::forgetIdentities() {
    std::free(ids_);
    ids_ = nullptr;
    idCount_ = idCapacity_ = 0;
}

}  // namespace zbx
