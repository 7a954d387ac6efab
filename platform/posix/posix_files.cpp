// Files and folders on POSIX. Attributes: read-only = no write bits; files
// report the archive bit, folders the folder bit; hidden and system are not
// kept on disk. Our own creations never follow a symbolic link.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/posix_errors.h"
#include "platform/posix/posix_system_calls.h"

namespace zbx {
namespace {

// Carries out file, folder, attribute, time and search requests with POSIX calls reached through
// sys(), and reports failures through posixFail, which also keeps them for platformLastError.
// Paths arrive as ANSI with backslashes, and platformNativePath turns them into UTF-8 with slashes
// in a local buffer before a system call sees them. File handles are descriptors, while search
// handles are pointers to a heap FindState, made by platformFindFirstHandle, advanced by
// platformFindNext and released by platformFindClose, so the two kinds must not be mixed. File
// times count 100 ns steps from 1601.
constexpr uint32_t kReadOnly = 0x01, kFolder = 0x10, kArchive = 0x20, kReparse = 0x400;
constexpr uint64_t kEpochDifference = 11644473600ull;  // 1601 -> 1970 in seconds
const PosixSystemCalls& sys() {
    return posixSystemCalls();
}

PlatformError fail(int e) {
    return posixFail(e);
}

// A link is reported, not followed, except that a link to a folder carries
// the folder bit (a temporary folder may well be reached through one).
uint32_t attributesOf(const struct stat& st, const char* native) {
    uint32_t a = S_ISDIR(st.st_mode) ? kFolder : kArchive;
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        a = kArchive | kReparse;
        // stat follows the link where lstat did not. A dangling link makes it fail, and the link
        // then stays a file.
        if (sys().stat(native, &target) == 0 && S_ISDIR(target.st_mode)) a = kFolder | kReparse;
        return a;
    }
    // A single write bit, whoever it belongs to, is enough to count as writable. Folders never
    // report read-only.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 && !S_ISDIR(st.st_mode)) a |= kReadOnly;
    return a;
}

// The epoch second 0 gives 116444736000000000. Times between 1601 and 1970 have a negative tv_sec,
// and the unsigned addition wraps to the right sum.
uint64_t fileTimeOf(const struct timespec& t) {
    return (static_cast<uint64_t>(t.tv_sec) + kEpochDifference) * 10000000ull +
           static_cast<uint64_t>(t.tv_nsec) / 100;
}

// The inverse of fileTimeOf. 116444736015000000 gives second 1 and 500000000 ns. The subtraction
// is signed so that times before 1970 become negative seconds, while the nanoseconds stay positive
// as POSIX demands.
struct timespec timespecOf(uint64_t fileTime) {
    struct timespec t;
    int64_t seconds =
        static_cast<int64_t>(fileTime / 10000000ull) - static_cast<int64_t>(kEpochDifference);
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>((fileTime % 10000000ull) * 100);
    return t;
}

// `nativePath` must be reachable as given, since attributesOf may call stat on it; `nativeName` is
// only the part stored in the record.
void fillRecord(const struct stat& st, const char* nativePath, const char* nativeName,
                FindRecord* record) {
    memset(record, 0, sizeof(*record));
    record->attributes = attributesOf(st, nativePath);
    // The write time stands in for the creation time.
    record->creationTime = fileTimeOf(st.st_mtim);
    record->accessTime = fileTimeOf(st.st_atim);
    record->writeTime = fileTimeOf(st.st_mtim);
    // The size is split in two halves: 5 GiB, 0x140000000, gives high 1 and low 0x40000000.
    // Folders report 0.
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    record->sizeHigh = static_cast<uint32_t>(size >> 32);
    record->sizeLow = static_cast<uint32_t>(size);
    platformSystemPath(nativeName, record->name, sizeof(record->name));
}

// FindFirstFileA's pattern rules: * any run, ? one character, no case.
int patternMatches(const char* name, const char* pattern) {
    // Upper-casing happens in place, so both strings are copied first; at most 259 characters of
    // each take part.
    char n[260], p[260];
    size_t i = 0;
    for (; name[i] && i + 1 < sizeof(n); ++i) n[i] = name[i];
    n[i] = 0;
    for (i = 0; pattern[i] && i + 1 < sizeof(p); ++i) p[i] = pattern[i];
    p[i] = 0;
    platformCharUpper(n);
    platformCharUpper(p);
    // This pattern matches every name, even one without a dot.
    if (strcmp(p, "*.*") == 0) return 1;
    // `star` is the last * seen and `mark` the place in the name where its run ends. On a mismatch
    // the run grows by one character and matching resumes behind the star, so no recursion is
    // needed. For "AAB" against "*AB" the first try fails at the second A, and the run then takes
    // in the first.
    const char *s = n, *q = p, *star = nullptr, *mark = nullptr;
    while (*s) {
        if (*q == '?' || (*q && *q != '*' && *q == *s)) {
            ++s;
            ++q;
        } else if (*q == '*') {
            star = q++;
            mark = s;
        } else if (star) {
            q = star + 1;
            s = ++mark;
        } else {
            return 0;
        }
    }
    while (*q == '*' || (*q == '.' && q[1] == '*' && q[2] == 0)) ++q;
    // The name is used up, so the rest of the pattern must be able to match nothing. A final ".*"
    // may, which lets "README" match "README.*".
    return *q == 0;
}

// Lives on the heap from findOpen until platformFindClose and owns the open `dir`.
struct FindState {
    DIR* dir;
    char folder[1024];  // native, with trailing '/'
    char pattern[272];  // ANSI
};

// Walks on from where the folder stream stands to the next matching entry. ENOENT means that no
// more entries match; `record` is written only on success.
PlatformError findNextIn(FindState* f, FindRecord* record) {
    for (;;) {
        // Cleared in each round, because calls made for an earlier entry may have left a value
        // that would look like a readdir failure.
        errno = 0;
        struct dirent* d = sys().readdir(f->dir);
        if (!d) break;
        char ansi[272];
        platformSystemPath(d->d_name, ansi, sizeof(ansi));
        if (!patternMatches(ansi, f->pattern)) continue;
        char full[1400];
        size_t fl = strlen(f->folder), nl = strlen(d->d_name);
        if (fl + nl + 1 > sizeof(full)) continue;
        memcpy(full, f->folder, fl);
        memcpy(full + fl, d->d_name, nl + 1);
        struct stat st;
        // An entry can vanish between readdir and lstat; it is then skipped and the search goes
        // on.
        if (sys().lstat(full, &st) != 0) continue;
        fillRecord(st, full, d->d_name, record);
        return kPlatformOk;
    }
    // readdir leaves errno alone at the end of the folder.
    return fail(errno ? errno : ENOENT);
}

FindState* findOpen(const char* pattern) {
    char native[1024];
    if (platformNativePath(pattern, native, sizeof(native))) return nullptr;
    FindState* f = static_cast<FindState*>(calloc(1, sizeof(FindState)));
    if (!f) {
        fail(ENOMEM);
        return nullptr;
    }
    char* slash = strrchr(native, '/');
    const char* last = slash ? slash + 1 : native;
    // The pattern goes back to ANSI, because patternMatches compares and upper-cases single ANSI
    // bytes.
    platformSystemPath(last, f->pattern, sizeof(f->pattern));
    if (slash) {
        size_t len = static_cast<size_t>(slash - native) + 1;
        memcpy(f->folder, native, len);
        f->folder[len] = 0;
    } else {
        strcpy(f->folder, "./");
    }
    f->dir = sys().opendir(f->folder);
    if (!f->dir) {
        // errno is recorded before free, which might change it.
        fail(errno);
        free(f);
        return nullptr;
    }
    return f;
}

int hasWildcard(const char* s) {
    for (; *s; ++s)
        if (*s == '*' || *s == '?') return 1;
    return 0;
}

}  // namespace

