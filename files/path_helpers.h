// Path-string helpers. None allocates; "buffer" helpers work in place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zbx {

// The size is the whole buffer's capacity, as in the calls that pass 272 for a char[272].
char* pathAddBackslash(char* buffer, size_t size);
char* pathRemoveBackslash(char* buffer);
const char* pathFindExtension(const char* path);
int pathReplaceExtension(char* buffer272, const char* extension);
const char* pathFileName(const char* path);
char* pathCopyFileName(const char* path, char* out, size_t size);
char* pathCopyFolder(const char* path, char* out, size_t size);
int pathCutLast(char* buffer);
int pathIsRoot(const char* path);
int pathRoot(const char* path, char* out, size_t size);
char* pathWithoutRoot(const char* path, char* out, size_t size);
size_t pathNthBackslash(const char* path, int n);
void pathSlashesToBackslashes(char* buffer);
// Draws numbers until tempPath, the number and \Temp name no existing folder; it creates nothing.
int makeTempFolderName(const char* tempPath, char* out, size_t size);
// Takes only the folder part of path; null path or suffix counts as empty.
int makeTempFileName(const char* path, const char* suffix, char* out, size_t size);

}  // namespace zbx
