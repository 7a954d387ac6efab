// Which processes run a given program, by the listing the platform version
// offers: the tool-help snapshot (with psapi's module paths on NT 5 and
// later), or on NT 4 the 16-bit tasks and the performance data.
#include <windows.h>

#include <tlhelp32.h>

#include "files/path_helpers.h"
#include "files/shared_helpers.h"
#include "launch/installation_run.h"
#include "launch/performance_data.h"
#include "launch/win32/system_library.h"

namespace zbx {

namespace {

constexpr size_t kNameSize = 1024;
constexpr int kMaxTasks = 256;
// Fixed size, with no retry: if the performance data does not fit, the query fails and
// performanceListing returns 0.
constexpr DWORD kPerfBufferSize = 76800;

using SnapshotProc = HANDLE(WINAPI*)(DWORD, DWORD);
using ProcessWalkProc = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32*);
using ModuleFileNameExProc = DWORD(WINAPI*)(HANDLE, HMODULE, LPSTR, DWORD);
using LongPathNameProc = DWORD(WINAPI*)(LPCSTR, LPSTR, DWORD);

using WowProcessRoutine = BOOL(WINAPI*)(DWORD processId, DWORD attributes, LPARAM user);
using WowTaskRoutine = BOOL(WINAPI*)(DWORD threadId, WORD module16, WORD task16, PSZ moduleName,
                                     PSZ fileName, LPARAM user);
using EnumProcessWowProc = INT(WINAPI*)(WowProcessRoutine, LPARAM);
using EnumTaskWowExProc = INT(WINAPI*)(DWORD, WowTaskRoutine, LPARAM);

// Null when the library lacks the function, so the callers test each pointer before use.
template <typename T>
T procAddress(HMODULE module, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// One program in the three forms the listings can be compared with. C:\X\Setup.exe gives
// C:\X\SETUP.EXE for sources with full paths, SETUP.EXE for those with file names, and SETUP for
// the performance data.
struct Target {
    char fullPath[kNameSize];  // upper-cased
    char fileName[kNameSize];  // upper-cased file-name part
    char bareName[kNameSize];  // upper-cased, extension removed
};

// Only name is converted here; target must be upper-cased already, as the Target fields are.
bool equalsUpper(const char* name, const char* target) {
    char upper[kNameSize];
    strCopy(upper, sizeof upper, name);
    upperCase(upper);
    return lstrcmpA(upper, target) == 0;
}

// -- tool-help -------------------------------------------------------------

// 1 listed (found says whether it matched), 0 the listing failed.
int toolHelpListing(const Target& target, bool notNt, int* found) {
    // Each successful load adds a reference, so every way out below frees both libraries, and the
    // looked-up pointers are used only before that.
    HMODULE kernel = static_cast<HMODULE>(loadSystemLibrary("Kernel32.DLL"));
    if (!kernel) return 0;
    HMODULE psapi = nullptr;
    ModuleFileNameExProc moduleFileName = nullptr;
    if (!notNt) {
        psapi = static_cast<HMODULE>(loadSystemLibrary("psapi.dll"));
        if (psapi)
            moduleFileName = procAddress<ModuleFileNameExProc>(psapi, "GetModuleFileNameExA");
    }
    auto snapshotOf = procAddress<SnapshotProc>(kernel, "CreateToolhelp32Snapshot");
    auto first = procAddress<ProcessWalkProc>(kernel, "Process32First");
    auto next = procAddress<ProcessWalkProc>(kernel, "Process32Next");
    HANDLE snapshot = INVALID_HANDLE_VALUE;
    if (snapshotOf && first && next) snapshot = snapshotOf(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        if (psapi) FreeLibrary(psapi);
        FreeLibrary(kernel);
        return 0;
    }

    PROCESSENTRY32 entry;
    // Process32First fails unless dwSize holds the structure size; it is set again before each
    // further step.
    entry.dwSize = sizeof entry;
    // Ends at the first match, and relies on the caller having set *found to 0.
    for (BOOL more = first(snapshot, &entry); more && !*found; more = next(snapshot, &entry)) {
        if (notNt) {
            // Windows 9x gives full paths here; a system that gives only the
            // file name (an NT kernel reporting 9x) is compared by file name.
            bool fullPath = false;
            // A single backslash anywhere in the name marks it as a path and selects the full-path
            // comparison.
            for (const char* c = entry.szExeFile; *c; ++c) fullPath = fullPath || *c == '\\';
            *found = fullPath ? equalsUpper(entry.szExeFile, target.fullPath)
                              : equalsUpper(entry.szExeFile, target.fileName);
        } else {
            // Opening can fail, for instance for system processes. Such a process, or any process
            // when psapi is not available, is compared by file name alone.
            HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE,
                                         entry.th32ProcessID);
            if (process && moduleFileName) {
                char path[kNameSize];
                // After a failed call the buffer holds nothing usable; the empty string cannot
                // equal a full path, so the process counts as no match.
                if (moduleFileName(process, nullptr, path, sizeof path) == 0) path[0] = 0;
                // A path cut to the buffer size may come back without a terminator.
                path[sizeof path - 1] = 0;
                *found = equalsUpper(path, target.fullPath);
            } else {
                *found = equalsUpper(pathFileName(entry.szExeFile), target.fileName);
            }
            if (process) CloseHandle(process);
        }
        entry.dwSize = sizeof entry;
    }
    CloseHandle(snapshot);
    if (psapi) FreeLibrary(psapi);
    FreeLibrary(kernel);
    return 1;
}

// -- 16-bit tasks ------------------------------------------------------------

struct TaskTable {
    // Travels with the table because the enumeration callbacks receive nothing but the one LPARAM.
    EnumTaskWowExProc enumTasks;
    int count;
    char names[kMaxTasks][260];
};

// For this enumeration TRUE means stop and FALSE means go on. Storing the 256th name brings count
// to kMaxTasks and ends it.
BOOL WINAPI collectTask(DWORD, WORD, WORD, PSZ, PSZ fileName, LPARAM user) {
    TaskTable* table = reinterpret_cast<TaskTable*>(user);
    if (table->count >= kMaxTasks) return TRUE;
    strCopy(table->names[table->count], sizeof table->names[0], fileName ? fileName : "");
    ++table->count;
    return table->count >= kMaxTasks ? TRUE : FALSE;
}

// Called once per 16-bit subsystem process; the nested enumeration adds that process's tasks to
// the same table, so the limit of 256 holds across all of them.
BOOL WINAPI collectWowProcess(DWORD processId, DWORD, LPARAM user) {
    TaskTable* table = reinterpret_cast<TaskTable*>(user);
    if (table->count >= kMaxTasks) return TRUE;
    table->enumTasks(processId, collectTask, user);
    return FALSE;
}

// -- performance data --------------------------------------------------------

// Reads the object index of "process" from the counter names; 1 found.
int processObjectIndex(char* index, size_t size) {
    HKEY key;
    char keyName[128];
    // Formatting 9 with %03x gives the subkey 009, the English counter names, so the search for
    // "process" works on a system in another language.
    strPrint(keyName, sizeof keyName, "%s\\%03x",
             "software\\microsoft\\windows nt\\currentversion\\perflib", 9);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD type = 0, length = 0;
    int found = 0;
    if (RegQueryValueExA(key, "Counters", nullptr, &type, nullptr, &length) == ERROR_SUCCESS &&
        length > 0) {
        // The first query only asked for the length. Two extra bytes leave room for terminators of
        // our own, as registry text need not end in any; length passed to the second query
        // excludes them.
        char* counters = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, length + 2));
        if (counters) {
            if (RegQueryValueExA(key, "Counters", nullptr, &type, reinterpret_cast<BYTE*>(counters),
                                 &length) == ERROR_SUCCESS) {
                counters[length] = 0;
                counters[length + 1] = 0;
                // Pairs of strings: index, name.
                const char* at = counters;
                const char* end = counters + length;
                // Each round consumes one pair: with the strings 230 and Process, number points to
                // 230, the name matches and index becomes "230". An empty string ends the list.
                while (at < end && *at && !found) {
                    const char* number = at;
                    at += lstrlenA(at) + 1;
                    // An index without a name after it ends the search, before anything past the
                    // end is read.
                    if (at >= end || !*at) break;
                    const char* name = at;
                    at += lstrlenA(at) + 1;
                    // Compares the whole name without regard to case, so Process matches and
                    // Processor does not.
                    if (lstrcmpiA(name, "process") == 0) {
                        strCopy(index, size, number);
                        found = 1;
                    }
                }
            }
            HeapFree(GetProcessHeap(), 0, counters);
        }
    }
    RegCloseKey(key);
    return found;
}