// On success `*out` is a descriptor the caller must close with platformCloseFile; on failure it is
// kInvalidHandle.
PlatformError platformCreateFile(const char* path, uint32_t access, uint32_t share,
                                 uint32_t disposition, uint32_t attributes, int ownerOnly,
                                 PlatformHandle* out) {
    (void)share;
    *out = kInvalidHandle;
    char native[1024];
    if (!path || !*path) return fail(ENOENT);
    if (PlatformError e = platformNativePath(path, native, sizeof(native))) return e;
    int flags = O_CLOEXEC;
    if (access == kAccessRead)
        flags |= O_RDONLY;
    else if (access == kAccessWrite)
        flags |= O_WRONLY;
    else
        flags |= O_RDWR;
    // Other dispositions add no flag, so they open an existing file only. O_EXCL makes kCreateNew
    // fail with EEXIST when the name is taken, which platformErrorIsExists recognises.
    if (disposition == kCreateAlways)
        flags |= O_CREAT | O_TRUNC | O_NOFOLLOW;
    else if (disposition == kCreateNew)
        flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    // The mode matters only when open creates the file, and the umask still takes bits away.
    // Without write bits the new descriptor can be written all the same; later opens are what the
    // mode governs.
    mode_t mode = ownerOnly ? 0600 : 0666;
    if (attributes & kReadOnly) mode &= ~static_cast<mode_t>(0222);
    int fd = sys().open(native, flags, mode);
    if (fd < 0) return fail(errno);
    struct stat st;
    // POSIX lets a folder be opened for reading, so it has to be turned away here.
    if (sys().fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        sys().close(fd);
        return fail(EISDIR);
    }
    *out = static_cast<PlatformHandle>(fd);
    return kPlatformOk;
}

