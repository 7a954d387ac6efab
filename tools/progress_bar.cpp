/*
 * Draws a one-line progress display on standard error from counters its callers update. The
 * setters only store values; draw turns them into text at a limited rate, and finish draws the
 * final state and ends the line.
 */
#include "tools/progress_bar.h"

#include <cstdio>

#include "tools/tool_common.h"

namespace zbx::tool {

// The output options are read once here, so they must be set before a bar is constructed.
// lastDraw_ starts a second back so that the first draw isn't held up by the rate limit.
ProgressBar::ProgressBar()
    : enabled_(stderrIsTerminal() && !output().quiet && !output().json),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_ - std::chrono::seconds(1)) {}

// 1536 gives "1.5 KiB"; values beyond the last unit stay in TiB.
std::string byteText(double bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int u = 0;
    while (bytes >= 1024 && u < 4) {
        bytes /= 1024;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, u ? "%.1f %s" : "%.0f %s", bytes, units[u]);
    return text;
}

std::string durationText(double seconds) {
    // Rounds to the nearest second: 64.6 becomes 65, shown as "1:05".
    long s = long(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

void ProgressBar::draw(bool force) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    double elapsed = std::chrono::duration<double>(now - start_).count();
    // Work beyond the announced total raises the total, which keeps the percentage within 100, the
    // bar within 20 characters and the unsigned subtraction below from wrapping.
    uint64_t total = total_ < done_ ? done_ : total_;
    int percent = total ? int(done_ * 100 / total) : 0;
    int filled = percent / 5;
    std::string bar(size_t(filled), '#');
    bar.append(size_t(20 - filled), '-');
    double rate = elapsed > 0 ? double(done_) / elapsed : 0;
    std::string remaining = rate > 0 && total ? durationText(double(total - done_) / rate) : "?";
    std::string name = name_;
    // Three dots and the last 27 characters fill the 30 columns that the format pads to, so a
    // short name overwrites a longer one.
    if (name.size() > 30) name = "..." + name.substr(name.size() - 27);
    std::fprintf(stderr, "\r[%s] %3d%% %s of %s, %s/s, %s elapsed, %s left  %-30s", bar.c_str(),
                 percent, byteText(double(done_)).c_str(), byteText(double(total)).c_str(),
                 byteText(rate).c_str(), durationText(elapsed).c_str(), remaining.c_str(),
                 name.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void ProgressBar::finish() {
    if (!shown_) return;
    draw(true);  // the state reached, not the last one drawn
    std::fputc('\n', stderr);
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace zbx::tool
