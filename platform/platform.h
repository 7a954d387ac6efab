// The thin operating-system layer. Everything above it sees Win32 semantics:
// 8-bit ANSI (Windows-1252) paths with backslashes, Win32 attribute bits,
// FILETIMEs in UTC, MB_* styles and ID* answers. win32/ forwards to the real
// calls; posix/ maps them (an absolute POSIX path is written with a leading
// backslash: \tmp\x is /tmp/x; names go to the OS as UTF-8 with '/').
//
// One convention for every function here that can fail: it returns a
// PlatformError, 0 (kPlatformOk) on success, else the operating system's own
// code (errno on POSIX, GetLastError on Win32), and hands its results through
// out parameters. The code of the last failure also stays readable through
// platformLastError() for layers whose own answers are only done or failed.
// Functions that cannot fail (conversions, clock, boxes) return their value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zbx {

using PlatformHandle = intptr_t;
constexpr PlatformHandle kInvalidHandle = -1;

using PlatformError = uint32_t;
constexpr PlatformError kPlatformOk = 0;

// The code of this thread's last failure in this layer (0 before any).
PlatformError platformLastError();
// The failure was an existing name (EEXIST / ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS).
int platformErrorIsExists(PlatformError error);
// The system's text for a code, without a trailing newline or full stop.
// Always terminated (size > 0); the length.
size_t platformErrorText(PlatformError error, char* out, size_t size);

// Find data of one file (WIN32_FIND_DATAA fields).
struct FindRecord {
    uint32_t attributes;
    uint64_t creationTime;  // FILETIME, UTC
    uint64_t accessTime;
    uint64_t writeTime;
    uint32_t sizeHigh;
    uint32_t sizeLow;
    uint32_t reserved0;
    uint32_t reserved1;
    char name[260];
    char shortName[14];
};

// ---------------------------------------------------------------------------
// Files (CreateFileA and friends).
enum PlatformAccess : uint32_t { kAccessRead = 1, kAccessWrite = 2, kAccessReadWrite = 3 };
enum PlatformShare : uint32_t { kShareRead = 1, kShareReadWrite = 3 };
enum PlatformDisposition : uint32_t {
    kOpenExisting = 1,  // fail when missing
    kCreateAlways = 2,  // truncate or create
    kCreateNew = 3,     // fail when the name exists (exclusive, no symlink followed)
};
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// Opens or creates a file; *out is kInvalidHandle on failure. New files get
// `attributes` (on POSIX: read-only = no write bits; ownerOnly = mode 0600).
PlatformError platformCreateFile(const char* path, uint32_t access, uint32_t share,
                                 uint32_t disposition, uint32_t attributes, int ownerOnly,
                                 PlatformHandle* out);
PlatformError platformCloseFile(PlatformHandle h);
// origin 0 begin, 1 current, 2 end; the new position in *position (may be null;
// a 4 GiB - 1 position is valid).
PlatformError platformSeek(PlatformHandle h, int64_t offset, int origin, int64_t* position);
PlatformError platformFileSize(PlatformHandle h, int64_t* size);
// *done is the count moved (0 at the end of a file). A write that cannot
// place every byte fails; *done still tells how many went out.
PlatformError platformRead(PlatformHandle h, void* buffer, uint32_t count, uint32_t* done);
PlatformError platformWrite(PlatformHandle h, const void* buffer, uint32_t count, uint32_t* done);
PlatformError platformDeleteFile(const char* path);
// Symlinks are not followed.
PlatformError platformGetAttributes(const char* path, uint32_t* attributes);
PlatformError platformSetAttributes(const char* path, uint32_t attributes);
PlatformError platformCreateFolder(const char* path, int ownerOnly);  // an existing name fails
PlatformError platformRemoveFolder(const char* path);
// Sets the times of an open file; null leaves one as is.
PlatformError platformSetFileTimes(PlatformHandle h, const uint64_t* creation,
                                   const uint64_t* access, const uint64_t* write);
// DOS date and time taken as local time -> FILETIME in UTC.
PlatformError platformDosTimeToFileTime(uint16_t dosDate, uint16_t dosTime, uint64_t* fileTime);
// FILETIME in UTC -> DOS date and time in local time.
PlatformError platformFileTimeToDosTime(uint64_t fileTime, uint16_t* dosDate, uint16_t* dosTime);

// Which file a path names, links followed: device and inode on POSIX, volume
// serial and file index on Win32. Two paths name the same file exactly when
// their identities are equal.
struct FileIdentity {
    uint64_t volume;
    uint64_t index;
};
PlatformError platformFileIdentity(const char* path, FileIdentity* out);
// 1 when the path names a plain file (links not followed): not a folder, a
// device or a pipe; 0 otherwise, nothing there included.
int platformIsPlainFile(const char* path);
// Puts the file `from` in place of the directory entry `to` in one step; what
// was at `to` (a file, a hard link, a symbolic link) is replaced, never written
// through or changed. Both names lie in one folder. On failure nothing changed
// at `to`.
PlatformError platformReplaceFile(const char* from, const char* to);

