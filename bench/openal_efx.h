/*
 * Looks up OpenAL Soft's extension functions at run time and ties a loopback device, its context
 * and those pointers to the lifetime of one object. EfxLoopback opens the device, creates the
 * context, makes it current and only then has Efx fill its pointers. A caller checks Ready()
 * before it uses Entries or Render. The current context is shared by the whole process, so
 * destroying one EfxLoopback also leaves another without its current context.
 */
#pragma once
// OpenAL Soft's loopback device, and the EFX entry points of OpenAL Soft that the benchmarks beside the effect
// slots use, looked up on the current context.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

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

    // Needs a current context. Every pointer is looked up before the test, so one missing function
    // makes the result false without stopping the other lookups.
    bool Load()
    {
        GenFilters = reinterpret_cast<LPALGENFILTERS>(alGetProcAddress("alGenFilters"));
        DeleteFilters = reinterpret_cast<LPALDELETEFILTERS>(alGetProcAddress("alDeleteFilters"));
        Filteri = reinterpret_cast<LPALFILTERI>(alGetProcAddress("alFilteri"));
        Filterf = reinterpret_cast<LPALFILTERF>(alGetProcAddress("alFilterf"));
        GenEffects = reinterpret_cast<LPALGENEFFECTS>(alGetProcAddress("alGenEffects"));
        DeleteEffects = reinterpret_cast<LPALDELETEEFFECTS>(alGetProcAddress("alDeleteEffects"));
        Effecti = reinterpret_cast<LPALEFFECTI>(alGetProcAddress("alEffecti"));
        Effectf = reinterpret_cast<LPALEFFECTF>(alGetProcAddress("alEffectf"));
        GenSlots = reinterpret_cast<LPALGENAUXILIARYEFFECTSLOTS>(alGetProcAddress("alGenAuxiliaryEffectSlots"));
        DeleteSlots = reinterpret_cast<LPALDELETEAUXILIARYEFFECTSLOTS>(alGetProcAddress("alDeleteAuxiliaryEffectSlots"));
        Sloti = reinterpret_cast<LPALAUXILIARYEFFECTSLOTI>(alGetProcAddress("alAuxiliaryEffectSloti"));
        return GenEffects && DeleteEffects && Effecti && Effectf && GenSlots && DeleteSlots && Sloti && GenFilters &&
               DeleteFilters && Filteri && Filterf;
    }
};

// A loopback device with a current context of `attributes` and the EFX entry points, closed on destruction.
// Ready() is false, with nothing left open, when the library cannot give one.
class EfxLoopback {
public:
    explicit EfxLoopback(const ALCint* attributes)
    {
        // A null device is passed because these functions are needed before a device exists.
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        m_Render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        m_Device = open != nullptr && m_Render != nullptr ? open(nullptr) : nullptr;
        m_Context = m_Device != nullptr ? alcCreateContext(m_Device, attributes) : nullptr;
        // The order matters: Load runs only once the context is current, and is skipped when an
        // earlier step fails.
        m_Ready = m_Context != nullptr && alcMakeContextCurrent(m_Context) && Entries.Load();
    }
    ~EfxLoopback()
    {
        // The context is released as current before it is destroyed, and the device closes last
        // because it cannot close while it still has a context.
        alcMakeContextCurrent(nullptr);
        if (m_Context != nullptr) alcDestroyContext(m_Context);
        if (m_Device != nullptr) alcCloseDevice(m_Device);
    }
    // A copy would close the same device and context twice.
    EfxLoopback(const EfxLoopback&) = delete;
    EfxLoopback& operator=(const EfxLoopback&) = delete;

    bool Ready() const { return m_Ready; }
    // The attributes must have asked for float samples, and output must hold frames times their
    // channel count.
    void Render(float* output, ALCsizei frames) { m_Render(m_Device, output, frames); }

    // Zeroed, so the pointers are null when Load never runs.
    Efx Entries{};

private:
    LPALCRENDERSAMPLESSOFT m_Render = nullptr;
    ALCdevice* m_Device = nullptr;
    ALCcontext* m_Context = nullptr;
    bool m_Ready = false;
};
