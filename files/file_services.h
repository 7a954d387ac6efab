// File and folder operations over the platform layer. Paths are 8-bit
// strings in the ANSI code page with backslash separators (on POSIX an
// absolute path begins with a backslash: \tmp\x is /tmp/x).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"  // FindRecord

namespace zbx {

using FileHandle = intptr_t;
constexpr FileHandle kInvalidFile = -1;

enum SeekOrigin : int { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrFolder = 0x10;
constexpr uint32_t kAttrArchive = 0x20;

// Mode letters: a, b, r, v, w (first letter only); anything else gives -1.
FileHandle fileOpen(const char* path, const char* mode);
int fileClose(FileHandle h);
int64_t fileSeek(FileHandle h, int64_t offset, int origin);
int64_t fileSize(FileHandle h);
int64_t fileTell(FileHandle h);
int32_t fileRead(FileHandle h, void* buffer, uint32_t count);
// Reads up to count bytes, going on after short reads: the count read (less
// only at the end of the file), or -1 when the first read fails.
int64_t fileReadFully(FileHandle h, void* buffer, uint32_t count);
int32_t fileWrite(FileHandle h, const void* buffer, uint32_t count);
int fileDelete(const char* path);
uint32_t fileSetAttributes(const char* path, uint32_t attributes);          // 0 or error code
uint32_t fileSetDosTime(FileHandle h, uint16_t dosDate, uint16_t dosTime);  // 0 or error code
// Sets the three times of an open file (FILETIMEs in UTC; null leaves one as is).
uint32_t fileSetTimes(FileHandle h, const uint64_t* creation, const uint64_t* access,
                      const uint64_t* write);
int fileFindFirst(const char* pathOrPattern, FindRecord* record);
int fileExists(const char* path);
int folderExists(const char* path);
int folderCreate(const char* path);
int folderCreateChain(const char* path);
FileHandle fileCreateWithFolders(const char* path);
int folderRemove(const char* path);

// Output that never goes through what lies at the final name: a new file,
// created exclusively beside `target` (same folder, so the later replace is
// one rename), with the folders above it. Returns the handle and the file's
// name in `temp`, or -1 when none could be made (a name that does not fit
// `size` included).
FileHandle fileCreateBeside(const char* target, char* temp, size_t size);
// Puts `from` in place of `to` (see platformReplaceFile). 1 done, 0 failed.
int fileReplace(const char* from, const char* to);
// Which file `path` names (links followed). 1 filled, 0 no such file.
int fileIdentity(const char* path, FileIdentity* out);
// 1 when `path` is a plain file (not a folder, device or pipe; links not followed).
int fileIsPlain(const char* path);

// Safe temporary names: the shapes of makeTempFileName / makeTempFolderName,
// but taken atomically. The file is created exclusively (never over an
// existing name or through a symbolic link; owner-only on POSIX) and opened
// for writing; on a name collision a new number is drawn. Returns the handle
// and the name in out, or -1 when no name could be taken.
FileHandle createTempFileExclusive(const char* path, const char* suffix, char* out, size_t size);
// Creates tempPath\<number> exclusively (owner-only on POSIX) and in it the
// folder Temp; out receives tempPath\<number>\Temp. 1 done, 0 failed.
int createTempFolderExclusive(const char* tempPath, char* out, size_t size);

}  // namespace zbx