PlatformError platformCloseFile(PlatformHandle h) {
    if (h < 0) return fail(EBADF);
    // Linux frees the descriptor even when close reports an error: never retry.
    return sys().close(static_cast<int>(h)) == 0 ? kPlatformOk : fail(errno);
}

PlatformError platformSeek(PlatformHandle h, int64_t offset, int origin, int64_t* position) {
    // Origins 0, 1 and 2 count from the start, the current position and the end; others are
    // refused with EINVAL.
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (h < 0 || whence < 0) return fail(EINVAL);
    off_t r = sys().lseek(static_cast<int>(h), static_cast<off_t>(offset), whence);
    if (r < 0) return fail(errno);
    if (position) *position = static_cast<int64_t>(r);
    return kPlatformOk;
}

PlatformError platformFileSize(PlatformHandle h, int64_t* size) {
    struct stat st;
    if (h < 0) return fail(EBADF);
    if (sys().fstat(static_cast<int>(h), &st) != 0) return fail(errno);
    *size = static_cast<int64_t>(st.st_size);
    return kPlatformOk;
}

// May deliver fewer bytes than asked for; success with `*done` 0 for a nonzero count is the end of
// the file.
PlatformError platformRead(PlatformHandle h, void* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    if (h < 0) return fail(EBADF);
    // Longer requests are cut to this length, so the caller has to go by `*done`.
    if (count > 0x7FFFF000u) count = 0x7FFFF000u;
    for (;;) {
        ssize_t r = sys().read(static_cast<int>(h), buffer, count);
        if (r >= 0) {
            *done = static_cast<uint32_t>(r);
            return kPlatformOk;
        }
        // A signal that arrives before any data has been read is no failure, so the read is
        // repeated.
        if (errno != EINTR) return fail(errno);
    }
}

// Unlike platformRead, goes on after a short transfer until the whole count, after the cap, is
// written or an error stops it.
PlatformError platformWrite(PlatformHandle h, const void* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    if (h < 0) return fail(EBADF);
    if (count > 0x7FFFF000u) count = 0x7FFFF000u;
    size_t written = 0;
    while (written < count) {
        ssize_t r = sys().write(static_cast<int>(h), static_cast<const char*>(buffer) + written,
                                count - written);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // Disk full after a short write: the bytes that went out are told too.
            *done = static_cast<uint32_t>(written);
            // A write that returns 0 sets no errno, so ENOSPC is given in its place.
            return fail(r < 0 ? errno : ENOSPC);
        }
        written += static_cast<size_t>(r);
    }
    *done = static_cast<uint32_t>(written);
    return kPlatformOk;
}

