// The demo installer's setup program. It records where it runs and with what
// (its folder, its own path, its parameters, start and end time) as lines
// appended to a record file outside the temporary folder, shows the files it
// was unpacked with, and can start further programs from its folder.
//
//   demo-setup [--record FILE] [--sleep SECONDS] [--tag NAME]
//              [--spawn PROGRAM SECONDS]... [--spawn-hold FILE] [--hold FILE]
//              [--show] [--exit CODE]
//
// --spawn starts PROGRAM (from this program's folder) with the same record
// file, the given sleep and its own tag, and does not wait for it. --hold
// keeps FILE (in this program's folder) open without sharing while it sleeps
// (Win32); --spawn-hold hands such a FILE to the spawned programs. --exit
// ends with CODE (default 0).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
// Runs straight through main: the arguments are parsed, a start line is written, the listed
// programs are started, and after the sleep an end line follows. Children get the same record file
// through spawn, so their lines gather beside the parent's, in an order that depends on timing and
// the sleeps given. A failed record write, spawn or hold does not stop the run or change the exit
// code. Small helpers hide the differences between Windows and POSIX from main, apart from the
// separator and the held file.
extern char** environ;
#endif

namespace {

unsigned long long nowMs() {
#ifdef _WIN32
    FILETIME t;
    GetSystemTimeAsFileTime(&t);
    unsigned long long ticks =
        (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    // FILETIME counts steps of 100 ns from 1601. Dividing by 10000 gives milliseconds, and the
    // constant is the span from 1601 to 1970, so 116444736000000000 ticks become 0 and both
    // branches count from the same epoch.
    return ticks / 10000 - 11644473600000ULL;
#else
    timeval t;
    gettimeofday(&t, nullptr);
    return static_cast<unsigned long long>(t.tv_sec) * 1000 + t.tv_usec / 1000;
#endif
}

std::string currentFolder() {
#ifdef _WIN32
    char buffer[MAX_PATH];
    DWORD n = GetCurrentDirectoryA(MAX_PATH, buffer);
    // For a buffer that is too small the call returns the size it needs, which is at least
    // MAX_PATH here; the result is then empty and the unfilled buffer is not read.
    return std::string(buffer, n < MAX_PATH ? n : 0);
#else
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
#endif
}

std::string ownPath() {
#ifdef _WIN32
    char buffer[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    // A path that was cut returns the full buffer size, so it gives an empty string, not a wrong
    // path.
    return std::string(buffer, n < MAX_PATH ? n : 0);
#else
    char buffer[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
#endif
}

std::string folderOf(const std::string& path) {
    // Accepts both separators: "/opt/demo/setup" gives "/opt/demo", and a bare name gives an empty
    // string.
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

long processId() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

// One line, one write, so lines of concurrent instances do not interleave.
void appendLine(const std::string& file, const std::string& line) {
    if (file.empty()) return;
    std::string text = line + "\n";
#ifdef _WIN32
    // Append access puts each write at the file's current end, and the share flags let parent and
    // children have the record open at the same time.
    HANDLE h = CreateFileA(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
#else
    // O_APPEND moves to the end and writes in one step; a separate seek could let two instances
    // overwrite each other. O_CLOEXEC keeps the descriptor out of started programs.
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t ignored = write(fd, text.data(), text.size());
    (void)ignored;
    close(fd);
#endif
}

std::string readSmallFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    // A visible word in the record tells an absent file from an empty one.
    if (!f) return "(missing)";
    char buffer[512];
    size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    std::string text(buffer, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Breaks inside the text would split the record line, so each becomes a space: "a\r\nb" ends
    // as "a", two spaces and "b".
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

void sleepSeconds(double seconds) {
    // Text that atof cannot read arrives as 0 and also means no sleep.
    if (seconds <= 0) return;
#ifdef _WIN32
    Sleep(static_cast<DWORD>(seconds * 1000));
#else
    usleep(static_cast<useconds_t>(seconds * 1000000));
#endif
}

bool spawn(const std::string& program, const std::string& record, const std::string& seconds,
           const std::string& tag, const std::string& hold) {
#ifdef _WIN32
    std::string commandLine =
        "\"" + program + "\" --record \"" + record + "\" --sleep " + seconds + " --tag " + tag;
    if (!hold.empty()) commandLine += " --hold \"" + hold + "\"";
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    // CreateProcess takes the command line as a writable buffer, so it gets its own copy with a
    // closing zero.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return false;
    }
    // Closing the handles does not end the child; it runs on unwatched, and the system can drop
    // its process object once it exits.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
#else
    std::vector<std::string> args{program, "--record", record, "--sleep", seconds, "--tag", tag};
    if (!hold.empty()) {
        args.push_back("--hold");
        args.push_back(hold);
    }
    // The archive carries no file modes: programs we start need their execute bit.
    chmod(program.c_str(), 0755);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must stay unchanged until posix_spawn
    // has returned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child;
    return posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // Taken before the arguments and files are read, so that work does not shift the recorded
    // start.
    unsigned long long start = nowMs();
    std::string record, tag = "setup", sleep = "0";
    std::vector<std::pair<std::string, std::string>> spawns;
    bool show = false;
    std::string hold, spawnHold;
    std::string joined;
    int exitCode = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Arguments are joined with bars: "--tag a --show" is recorded as "--tag|a|--show". An
        // option whose value is missing matches no branch below, so it shows up here but has no
        // effect.
        joined += (i > 1 ? "|" : "") + a;
        if (a == "--record" && i + 1 < argc) {
            record = argv[++i];
            joined += std::string("|") + record;
        } else if (a == "--sleep" && i + 1 < argc) {
            sleep = argv[++i];
            joined += "|" + sleep;
        } else if (a == "--tag" && i + 1 < argc) {
            tag = argv[++i];
            joined += "|" + tag;
        } else if (a == "--spawn" && i + 2 < argc) {
            spawns.emplace_back(argv[i + 1], argv[i + 2]);
            joined += std::string("|") + argv[i + 1] + "|" + argv[i + 2];
            i += 2;
        } else if (a == "--spawn-hold" && i + 1 < argc) {
            spawnHold = argv[++i];
            joined += "|" + spawnHold;
        } else if (a == "--hold" && i + 1 < argc) {
            hold = argv[++i];
            joined += "|" + hold;
        } else if (a == "--show") {
            show = true;
        } else if (a == "--exit" && i + 1 < argc) {
            exitCode = std::atoi(argv[++i]);
            joined += std::string("|") + argv[i];
        }
    }
    std::string self = ownPath();
    std::string folder = folderOf(self);
#ifdef _WIN32
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    char line[8192];
    // A longer line is cut at 8191 characters and still ends with a zero. The zone field reads the
    // NTFS stream in which Windows marks downloaded files; where it cannot be opened the field
    // says "(missing)".
    std::snprintf(line, sizeof line,
                  "start tag=%s pid=%ld ms=%llu cwd=%s self=%s args=%s readme=%s info=%s zone=%s",
                  tag.c_str(), processId(), start, currentFolder().c_str(), self.c_str(),
                  joined.c_str(), readSmallFile(folder + separator + "readme.txt").c_str(),
                  readSmallFile(folder + separator + "data" + separator + "info.txt").c_str(),
                  readSmallFile(self + ":Zone.Identifier").c_str());
    appendLine(record, line);
    if (show || record.empty()) std::printf("%s\n", line);

    int n = 0;
    for (const auto& [program, seconds] : spawns) {
        std::string path = folder + separator + program;
        // The number rises for failed starts too, so a child's tag follows its place on the
        // command line: with the default tag the second is "setup-child2".
        if (!spawn(path, record, seconds, tag + "-child" + std::to_string(++n), spawnHold)) {
            appendLine(record, "spawn-failed tag=" + tag + " program=" + path);
        }
    }
#ifdef _WIN32
    HANDLE held = INVALID_HANDLE_VALUE;
    if (!hold.empty()) {
        // Share mode 0 makes other attempts to open the file fail until the handle is closed after
        // the sleep.
        held = CreateFileA((folder + separator + hold).c_str(), GENERIC_READ, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        appendLine(record,
                   std::string(held != INVALID_HANDLE_VALUE ? "holding " : "hold-failed ") + hold);
    }
#endif
    sleepSeconds(std::atof(sleep.c_str()));
#ifdef _WIN32
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
#endif
    std::snprintf(line, sizeof line, "end tag=%s pid=%ld ms=%llu", tag.c_str(), processId(),
                  nowMs());
    appendLine(record, line);
    // Without a record file the console is the one place where the line can be seen.
    if (show || record.empty()) std::printf("%s\n", line);
    return exitCode;
}
