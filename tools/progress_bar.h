// The progress line of long work on a terminal: bar, bytes done of the
// total, rate, elapsed and remaining time, the current file. Shown only when
// standard error is a terminal and neither -q nor --json is given; redrawn
// at most ten times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zbx::tool {

class ProgressBar {
  public:
    ProgressBar();
    bool enabled() const { return enabled_; }
    void setTotal(uint64_t total) { total_ = total; }
    uint64_t done() const { return done_; }
    void addTotal(uint64_t bytes) { total_ += bytes; }
    void setDone(uint64_t done) { done_ = done; }
    void advance(uint64_t bytes) { done_ += bytes; }
    void setName(const std::string& name) { name_ = name; }
    // Redraws when due (or `force`).
    void draw(bool force = false);
    // Ends the line (before other output, and at the end).
    void finish();

  private:
    bool enabled_ = false, shown_ = false;
    uint64_t total_ = 0, done_ = 0;
    std::string name_;
    std::chrono::steady_clock::time_point start_, lastDraw_;
};

// "12.3 MiB", "512 B".
std::string byteText(double bytes);
// "1:05", "1:02:03".
std::string durationText(double seconds);

}  // namespace zbx::tool