PlatformError platformDeleteFile(const char* path) {
    char native[1024];
    if (!path) return fail(ENOENT);
    if (PlatformError e = platformNativePath(path, native, sizeof(native))) return e;
    struct stat st;
    // lstat looks at the name itself, so a link to a folder passes the folder test and unlink
    // removes the link, not its target.
    if (sys().lstat(native, &st) != 0) return fail(errno);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    return sys().unlink(native) == 0 ? kPlatformOk : fail(errno);
}

// `*attributes` is kInvalidAttributes on every failure.
PlatformError platformGetAttributes(const char* path, uint32_t* attributes) {
    char native[1024];
    struct stat st;
    *attributes = kInvalidAttributes;
    if (!path || !*path) return fail(ENOENT);
    if (PlatformError e = platformNativePath(path, native, sizeof(native))) return e;
    size_t len = strlen(native);
    // "x/" names the folder x; lstat would still not follow a link there.
    while (len > 1 && native[len - 1] == '/') native[--len] = 0;
    if (sys().lstat(native, &st) != 0) return fail(errno);
    *attributes = attributesOf(st, native);
    return kPlatformOk;
}

// Only the read-only bit has an effect; other attributes are accepted and ignored.
PlatformError platformSetAttributes(const char* path, uint32_t attributes) {
    char native[1024];
    struct stat st;
    if (!path) return fail(ENOENT);
    if (PlatformError e = platformNativePath(path, native, sizeof(native))) return e;
    if (sys().lstat(native, &st) != 0) return fail(errno);
    if (S_ISLNK(st.st_mode)) return kPlatformOk;  // a link keeps its own mode
    if (S_ISDIR(st.st_mode)) return kPlatformOk;  // folders stay writable so clean-up works
    // Setting read-only clears all write bits, but clearing it gives back the owner's alone: 0664
    // becomes 0444 and then 0644.
    mode_t mode = st.st_mode & 07777;
    if (attributes & kReadOnly)
        mode &= ~static_cast<mode_t>(0222);
    else
        mode |= S_IWUSR;
    // Skipping a needless chmod lets the call succeed on files of other owners that already have
    // the wanted mode.
    if (mode == (st.st_mode & 07777)) return kPlatformOk;
    return sys().chmod(native, mode) == 0 ? kPlatformOk : fail(errno);
}

// Creates one level only: the parent must exist, and a taken name fails with EEXIST.
PlatformError platformCreateFolder(const char* path, int ownerOnly) {
    char native[1024];
    if (!path || !*path) return fail(ENOENT);
    if (PlatformError e = platformNativePath(path, native, sizeof(native))) return e;
    return sys().mkdir(native, ownerOnly ? 0700 : 0777) == 0 ? kPlatformOk : fail(errno);
}

// rmdir removes empty folders only, so the contents must be deleted first.
PlatformError platformRemoveFolder(const char* path) {
    char native[1024];
    if (!path) return fail(ENOENT);
    if (PlatformError e = platformNativePath(path, native, sizeof(native))) return e;
    return sys().rmdir(native) == 0 ? kPlatformOk : fail(errno);
}

// A null pointer leaves that time as it is.
PlatformError platformSetFileTimes(PlatformHandle h, const uint64_t* creation,
                                   const uint64_t* access, const uint64_t* write) {
    (void)creation;  // POSIX keeps no creation time
    if (h < 0) return fail(EBADF);
    struct timespec t[2];
    // futimens takes the access time in slot 0 and the write time in slot 1. Both start as
    // UTIME_OMIT, so a time that was not given is left alone.
    t[0].tv_sec = 0;
    t[0].tv_nsec = UTIME_OMIT;
    t[1] = t[0];
    if (access) t[0] = timespecOf(*access);
    if (write) t[1] = timespecOf(*write);
    if (!access && !write) return kPlatformOk;
    return sys().futimens(static_cast<int>(h), t) == 0 ? kPlatformOk : fail(errno);
}

