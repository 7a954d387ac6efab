// A failed or killed run leaves what was at the target, and a link at the
// target name is replaced, never written through.
#include "engine/entry_output.h"

namespace zbx {

int EntryOutput::open(const char* target) {
    discard();
    file_ = fileCreateBeside(target, temp_, sizeof temp_);
    return file_ != kInvalidFile;
}

int EntryOutput::close() {
    int closed = file_ == kInvalidFile || fileClose(file_);
    file_ = kInvalidFile;
    return closed;
}

void EntryOutput::discard() {
    close();
    if (temp_[0]) fileDelete(temp_);
    temp_[0] = 0;
}

int EntryOutput::commit(const char* target) {
    int closed = close();
    if (!temp_[0]) return closed;
    int done = closed && fileReplace(temp_, target);
    if (!done) fileDelete(temp_);
    temp_[0] = 0;
    return done;
}

void EntryOutput::forget() {
    file_ = kInvalidFile;
    temp_[0] = 0;
}

}  // namespace zbx
