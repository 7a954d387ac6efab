// Bounded strings, the entry list container, wildcard match, aligned blocks.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace zbx {

// StringCch* semantics: sizes include the terminator; always terminated; size 0 writes nothing.
void strCopy(char* dest, size_t size, const char* src);
void strCopyN(char* dest, size_t size, const char* src, size_t n);
void strAppend(char* dest, size_t size, const char* src);
// strPrint formats itself (GNU printf conversions), whatever the C runtime is.
#if defined(__MINGW32__)
#define ZBX_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define ZBX_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#endif
void strPrint(char* dest, size_t size, const char* format, ...) ZBX_PRINTF_FORMAT(3, 4);
void strPrintV(char* dest, size_t size, const char* format, va_list args);

struct ListNode {
    ListNode* next;
    void* item;
};
using ListOrderRoutine = int (*)(const void*, const void*);
using ListReleaseRoutine = void (*)(void* item);
struct EntryList {
    uint32_t count;
    ListNode* first;
    ListNode* last;
    void* auxiliary;
    ListOrderRoutine order;
    ListReleaseRoutine release;
};
EntryList* listCreate(ListOrderRoutine order, ListReleaseRoutine release);
ListNode* listAppend(EntryList* list, void* item);
void listFree(EntryList* list);

int wildcardMatch(const char* name, const char* pattern);

void* alignedAlloc(size_t size);
void alignedFree(void* block);
uint32_t fillWords(void* destination, uint32_t value, size_t wordCount);
uint32_t zeroWords(void* destination, size_t byteCount);

char* upperCase(char* buffer);                    // CharUpperA rules of the ANSI code page
int compareNoCase(const char* a, const char* b);  // lstrcmpiA ordering, 0 when equal

}  // namespace zbx
