// The operating system's secure random source (getrandom or /dev/urandom;
// BCryptGenRandom or RtlGenRandom on Windows). Never a seeded generator.
#pragma once

#include <cstddef>
#include <string>

namespace zbx {

bool secureRandom(void* buffer, size_t size, std::string& error);

}  // namespace zbx
