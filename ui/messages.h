// Filling message texts. The texts come from the payload, so their
// placeholders are interpreted here instead of by printf: only %s, %u, %d,
// %i, %x, %X, %c (with l, width, '-', '0' and for %s a precision) and %%
// are understood; anything else is copied as it stands, and a placeholder
// without an argument stays empty. No text can read or write beyond its
// arguments.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zbx {

struct TextArg {
    const char* text;  // used when not null
    uint32_t number;
};
inline TextArg textArg(const char* s) {
    return TextArg{s ? s : "", 0};
}
inline TextArg numberArg(uint32_t n) {
    return TextArg{nullptr, n};
}

void formatText(char* out, size_t size, const char* format, const TextArg* args, int count);

}  // namespace zbx
