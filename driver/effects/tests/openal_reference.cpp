/*
 * Renders a mono signal through one EFX effect on an OpenAL Soft loopback device and returns the
 * stereo result as samples. RenderEffect runs a fixed order: open the device and context, build
 * the effect and its slot, play the source into the slot, then pull frames block by block. A step
 * that fails writes its reason and ends the sequence, and the Loopback destructor releases
 * whatever had been created. The context is made current for the whole process, so two renderings
 * must not overlap.
 */
#include "openal_reference.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <cstdlib>

namespace openal_reference {

namespace {

// Frames per render call. The context's refresh rate is derived from it, so at 48000 Hz the
// library is asked for 48000 / 128 = 375 updates a second, one per block.
constexpr ALCsizei Update = 128;

template <typename T>
bool Load(T& function, const char* name)
{
    // The lookup gives null for a name the library does not know, which the caller sees as false.
    function = reinterpret_cast<T>(alGetProcAddress(name));
    return function != nullptr;
}

struct Efx {
    LPALGENEFFECTS GenEffects;
    LPALDELETEEFFECTS DeleteEffects;
    LPALEFFECTI Effecti;
    LPALEFFECTF Effectf;
    LPALGENAUXILIARYEFFECTSLOTS GenSlots;
    LPALDELETEAUXILIARYEFFECTSLOTS DeleteSlots;
    LPALAUXILIARYEFFECTSLOTI Sloti;
    LPALGENFILTERS GenFilters;
    LPALDELETEFILTERS DeleteFilters;
    LPALFILTERI Filteri;
    LPALFILTERF Filterf;

    bool Load()
    {
        // The member Load hides the free function of that name, so the calls are qualified. The
        // chain stops at the first entry point not found.
        return openal_reference::Load(GenEffects, "alGenEffects") &&
               openal_reference::Load(DeleteEffects, "alDeleteEffects") &&
               openal_reference::Load(Effecti, "alEffecti") && openal_reference::Load(Effectf, "alEffectf") &&
               openal_reference::Load(GenSlots, "alGenAuxiliaryEffectSlots") &&
               openal_reference::Load(DeleteSlots, "alDeleteAuxiliaryEffectSlots") &&
               openal_reference::Load(Sloti, "alAuxiliaryEffectSloti") &&
               openal_reference::Load(GenFilters, "alGenFilters") &&
               openal_reference::Load(DeleteFilters, "alDeleteFilters") &&
               openal_reference::Load(Filteri, "alFilteri") && openal_reference::Load(Filterf, "alFilterf");
    }
};

// The device, its context and the objects of one rendering, released in reverse.
class Loopback {
public:
    ~Loopback()
    {
        // Without a context there is nothing left to release, because Open has already closed the
        // device in that case.
        if (m_Context == nullptr) return;
        // The source goes first, since it refers to the buffer, the slot and the filter, and a
        // buffer still attached to a source cannot be deleted. An id of 0 means the object was
        // never made, which also keeps the EFX pointers from being called when they failed to
        // load.
        if (m_Source != 0) {
            alSourceStop(m_Source);
            alDeleteSources(1, &m_Source);
        }
        if (m_Buffer != 0) alDeleteBuffers(1, &m_Buffer);
        if (m_Slot != 0) m_Efx.DeleteSlots(1, &m_Slot);
        if (m_Effect != 0) m_Efx.DeleteEffects(1, &m_Effect);
        if (m_Filter != 0) m_Efx.DeleteFilters(1, &m_Filter);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_Context);
        alcCloseDevice(m_Device);
    }

    bool Open(int rate, std::string& error)
    {
        // A loopback device needs no output backend; without this the library starts a sound server's
        // client threads, which the thread checker sees racing inside that uninstrumented library.
        setenv("ALSOFT_DRIVERS", "null", 1);
        // Queried with a null device, because this function is needed to open one.
        auto openLoopback =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        m_RenderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        m_Device = openLoopback != nullptr && m_RenderSamples != nullptr ? openLoopback(nullptr) : nullptr;
        if (m_Device == nullptr) {
            error = "no loopback device";
            return false;
        }
        // A list of name and value pairs ended by 0. Stereo float fixes the interleaved layout
        // that Render reads, and the one auxiliary send is the one Play uses.
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY, rate, ALC_MAX_AUXILIARY_SENDS, 1, ALC_REFRESH, rate / Update, 0};
        m_Context = alcCreateContext(m_Device, attributes);
        // The order matters: the context must be current before the effect entry points are looked
        // up.
        if (m_Context == nullptr || !alcMakeContextCurrent(m_Context) || !m_Efx.Load()) {
            error = "no loopback context with effects";
            // The destructor does nothing without a context, so the device is closed here. If a
            // later step failed, the destructor closes it.
            if (m_Context == nullptr) alcCloseDevice(m_Device);
            return false;
        }
        return true;
    }