// Handed to walkPerformanceProcesses as its text converter. With a positive wideChars the output
// is terminated only if the input included its terminator; 0 means failure.
int toAnsi(const uint16_t* wide, int wideChars, char* out, int outSize) {
    return WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(wide), wideChars, out, outSize,
                               nullptr, nullptr);
}

// Carries the target and the result flag through the user pointer of the walk to
// compareProcessName.
struct NameMatch {
    const Target* target;
    int* found;
};

// The process name cut at its first '.' against the bare file name.
int compareProcessName(const char* name, void* user) {
    NameMatch* match = static_cast<NameMatch*>(user);
    char bare[kNameSize];
    strCopy(bare, sizeof bare, name);
    for (char* c = bare; *c; ++c) {
        if (*c == '.') {
            *c = 0;
            break;
        }
    }
    *match->found = equalsUpper(bare, match->target->bareName);
    return *match->found;
}

// 1 listed, 0 failed.
int performanceListing(const Target& target, int* found) {
    char index[32];
    if (!processObjectIndex(index, sizeof index)) return 0;
    BYTE* block = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, kPerfBufferSize));
    if (!block) return 0;
    DWORD type = 0, length = kPerfBufferSize;
    // Querying this predefined key by an object index collects that object's data instead of all
    // counters, which also keeps the block small.
    LONG status = RegQueryValueExA(HKEY_PERFORMANCE_DATA, index, nullptr, &type, block, &length);
    int listed = 0;
    if (status == ERROR_SUCCESS && length > 0 && length <= kPerfBufferSize) {
        NameMatch match = {&target, found};
        listed = walkPerformanceProcesses(block, length, toAnsi, compareProcessName, &match);
    }
    // The query opened the performance data implicitly; closing the key releases what the system
    // loaded to collect it.
    RegCloseKey(HKEY_PERFORMANCE_DATA);
    HeapFree(GetProcessHeap(), 0, block);
    return listed;
}

