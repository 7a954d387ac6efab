// The insert rules of the platform's message formatter (FormatMessageA from a
// string with an argument array) for platforms that lack it: %1 to %99 take
// the arguments in order (a "!fmt!" after the number is accepted and the
// argument is printed as given), %% is a percent sign, %n a line break.
#pragma once

#include <cstddef>

namespace zbx {

void formatMessageInserts(const char* pattern, const char* const* arguments, int count, char* out,
                          size_t size);

}  // namespace zbx
