// The archive's volume files: the one open, its name and number, and the
// identity of every volume of the pass, so that no entry is written over one.
#pragma once

#include <cstdint>

#include "common/engine_types.h"
#include "files/file_services.h"

namespace zbx {

class VolumeSet {
  public:
    VolumeSet() = default;
    VolumeSet(const VolumeSet&) = delete;
    VolumeSet& operator=(const VolumeSet&) = delete;
    ~VolumeSet();

    // Forgets the file (without closing it), the name, the number and the flags.
    void clear();
    // Closes the open volume, if any.
    void closeFile();
    // 1 with the volume named by path() open for reading.
    int openCurrent();
    FileHandle file() const { return file_; }
    void setFile(FileHandle file) { file_ = file; }

    const char* path() const { return path_; }
    void setPath(const char* path);
    uint32_t number() const { return number_; }
    void setNumber(uint32_t number) { number_ = number; }
    // Names the next volume beside the current one (path() changes) and
    // leaves its file name in `name`; returns the new number.
    uint32_t stepToNext(char* name, uint32_t size);

    // From the main header of the volume last found.
    uint32_t multiVolume() const { return multiVolume_; }
    uint32_t lastVolume() const { return lastVolume_; }
    void setMainFlags(uint32_t multiVolume, uint32_t lastVolume);
    void clearLastVolume() { lastVolume_ = 0; }

    // 0 only when memory ran out; a file without identity is passed over.
    int remember(const char* path);
    // The volumes beside the first one under the names the switch looks for.
    int rememberChain(const char* firstVolume);
    // 1 when `target` is one of the remembered volumes.
    int holds(const char* target) const;
    void forgetIdentities();

  private:
    FileHandle file_ = kInvalidFile;
    char path_[kPathSize] = {};
    uint32_t number_ = 0;
    uint32_t multiVolume_ = 0;
    uint32_t lastVolume_ = 0;
    FileIdentity* ids_ = nullptr;
    uint32_t idCount_ = 0;
    uint32_t idCapacity_ = 0;
};

}  // namespace zbx
