// The insert rules of the platform's message formatter (FormatMessageA from a
// string with an argument array) for platforms that lack it: %1 to %99 take
// the arguments in order (a "!fmt!" after the number is accepted and the
// argument is printed as given), %% is a percent sign, %n a line break, %t a
// tab, %r a carriage return, %0 ends the text, and any other character after
// a percent sign stands for itself. An insert without an argument stays empty.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zbx {

void formatMessageInserts(const char* pattern, const char* const* arguments, int count, char* out,
                          size_t size);

// The patterns come from the payload, and the platform's formatter reads its
// argument array by whatever the pattern says. kinds names the arguments in
// order: 's' a string, 'd' a 32-bit number. Returns 1 when every insert names
// an argument that exists and its "!fmt!" (if any) is a plain conversion for
// that kind (flags, at most three digits of width and of precision, an
// optional l or h); 0 otherwise (then the portable rules above are used).
int messageInsertsAreSafe(const char* pattern, const char* kinds);

// The size in the overwrite question's size and date line: below 1,024 bytes
// text 20 with the bytes, else text 21 with whole KB; the number is shown as
// a signed 32-bit decimal.
struct SizeLine {
    int textNumber;
    int32_t shown;
};
SizeLine sizeLineFor(uint64_t bytes);

}  // namespace zbx