// 16-bit programs run inside a shared host process and do not appear under their own names in the
// performance data, so their tasks are looked at first. A result of 0 lets isProgramRunning try
// the snapshot.
int oldNtListing(const Target& target, int* found) {
    HMODULE vdm = static_cast<HMODULE>(loadSystemLibrary("vdmdbg.dll"));
    if (!vdm) return 0;
    auto enumProcesses = procAddress<EnumProcessWowProc>(vdm, "VDMEnumProcessWOW");
    auto enumTasks = procAddress<EnumTaskWowExProc>(vdm, "VDMEnumTaskWOWEx");
    if (!enumProcesses || !enumTasks) {
        FreeLibrary(vdm);
        return 0;
    }
    // The names alone take 256 * 260 = 66560 bytes, so the table goes on the heap and not on the
    // stack.
    TaskTable* tasks = static_cast<TaskTable*>(HeapAlloc(GetProcessHeap(), 0, sizeof(TaskTable)));
    int listed = 0;
    if (tasks) {
        tasks->enumTasks = enumTasks;
        tasks->count = 0;
        enumProcesses(collectWowProcess, reinterpret_cast<LPARAM>(tasks));
        for (int i = 0; i < tasks->count && !*found; ++i) {
            *found = equalsUpper(tasks->names[i], target.fullPath);
        }
        HeapFree(GetProcessHeap(), 0, tasks);
        // The performance data is read only when no 16-bit task matched; its success or failure
        // then decides the result.
        listed = *found ? 1 : performanceListing(target, found);
    }
    FreeLibrary(vdm);
    return listed;
}

// The long form of the target: the temporary folder may come as 8.3 names
// while the module paths are long ones.
void longForm(const char* path, char* out, size_t size) {
    // The path as given is the answer whenever the conversion is not available or fails.
    strCopy(out, size, path);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    auto longName = kernel ? procAddress<LongPathNameProc>(kernel, "GetLongPathNameA") : nullptr;
    if (!longName) return;
    char buffer[kNameSize];
    DWORD n = longName(path, buffer, sizeof buffer);
    // A result of sizeof buffer or more is the size needed, not a length, and the buffer is then
    // not used.
    if (n > 0 && n < sizeof buffer) strCopy(out, size, buffer);
}

}  // namespace

// Prepares the target's three forms, then picks the listing by system version. A listing that
// fails gives 0, just like a program that is not running.
int isProgramRunning(const char* path) {
    OSVERSIONINFOA version;
    ZeroMemory(&version, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) return 0;

    // Static keeps about 3 KB off the stack, but calls share it and must not overlap on two
    // threads.
    static Target target;
    longForm(path, target.fullPath, sizeof target.fullPath);
    // Must come before the two copies below, which take their upper case from this text.
    upperCase(target.fullPath);
    strCopy(target.fileName, sizeof target.fileName, pathFileName(target.fullPath));
    strCopy(target.bareName, sizeof target.bareName, target.fileName);
    char* dot = const_cast<char*>(pathFindExtension(target.bareName));
    if (dot) *dot = 0;

    int found = 0;
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
        toolHelpListing(target, true, &found);
    } else if (version.dwMajorVersion >= 5) {
        toolHelpListing(target, false, &found);
    } else if (!oldNtListing(target, &found)) {
        // No 16-bit task list or no process object in the performance data
        // (as under compatibility layers): the snapshot, where the kernel has it.
        toolHelpListing(target, false, &found);
    }
    return found;
}

}  // namespace zbx