// Lookup of the first match of a path or pattern (* and ? in the last element);
// a failure when none matches.
PlatformError platformFindFirst(const char* pathOrPattern, FindRecord* record);
// Enumeration of a folder pattern; *find is closed with platformFindClose
// (kInvalidHandle when nothing matched). platformFindNext fails at the end.
PlatformError platformFindFirstHandle(const char* pattern, FindRecord* record,
                                      PlatformHandle* find);
PlatformError platformFindNext(PlatformHandle find, FindRecord* record);
void platformFindClose(PlatformHandle find);

// ---------------------------------------------------------------------------
// Folders and names of the process; a name that does not fit `size` fails.
// The temporary folder with a trailing backslash (GetTempPathA).
PlatformError platformTempPath(char* out, uint32_t size);
// The program's own file (GetModuleFileNameA).
PlatformError platformOwnPath(char* out, uint32_t size);
PlatformError platformCurrentFolder(char* out, uint32_t size);
PlatformError platformSetCurrentFolder(const char* path);

// ---------------------------------------------------------------------------
// Code pages. ANSI is the system's 8-bit code page (Windows-1252 on POSIX),
// OEM the console's (850 on POSIX). Results are always terminated (size > 0);
// characters without a mapping become '?'. Return the output length.
size_t platformOemToAnsi(const char* in, char* out, size_t size);
size_t platformAnsiToOem(const char* in, char* out, size_t size);
size_t platformAnsiToUtf8(const char* in, char* out, size_t size);
size_t platformUtf8ToAnsi(const char* in, char* out, size_t size);
// POSIX only: the OS form of a system path (UTF-8, '/') and back; a name
// that does not fit fails (out is then cut or empty).
PlatformError platformNativePath(const char* path, char* out, size_t size);
PlatformError platformSystemPath(const char* nativePath, char* out, size_t size);

char* platformCharUpper(char* buffer);                                  // CharUpperA
const char* platformCharNext(const char* position);                     // CharNextA
const char* platformCharPrev(const char* start, const char* position);  // CharPrevA
int platformCompareNoCase(const char* a, const char* b);                // lstrcmpiA

// ---------------------------------------------------------------------------
// Profile text (GetPrivateProfileStringA): section and key match without
// regard to case, blanks around '=' and at both ends of the value dropped, one
// pair of enclosing quotes removed, at most size - 1 characters. Returns the
// length of the text placed in out (defaultText when the key is missing).
uint32_t platformProfileString(const char* section, const char* key, const char* defaultText,
                               char* out, uint32_t size, const char* path);

// ---------------------------------------------------------------------------
// Message boxes (MessageBoxA). POSIX: the text goes to stderr; questions are
// asked on /dev/tty, without a terminal the default button is the answer.
enum : uint32_t {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbYesNoCancel = 0x3,
    kMbYesNo = 0x4,
    kMbRetryCancel = 0x5,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconExclamation = 0x30,
    kMbIconInformation = 0x40,
    kMbDefButton2 = 0x100,
    kMbDefButton3 = 0x200,
    kMbTaskModal = 0x2000,
    kMbSetForeground = 0x10000,
};
enum : int { kIdOk = 1, kIdCancel = 2, kIdRetry = 4, kIdYes = 6, kIdNo = 7 };
int platformMessageBox(void* owner, const char* text, const char* caption, uint32_t style);
// Tests replace the box (null restores it); the hook's answer is returned.
using MessageBoxHook = int (*)(void* owner, const char* text, const char* caption, uint32_t style);
void platformSetMessageBoxHook(MessageBoxHook hook);
// POSIX only (Win32 boxes label their own buttons): the button labels of the
// terminal's boxes, ANSI, "&" before the answer key (else the first letter is
// the key). A null pointer or label keeps the built-in English one. The
// texts must outlive their use.
struct MessageBoxLabels {
    const char* ok;
    const char* cancel;
    const char* yes;
    const char* no;
};
void platformSetMessageBoxLabels(const MessageBoxLabels* labels);
// POSIX only: called before a box is written (the console host ends its
// progress line there, so the box starts on a line of its own); null: none.
void platformSetMessageBoxPrelude(void (*prelude)());

// ---------------------------------------------------------------------------
// Time.
uint32_t platformTickCount();  // milliseconds, wraps
void platformSleep(uint32_t milliseconds);
uint32_t platformTimeSeconds();  // seconds since 1970 (time())

// ---------------------------------------------------------------------------
// Random bytes from the operating system (getrandom; RtlGenRandom or
// CryptGenRandom); fails when the system offers no such source.
PlatformError platformRandomBytes(void* out, size_t size);

// The index-th folder (from 0) under which an installation run may create its
// temporary folder, with a trailing backslash: one the user can write to and
// start programs from. Fails (out empty) when there is no further candidate.
PlatformError platformRunTempBase(int index, char* out, uint32_t size);

}  // namespace zbx
