// The entry list container, the wildcard match, aligned blocks, word fills.
#include "files/shared_helpers.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace zbx {

// calloc zeroes the count and the node pointers, so a new list is already a valid empty one.
EntryList* listCreate(ListOrderRoutine order, ListReleaseRoutine release) {
    EntryList* list = static_cast<EntryList*>(calloc(1, sizeof(EntryList)));
    if (!list) return nullptr;
    list->order = order;
    list->release = release;
    return list;
}

// Adds at the tail through `last`, without walking the list. On a null result the list is
// unchanged and the item still belongs to the caller.
ListNode* listAppend(EntryList* list, void* item) {
    if (!list) return nullptr;
    ListNode* node = static_cast<ListNode*>(calloc(1, sizeof(ListNode)));
    if (!node) return nullptr;
    node->item = item;
    if (list->last)
        list->last->next = node;
    else
        list->first = node;
    list->last = node;
    ++list->count;
    return node;
}

void listFree(EntryList* list) {
    if (!list) return;
    // `auxiliary` goes to free, so it must be null or come from the malloc family.
    free(list->auxiliary);
    for (ListNode* node = list->first; node;) {
        // The link is read first because the node is gone after free.
        ListNode* next = node->next;
        if (list->release) list->release(node->item);
        free(node);
        node = next;
    }
    free(list);
}

namespace {

// Failed (star, name position) states, so that patterns with many stars
// stay polynomial instead of trying every split again.
struct MatchMemo {
    unsigned char* bits;
    size_t nameLength;
    const char* pattern;
};

bool memoTest(MatchMemo* m, size_t p, size_t i) {
    if (!m->bits) return false;
    // One row per pattern offset, nameLength + 1 wide because i may stand on the terminator. With
    // nameLength 3, p 2 and i 1 the bit is 9: byte 1, bit 1.
    size_t bit = p * (m->nameLength + 1) + i;
    return (m->bits[bit >> 3] >> (bit & 7)) & 1;
}

void memoSet(MatchMemo* m, size_t p, size_t i) {
    if (!m->bits) return;
    size_t bit = p * (m->nameLength + 1) + i;
    m->bits[bit >> 3] = static_cast<unsigned char>(m->bits[bit >> 3] | (1u << (bit & 7)));
}

int matchFrom(const char* name, const char* nameStart, const char* pattern, MatchMemo* memo) {
    for (;;) {
        // Tested before the end of the name, so a remaining "*" also matches nothing, and "*.*"
        // matches names without a dot.
        if (strcmp(pattern, "*.*") == 0 || strcmp(pattern, "*") == 0) return 1;
        if (*pattern == 0) return *name == 0;
        if (pattern[0] == '*') {
            size_t p = static_cast<size_t>(pattern - memo->pattern);
            size_t i0 = static_cast<size_t>(name - nameStart);
            if (memoTest(memo, p, i0)) return 0;
            char c = pattern[1];
            // The star swallows characters up to one that equals c, then matching goes on behind
            // it. For "*.txt" on "a.b.txt" the first dot fails and the second succeeds. A lone "*"
            // has returned above, so pattern + 2 stays inside the string.
            for (const char* s = name; *s; ++s)
                if ((*s == c || c == '?') && matchFrom(s + 1, nameStart, pattern + 2, memo))
                    return 1;
            memoSet(memo, p, i0);
            return 0;
        }
        // Comes before the '?' test, so '?' needs a real character.
        if (*name == 0) return 0;
        if (pattern[0] != '?' && pattern[0] != *name) return 0;
        ++name;
        ++pattern;
    }
}

}  // namespace

int wildcardMatch(const char* name, const char* pattern) {
    if (!name || !pattern) return 0;
    MatchMemo memo = {nullptr, strlen(name), pattern};
    size_t stars = 0;
    for (const char* p = pattern; *p; ++p)
        if (*p == '*') ++stars;
    // A single star is tried from one position only, so the bitmap pays off from two stars on. If
    // calloc fails, matching still works, only without the memo.
    if (stars > 1) {
        size_t bits = strlen(pattern) * (memo.nameLength + 1);
        memo.bits = static_cast<unsigned char*>(calloc(bits / 8 + 1, 1));
    }
    int result = matchFrom(name, name, pattern, &memo);
    free(memo.bits);
    return result;
}

namespace {
// The block starts at (allocation + kAlignSlack) rounded down to 16, which
// leaves room for the allocation address just before it (20 on 32-bit).
constexpr size_t kAlignSlack = 16 + sizeof(void*);
}  // namespace

void* alignedAlloc(size_t size) {
    // Keeps the sum below from wrapping round to a tiny allocation.
    if (size > SIZE_MAX - kAlignSlack) return nullptr;
    char* allocation = static_cast<char*>(malloc(size + kAlignSlack));
    if (!allocation) return nullptr;
    // With 8-byte pointers an allocation at 0x1008 gives block 0x1020 and keeps its address at
    // 0x1018.
    uintptr_t block = (reinterpret_cast<uintptr_t>(allocation) + kAlignSlack) & ~uintptr_t{15};
    void* before = reinterpret_cast<void*>(block - sizeof(void*));
    memcpy(before, &allocation, sizeof(allocation));
    return reinterpret_cast<void*>(block);
}

void alignedFree(void* block) {
    if (!block) return;
    uintptr_t address = reinterpret_cast<uintptr_t>(block) & ~uintptr_t{sizeof(void*) - 1};
    void* allocation;
    memcpy(&allocation, reinterpret_cast<void*>(address - sizeof(void*)), sizeof(allocation));
    free(allocation);
}

// memcpy lets the destination have any alignment.
uint32_t fillWords(void* destination, uint32_t value, size_t wordCount) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    for (size_t i = 0; i < wordCount; ++i) memcpy(d + i * 4, &value, 4);
    return value;
}

uint32_t zeroWords(void* destination, size_t byteCount) {
    // Rounds down to whole words: 10 bytes clear 8, and the last 2 stay as they were.
    memset(destination, 0, byteCount & ~size_t{3});
    return 0;
}

char* upperCase(char* buffer) {
    return platformCharUpper(buffer);
}

int compareNoCase(const char* a, const char* b) {
    return platformCompareNoCase(a, b);
}

}  // namespace zbx
