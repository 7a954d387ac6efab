// Hostile cases about names that would be lost: paths too long for the
// extractor (cut, two entries would become one file) and names that Windows
// cannot hold (extracted on Linux, refused per entry by the Win32 stub).
#pragma once

#include <vector>

#include "tests/hostile/hostile_cases.h"

namespace zbx::hostile {

std::vector<Case> nameLossCases();

}  // namespace zbx::hostile