    // False when the library refuses the type (AL_INVALID_VALUE) or a parameter.
    bool MakeEffect(int type, const std::vector<EffectParam>& params, std::string& error, bool& refused)
    {
        // OpenAL keeps the first error until it is read, so an old one is cleared before the
        // checks below.
        alGetError();
        m_Efx.GenEffects(1, &m_Effect);
        m_Efx.Effecti(m_Effect, AL_EFFECT_TYPE, type);
        // Checked before any parameter is set, so that `refused` is not raised for a bad
        // parameter.
        if (alGetError() != AL_NO_ERROR) {
            refused = true;
            error = "the effect type is refused";
            return false;
        }
        for (const EffectParam& p : params) {
            if (p.IsFloat) {
                m_Efx.Effectf(m_Effect, p.Param, p.Float);
            } else {
                m_Efx.Effecti(m_Effect, p.Param, p.Int);
            }
        }
        m_Efx.GenSlots(1, &m_Slot);
        // The slot takes a copy of the effect's settings when it is attached, so this comes after
        // the parameters. The check that follows covers the parameters, the slot and the
        // attachment together.
        m_Efx.Sloti(m_Slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(m_Effect));
        if (alGetError() != AL_NO_ERROR) {
            error = "a parameter or the slot was refused";
            return false;
        }
        return true;
    }

    // The signal once, centred, its direct path muted, its first send into the slot.
    bool Play(const std::vector<float>& signal, int rate, std::string& error)
    {
        alGenBuffers(1, &m_Buffer);
        alBufferData(m_Buffer, AL_FORMAT_MONO_FLOAT32, signal.data(), static_cast<ALsizei>(signal.size() * sizeof(float)),
                     rate);
        m_Efx.GenFilters(1, &m_Filter);
        m_Efx.Filteri(m_Filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        // A gain of 0 silences whatever the filter is applied to, here the direct path. It is set
        // before the filter is attached because the source copies the filter's settings at that
        // moment.
        m_Efx.Filterf(m_Filter, AL_LOWPASS_GAIN, 0.0f);
        alGenSources(1, &m_Source);
        alSourcei(m_Source, AL_BUFFER, static_cast<ALint>(m_Buffer));
        // Relative to the listener and left at the default position, the source sits at the
        // listener itself, so distance does not change its level.
        alSourcei(m_Source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcei(m_Source, AL_DIRECT_FILTER, static_cast<ALint>(m_Filter));
        alSource3i(m_Source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(m_Slot), 0, AL_FILTER_NULL);
        alSourcePlay(m_Source);
        if (alGetError() != AL_NO_ERROR) {
            error = "the source could not play";
            return false;
        }
        return true;
    }

    void Render(Rendering& out, size_t frames)
    {
        std::vector<float> block(2 * Update);
        // The device is asked for whole blocks, and the last one is trimmed: 4800 frames take 38
        // calls, the last keeping 64 frames.
        for (size_t done = 0; done < frames; done += Update) {
            m_RenderSamples(m_Device, block.data(), Update);
            const size_t n = std::min<size_t>(Update, frames - done);
            for (size_t i = 0; i < n; ++i) {
                out.Left.push_back(block[2 * i]);
                out.Right.push_back(block[2 * i + 1]);
            }
        }
    }

private:
    ALCdevice* m_Device = nullptr;
    ALCcontext* m_Context = nullptr;
    LPALCRENDERSAMPLESSOFT m_RenderSamples = nullptr;
    Efx m_Efx{};
    // 0 marks an object that has not been created.
    ALuint m_Effect = 0, m_Slot = 0, m_Filter = 0, m_Buffer = 0, m_Source = 0;
};

}  // namespace

Rendering RenderEffect(int effectType, const std::vector<EffectParam>& params, const std::vector<float>& signal,
                       int rate, size_t frames)
{
    Rendering out;
    Loopback loopback;
    // The steps run left to right and stop at the first failure, leaving Left and Right empty and
    // Rendered false.
    if (!loopback.Open(rate, out.Error) || !loopback.MakeEffect(effectType, params, out.Error, out.TypeRefused) ||
        !loopback.Play(signal, rate, out.Error)) {
        return out;
    }
    loopback.Render(out, frames);
    out.Rendered = true;
    return out;
}

}  // namespace openal_reference