// Takes the DOS fields as local time. Date 0x505D is year 40, month 2, day 29, so 29 February
// 2020; time 0x6D5D is 13:42:58, the seconds being stored halved.
PlatformError platformDosTimeToFileTime(uint16_t dosDate, uint16_t dosTime, uint64_t* fileTime) {
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int day = dosDate & 31, month = (dosDate >> 5) & 15, year = 1980 + (dosDate >> 9);
    int second = (dosTime & 31) * 2, minute = (dosTime >> 5) & 63, hour = dosTime >> 11;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Checked before mktime, which would quietly turn 30 February into a day in March. The table
    // allows 29 days for February, so the leap year is tested apart.
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
        (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59)
        return fail(EINVAL);
    struct tm tm;
    memset(&tm, 0, sizeof(tm));
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Lets mktime find out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mday == 31))
        return fail(EINVAL);
    *fileTime = (static_cast<uint64_t>(static_cast<int64_t>(t)) + kEpochDifference) * 10000000ull;
    return kPlatformOk;
}

// Gives local time and drops an odd second, as the field counts in steps of two: 59 is stored as
// 29 and reads back as 58.
PlatformError platformFileTimeToDosTime(uint64_t fileTime, uint16_t* dosDate, uint16_t* dosTime) {
    time_t t = static_cast<time_t>(static_cast<int64_t>(fileTime / 10000000ull) -
                                   static_cast<int64_t>(kEpochDifference));
    struct tm tm;
    if (!localtime_r(&t, &tm)) return fail(EOVERFLOW);
    int year = tm.tm_year + 1900;
    // The year has seven bits, 0 to 127 from 1980 on.
    if (year < 1980 || year > 2107) return fail(EOVERFLOW);
    *dosDate = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    *dosTime = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return kPlatformOk;
}

// Fills the record for the first match and leaves no search open.
PlatformError platformFindFirst(const char* pathOrPattern, FindRecord* record) {
    if (!pathOrPattern || !*pathOrPattern || !record) return fail(ENOENT);
    const char* lastBack = strrchr(pathOrPattern, '\\');
    const char* last = lastBack ? lastBack + 1 : pathOrPattern;
    // A plain name goes straight to lstat, so the file system decides about case; patternMatches
    // is used for wildcards only.
    if (!hasWildcard(last)) {
        char native[1024];
        struct stat st;
        if (!*last) return fail(ENOENT);
        if (PlatformError e = platformNativePath(pathOrPattern, native, sizeof(native))) return e;
        if (sys().lstat(native, &st) != 0) return fail(errno);
        const char* slash = strrchr(native, '/');
        fillRecord(st, native, slash ? slash + 1 : native, record);
        return kPlatformOk;
    }
    PlatformHandle h = kInvalidHandle;
    if (PlatformError e = platformFindFirstHandle(pathOrPattern, record, &h)) return e;
    platformFindClose(h);
    return kPlatformOk;
}

// On success the caller owns the handle and must pass it to platformFindClose. On failure it is
// kInvalidHandle and there is nothing to close.
PlatformError platformFindFirstHandle(const char* pattern, FindRecord* record,
                                      PlatformHandle* find) {
    *find = kInvalidHandle;
    if (!pattern || !*pattern || !record) return fail(ENOENT);
    FindState* f = findOpen(pattern);
    // findOpen returns no code of its own, so the one it recorded is fetched.
    if (!f) return platformLastError();
    if (PlatformError e = findNextIn(f, record)) {
        sys().closedir(f->dir);
        free(f);
        return e;
    }
    *find = reinterpret_cast<PlatformHandle>(f);
    return kPlatformOk;
}

// Reaching the end does not release the handle; platformFindClose is still needed.
PlatformError platformFindNext(PlatformHandle find, FindRecord* record) {
    if (find == kInvalidHandle || find == 0 || !record) return fail(EBADF);
    return findNextIn(reinterpret_cast<FindState*>(find), record);
}

// Accepts kInvalidHandle and 0 as nothing to do. The handle is dead afterwards and must not be
// closed twice.
void platformFindClose(PlatformHandle find) {
    if (find == kInvalidHandle || find == 0) return;
    FindState* f = reinterpret_cast<FindState*>(find);
    sys().closedir(f->dir);
    free(f);
}

}  // namespace zbx
