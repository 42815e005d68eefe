#pragma once
// The outside reference of the slot effects: OpenAL Soft's EFX effect of the same type and parameters, on a
// loopback device (float, stereo), fed a mono signal through an auxiliary slot with the source's direct path
// muted, so what it renders is the effect's output alone.
#include <string>
#include <vector>

namespace openal_reference {

struct EffectParam {
    int Param;       // the EFX parameter
    bool IsFloat;
    float Float = 0.0f;
    int Int = 0;
};

inline EffectParam Float(int param, float value) { return {param, true, value, 0}; }
inline EffectParam Int(int param, int value) { return {param, false, 0.0f, value}; }

struct Rendering {
    bool Rendered = false;
    bool TypeRefused = false;  // the library has no effect of this type
    std::string Error;         // why nothing was rendered
    std::vector<float> Left;
    std::vector<float> Right;
};

// `signal` played once at `rate` through an effect of EFX type `effectType` set to `params`; `frames`
// frames rendered in 128-frame updates.
Rendering RenderEffect(int effectType, const std::vector<EffectParam>& params, const std::vector<float>& signal,
                       int rate, size_t frames);

}  // namespace openal_reference
