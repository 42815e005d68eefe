#pragma once
// The environmental extension the card's OpenAL device offers ("ORB5.0"): a property set's value by set,
// id and source (0: the context and the effect slots), as the driver's version-5 sets hold it.
#include "platform/base/guid.h"

namespace openal_card {

inline constexpr char kOrbExtension[] = "ORB5.0";
inline constexpr char kOrbSetName[] = "ORBSet";
inline constexpr char kOrbGetName[] = "ORBGet";
// AL_NO_ERROR (0), or AL_INVALID_NAME / AL_INVALID_OPERATION (0xA001 / 0xA004).
using OrbFunction = int (*)(const GUID* set, unsigned id, unsigned source, void* value, unsigned size);

}  // namespace openal_card
