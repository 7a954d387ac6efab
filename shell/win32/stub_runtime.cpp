// Minimal C++ runtime support for the Win32 stub. The stub is built without
// exceptions, yet libstdc++'s operator new, static-guard and terminate code
// pull in the unwinder and the name demangler (about 80 KiB). These
// single-threaded replacements keep them out.
#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
void* allocateOrExit(std::size_t size) {
    void* p = malloc(size ? size : 1);
    if (!p) ExitProcess(7);  // the start-up code for insufficient memory
    return p;
}
}  // namespace

void* operator new(std::size_t size) {
    return allocateOrExit(size);
}
void* operator new[](std::size_t size) {
    return allocateOrExit(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    free(p);
}
void operator delete[](void* p) noexcept {
    free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    free(p);
}

extern "C" {
// One thread: a guard is just a done flag in its first byte.
int __cxa_guard_acquire(long long* guard) {
    return *reinterpret_cast<char*>(guard) == 0;
}
void __cxa_guard_release(long long* guard) {
    *reinterpret_cast<char*>(guard) = 1;
}
void __cxa_guard_abort(long long*) {}
void __cxa_pure_virtual() {
    ExitProcess(8);
}
void __cxa_deleted_virtual() {
    ExitProcess(8);
}
}

namespace __gnu_cxx {
void __verbose_terminate_handler() {
    ExitProcess(8);
}
}  // namespace __gnu_cxx
