// Random bytes from the system: RtlGenRandom (exported as SystemFunction036)
// from Windows XP on, CryptGenRandom before that. ADVAPI32 is among the
// program's imports, so looking it up loads nothing from elsewhere.
#include <windows.h>

#include "platform/platform.h"

namespace zbx {

namespace {

using GenRandomProc = BOOLEAN(WINAPI*)(PVOID, ULONG);
using AcquireProc = BOOL(WINAPI*)(ULONG_PTR*, LPCSTR, LPCSTR, DWORD, DWORD);
using CryptRandomProc = BOOL(WINAPI*)(ULONG_PTR, DWORD, BYTE*);
using ReleaseProc = BOOL(WINAPI*)(ULONG_PTR, DWORD);

// A missing module gives null just as a missing export does, so callers have one pointer to test.
FARPROC lookUp(HMODULE module, const char* name) {
    return module ? GetProcAddress(module, name) : nullptr;
}

// Takes a provider for this one request and gives it back whether or not the bytes came. All three
// functions are looked up first, so no provider is taken that could not be released.
int cryptRandom(HMODULE advapi, void* out, DWORD size) {
    auto acquire = reinterpret_cast<AcquireProc>(
        reinterpret_cast<void*>(lookUp(advapi, "CryptAcquireContextA")));
    auto generate = reinterpret_cast<CryptRandomProc>(
        reinterpret_cast<void*>(lookUp(advapi, "CryptGenRandom")));
    auto release = reinterpret_cast<ReleaseProc>(
        reinterpret_cast<void*>(lookUp(advapi, "CryptReleaseContext")));
    ULONG_PTR provider = 0;
    // CRYPT_VERIFYCONTEXT asks for no stored key container, which random bytes do not need, and
    // CRYPT_SILENT keeps the provider from showing a window.
    if (!acquire || !generate || !release ||
        !acquire(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
        return 0;
    int ok = generate(provider, size, static_cast<BYTE*>(out)) ? 1 : 0;
    release(provider, 0);
    return ok;
}

}  // namespace

PlatformError platformRandomBytes(void* out, size_t size) {
    // GetModuleHandleA adds no reference to the module, so there is nothing to free.
    HMODULE advapi = GetModuleHandleA("advapi32.dll");
    auto generate = reinterpret_cast<GenRandomProc>(
        reinterpret_cast<void*>(lookUp(advapi, "SystemFunction036")));
    DWORD count = static_cast<DWORD>(size);
    if (generate && generate(out, count)) return kPlatformOk;
    if (cryptRandom(advapi, out, count)) return kPlatformOk;
    DWORD e = GetLastError();
    // A failure that left no error code still has to return something other than 0, or it would
    // read as success.
    if (!e) SetLastError(e = ERROR_NOT_SUPPORTED);
    return e;
}

}  // namespace zbx
