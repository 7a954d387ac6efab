#include "decoders/audio_model_division.h"

namespace zbx {

#if defined(__SIZEOF_INT128__)
extern constexpr AudioModelReciprocals kAudioModelReciprocals{};
#endif

}  // namespace zbx
