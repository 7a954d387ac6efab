// Scratch folders and path forms for the launch tests.
#pragma once

#include <filesystem>
#include <string>

namespace zbx::launchtest {

// A fresh folder under the system temp folder, removed (as far as it can be)
// with everything in it.
class Scratch {
  public:
    Scratch();
    ~Scratch();
    const std::filesystem::path& native() const { return root_; }
    std::filesystem::path operator/(const std::string& child) const { return root_ / child; }

  private:
    std::filesystem::path root_;
};

// The system form (backslashes, ANSI) of a native path.
std::string systemPath(const std::filesystem::path& native);
void writeFile(const std::filesystem::path& file, const std::string& bytes);
std::string readFile(const std::filesystem::path& file);

}  // namespace zbx::launchtest
