// Where an entry's bytes go: a new file beside the target that takes the
// target's place only once the entry is complete.
#pragma once

#include "common/engine_types.h"
#include "files/file_services.h"

namespace zbx {

class EntryOutput {
  public:
    EntryOutput() = default;
    EntryOutput(const EntryOutput&) = delete;
    EntryOutput& operator=(const EntryOutput&) = delete;
    ~EntryOutput() { discard(); }

    // 1 with a new file open beside `target` (what was in work is dropped).
    int open(const char* target);
    // 0: the system reported a late write error.
    int close();
    // Closes and deletes the file in work.
    void discard();
    // The file in work takes the target's place; 1 done (or nothing in work
    // and the close went well).
    int commit(const char* target);
    // Forgets the file in work without touching it.
    void forget();

    FileHandle file() const { return file_; }
    // 1 while a file of this run waits to take its target's place.
    int inWork() const { return temp_[0] != 0; }
    // The file this run made for `target`.
    const char* made(const char* target) const { return temp_[0] ? temp_ : target; }

  private:
    FileHandle file_ = kInvalidFile;
    char temp_[kPathSize] = {};
};

}  // namespace zbx
