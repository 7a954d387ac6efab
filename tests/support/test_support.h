// Shared fixtures: a private scratch folder, system-form paths, file
// helpers and a recorder for message boxes.
#pragma once

#include <string>
#include <vector>

namespace zbx::test {

// A fresh folder under the system temp folder, removed with its contents.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    const std::string& native() const { return native_; }
    std::string nativeChild(const std::string& name) const { return native_ + "/" + name; }
    // The system form (ANSI, backslashes) of a child path.
    std::string path(const std::string& name = "") const;

  private:
    std::string native_;
};

std::string systemPath(const std::string& native);
void writeBytes(const std::string& native, const std::string& bytes);
std::string readBytes(const std::string& native);
std::string sourceFile(const std::string& relative);  // contents of a file in the source tree

struct RecordedBox {
    std::string text, caption;
    unsigned style;
};
// Installs a message box hook that records every box and answers `answer`.
class MessageBoxRecorder {
  public:
    explicit MessageBoxRecorder(int answer = 1);
    ~MessageBoxRecorder();
    std::vector<RecordedBox> boxes;
    int answer;
};

}  // namespace zbx::test
