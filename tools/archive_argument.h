// "-" as the archive: standard input is read into a temporary file first
// (the engine seeks in an archive and finds its start by scanning), and a
// created archive is copied to standard output once it is complete.
#pragma once

#include <string>

namespace zbx::tool {

class ArchiveArgument {
  public:
    ArchiveArgument() = default;
    ArchiveArgument(const ArchiveArgument&) = delete;
    ArchiveArgument& operator=(const ArchiveArgument&) = delete;
    ~ArchiveArgument();
    // For reading: the path to open ("-" becomes a spooled copy of stdin).
    // False with `error` when stdin cannot be saved.
    bool prepareInput(const std::string& argument, std::string& error);
    // For writing: the path to write to ("-" becomes a temporary file).
    bool prepareOutput(const std::string& argument, std::string& error);
    // After a successful write to "-": copies the temporary file to stdout.
    bool finishOutput(std::string& error);
    const std::string& path() const { return path_; }
    bool isStdio() const { return !temporary_.empty(); }

  private:
    std::string path_, temporary_;
};

// A new empty file of our own in the system's temporary folder (native path).
bool createTemporaryFile(std::string& path, std::string& error);

}  // namespace zbx::tool
