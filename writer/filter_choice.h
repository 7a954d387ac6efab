// The output filter of a method 6 or 7 entry: the one asked for, or by
// content for kAuto (x86 for executables, image for 24-bit bitmaps, delta for
// PCM audio). Methods 1 to 4 choose their own: audio goes into their
// multimedia blocks instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "writer/encoder.h"
#include "writer/filter_encoders.h"
#include "writer/image_trial.h"

namespace zbx {

// False when the entry gets no filter. A bitmap found by kAuto gets the image
// filter only when `trial` packs a sample of it smaller that way.
// Content is told from the entry's first kContentPrefix bytes.
bool chooseOutputFilter(EntrySource& source, const std::string& name, FilterChoice choice,
                        FilterSettings& filterSettings, const ImageTrialPacker& trial);

}  // namespace zbx
