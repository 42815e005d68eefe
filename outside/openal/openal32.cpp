// "openal32.dll": the OpenAL entry points the system's programs bind by name, over the machine's OpenAL
// library (loaded at run time, called, never copied). The device list starts with the card's device,
// named as its winmm device; that name (or the card's plain name) opens a loopback device of the library
// whose mix the card plays (card_device.h), and a context on it offers the environmental extension. Every
// other name is the library's own device.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <dlfcn.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "outside/openal/card_device.h"
#include "outside/openal/orb_extension.h"

namespace {

using openal_card::CardDevice;

// Pointers into the machine's library. The flag complete tells whether the whole list below was
// found; the two loopback entries after it may stay null without clearing the flag, and then only
// the card's device cannot be opened.
struct RealLibrary {
#define SPX_AL_ENTRY(name, type) type name = nullptr;
// The list is expanded twice under two meanings of SPX_AL_ENTRY: here each entry becomes a null
// member, in Real() a lookup of that member. An entry added to it is thus both declared and
// resolved, and if the library lacks it, the whole library counts as missing.
#define SPX_AL_ENTRIES                                                                                            \
    SPX_AL_ENTRY(alcGetError, LPALCGETERROR)                                                                       \
    SPX_AL_ENTRY(alcOpenDevice, LPALCOPENDEVICE)                                                                   \
    SPX_AL_ENTRY(alcCloseDevice, LPALCCLOSEDEVICE)                                                                 \
    SPX_AL_ENTRY(alcCreateContext, LPALCCREATECONTEXT)                                                             \
    SPX_AL_ENTRY(alcMakeContextCurrent, LPALCMAKECONTEXTCURRENT)                                                   \
    SPX_AL_ENTRY(alcGetCurrentContext, LPALCGETCURRENTCONTEXT)                                                     \
    SPX_AL_ENTRY(alcDestroyContext, LPALCDESTROYCONTEXT)                                                           \
    SPX_AL_ENTRY(alcIsExtensionPresent, LPALCISEXTENSIONPRESENT)                                                   \
    SPX_AL_ENTRY(alcGetString, LPALCGETSTRING)                                                                     \
    SPX_AL_ENTRY(alcGetProcAddress, LPALCGETPROCADDRESS)                                                           \
    SPX_AL_ENTRY(alGetError, LPALGETERROR)                                                                         \
    SPX_AL_ENTRY(alGenBuffers, LPALGENBUFFERS)                                                                     \
    SPX_AL_ENTRY(alBufferData, LPALBUFFERDATA)                                                                     \
    SPX_AL_ENTRY(alDeleteBuffers, LPALDELETEBUFFERS)                                                               \
    SPX_AL_ENTRY(alGenSources, LPALGENSOURCES)                                                                     \
    SPX_AL_ENTRY(alDeleteSources, LPALDELETESOURCES)                                                               \
    SPX_AL_ENTRY(alSourcef, LPALSOURCEF)                                                                           \
    SPX_AL_ENTRY(alSource3f, LPALSOURCE3F)                                                                         \
    SPX_AL_ENTRY(alSourcefv, LPALSOURCEFV)                                                                         \
    SPX_AL_ENTRY(alSourcei, LPALSOURCEI)                                                                           \
    SPX_AL_ENTRY(alListenerfv, LPALLISTENERFV)                                                                     \
    SPX_AL_ENTRY(alSourcePlay, LPALSOURCEPLAY)                                                                     \
    SPX_AL_ENTRY(alSourceStop, LPALSOURCESTOP)                                                                     \
    SPX_AL_ENTRY(alGetProcAddress, LPALGETPROCADDRESS)                                                             \
    SPX_AL_ENTRY(alIsExtensionPresent, LPALISEXTENSIONPRESENT)                                                     \
    SPX_AL_ENTRY(alGetString, LPALGETSTRING)
    SPX_AL_ENTRIES
#undef SPX_AL_ENTRY
    LPALCLOOPBACKOPENDEVICESOFT alcLoopbackOpenDeviceSOFT = nullptr;
    LPALCRENDERSAMPLESSOFT alcRenderSamplesSOFT = nullptr;
    bool complete = false;
};

// The machine's library, loaded once and kept for the process (it keeps threads and state of its own).
const RealLibrary& Real()
{
    // A function's static is initialised once even when several threads call first, so callers
    // need no lock to read the pointers.
    static const RealLibrary real = [] {
        RealLibrary r;
        // RTLD_LOCAL keeps the library's symbols, which have the same names as the entry points
        // exported below, out of the lookups of other modules. They are reached through this
        // handle instead.
        void* library = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
        // The record goes back with complete false, which the exported functions test before they
        // follow a pointer.
        if (!library) return r;
        bool all = true;
// The lookup stands left of the && so that it runs for each entry even after an earlier one was
// missing. The member's name is also the symbol's name, so the two must stay equal.
#define SPX_AL_ENTRY(name, type) all = (r.name = reinterpret_cast<type>(dlsym(library, #name))) != nullptr && all;
        SPX_AL_ENTRIES
#undef SPX_AL_ENTRY
        if (all) {
            // Extension functions are asked for through alcGetProcAddress, which is itself an
            // entry of the list; hence the test of all before it is called.
            r.alcLoopbackOpenDeviceSOFT =
                reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(r.alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
            r.alcRenderSamplesSOFT = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(r.alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        }
        r.complete = all;
        return r;
    }();
    return real;
}

// What a context on the card needs for property calls. The card is borrowed from g_cards; it
// cannot go while the context is recorded, because alcCloseDevice refuses to close a device that
// still has one.
struct CardContext {
    CardDevice* card;
    LONGLONG listener;
};

// The card's devices by their loopback device, and the contexts on them.
std::mutex g_lock;
// These two maps and the list string are guarded by g_lock.
std::map<ALCdevice*, std::unique_ptr<CardDevice>> g_cards;
std::map<ALCcontext*, CardContext> g_cardContexts;
std::string g_deviceList;  // the last list handed out; stays until the next is asked for

// The caller holds g_lock. Null means that the device is one of the library's own.
CardDevice* CardOf(ALCdevice* device)
{
    const auto found = g_cards.find(device);
    return found == g_cards.end() ? nullptr : found->second.get();
}

// The current context when it is one of the card's.
const CardContext* CurrentCardContext()
{
    // The caller holds g_lock for as long as it uses the result, which points into the map. With
    // no current context the lookup is for null, which is never a key, so the answer is null too.
    if (!Real().complete) return nullptr;
    const auto found = g_cardContexts.find(Real().alcGetCurrentContext());
    return found == g_cardContexts.end() ? nullptr : &found->second;
}

// Common path of OrbSet and OrbGet: finds the current context's card, sends the property under
// that context's listener and turns the driver's status into an AL error code. The code is
// returned directly and not left for alGetError.
int OrbCall(const GUID* set, unsigned id, unsigned source, void* value, unsigned size, bool setting)
{
    // Held across the driver call as well: alcDestroyContext has to take this lock to remove the
    // context, so the listener is not freed in the middle of a property call.
    std::lock_guard hold(g_lock);
    const CardContext* context = CurrentCardContext();
    if (!context || !set) return AL_INVALID_OPERATION;
    // The card mixes the sources itself: only the context's and the slots' sets reach the driver.
    if (source != 0) return AL_INVALID_NAME;
    // The driver's byte count is received because Property writes it, but it is not passed on to
    // the caller.
    ULONG returned = 0;
    const NTSTATUS status = context->card->Property(context->listener, *set, id, setting, value, size, &returned);
    return NT_SUCCESS(status) ? AL_NO_ERROR : AL_INVALID_OPERATION;
}

int OrbSet(const GUID* set, unsigned id, unsigned source, void* value, unsigned size)
{
    return OrbCall(set, id, source, value, size, true);
}

int OrbGet(const GUID* set, unsigned id, unsigned source, void* value, unsigned size)
{
    return OrbCall(set, id, source, value, size, false);
}

}  // namespace

extern "C" {

ALCenum alcGetError(ALCdevice* device) { return Real().complete ? Real().alcGetError(device) : ALC_INVALID_DEVICE; }

// A null name is not a card name, so it opens the library's default device. For the card, the
// driver is opened first and the loopback device second; if the second fails, leaving the function
// closes the driver again through the unique_ptr.
ALCdevice* alcOpenDevice(const ALCchar* name)
{
    const RealLibrary& real = Real();
    if (!real.complete) return nullptr;
    if (!openal_card::IsCardDeviceName(name)) return real.alcOpenDevice(name);
    if (!real.alcLoopbackOpenDeviceSOFT || !real.alcRenderSamplesSOFT) return nullptr;
    std::unique_ptr<CardDevice> card = CardDevice::Open();
    if (!card) return nullptr;
    ALCdevice* device = real.alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) return nullptr;
    std::lock_guard hold(g_lock);
    // From here on, the loopback device stands for the card in the other calls, and g_cards owns
    // the card.
    g_cards.emplace(device, std::move(card));
    return device;
}

ALCboolean alcCloseDevice(ALCdevice* device)
{
    if (!Real().complete) return ALC_FALSE;
    // The card is moved out of the map under the lock but destroyed after it. Its destructor waits
    // for the writer thread, and other calls should not be held up by that.
    std::unique_ptr<CardDevice> card;
    {
        std::lock_guard hold(g_lock);
        const auto found = g_cards.find(device);
        if (found != g_cards.end()) {
            // A device with a context left is not closed (the library refuses it too).
            for (const auto& [context, cardContext] : g_cardContexts)
                if (cardContext.card == found->second.get()) return ALC_FALSE;
            card = std::move(found->second);
            g_cards.erase(found);
        }
    }
    card.reset();  // its stream ends before the library's device goes
    return Real().alcCloseDevice(device);
}

ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attributes)
{
    const RealLibrary& real = Real();
    if (!real.complete) return nullptr;
    CardDevice* card = nullptr;
    {
        std::lock_guard hold(g_lock);
        card = CardOf(device);
    }
    // A device of the library's own gets its context with the caller's attributes unchanged.
    if (!card) return real.alcCreateContext(device, attributes);
    // The card's mix: stereo 16-bit at the card's rate.
    const ALCint mix[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                          ALC_FREQUENCY, static_cast<ALCint>(openal_card::kMixRate), 0};
    // The caller's attributes are not used for the card: the format has to agree with the blocks
    // the writer hands over. A block is 48000 / 25 = 1920 frames of 2 channels at 2 bytes, 7680
    // bytes, and the library fills it in this format.
    ALCcontext* context = real.alcCreateContext(device, mix);
    if (!context) return nullptr;
    const LPALCRENDERSAMPLESSOFT render = real.alcRenderSamplesSOFT;
    // The writer thread calls this for each block. It uses the library's device, so the stream has
    // to end before that device is closed. For a second context on the same card, StartStream
    // returns true and leaves the running stream as it is.
    if (!card->StartStream([render, device](void* out, ULONG frames) { render(device, out, static_cast<ALCsizei>(frames)); })) {
        real.alcDestroyContext(context);
        return nullptr;
    }
    // A driver that refuses gives listener 0; the context is still created and goes on playing.
    const LONGLONG listener = card->AllocateListener();
    std::lock_guard hold(g_lock);
    g_cardContexts[context] = {card, listener};
    return context;
}

ALCboolean alcMakeContextCurrent(ALCcontext* context) { return Real().complete ? Real().alcMakeContextCurrent(context) : ALC_FALSE; }

// Takes a card's context out of the map first, so that no new property call can find it, then
// frees its listener, then stops the stream if no other context uses the card. The library
// destroys the context last.
void alcDestroyContext(ALCcontext* context)
{
    if (!Real().complete) return;
    CardContext cardContext{};
    bool last = false;
    {
        std::lock_guard hold(g_lock);
        const auto found = g_cardContexts.find(context);
        if (found != g_cardContexts.end()) {
            cardContext = found->second;
            g_cardContexts.erase(found);
            // Assumed true until another context of the same card turns up. With two contexts on
            // one card, the first destroy leaves the stream running and the second stops it.
            last = true;
            for (const auto& [other, otherContext] : g_cardContexts)
                if (otherContext.card == cardContext.card) last = false;
        }
    }
    // Done without g_lock, since StopStream waits for the writer thread to finish. The card is
    // null for a context of the library's own, which skips to the last line.
    if (cardContext.card) {
        cardContext.card->FreeListener(cardContext.listener);
        if (last) cardContext.card->StopStream();
    }
    Real().alcDestroyContext(context);
}

ALCboolean alcIsExtensionPresent(ALCdevice* device, const ALCchar* name)
{
    return Real().complete ? Real().alcIsExtensionPresent(device, name) : ALC_FALSE;
}

const ALCchar* alcGetString(ALCdevice* device, ALCenum param)
{
    const RealLibrary& real = Real();
    if (!real.complete) return nullptr;
    std::lock_guard hold(g_lock);
    // An opened card answers with the card's name instead of the name the library has for its
    // loopback device.
    if (device && CardOf(device) && param == ALC_DEVICE_SPECIFIER) return openal_card::CardDeviceName();
    // Only the device list (null device, ALC_DEVICE_SPECIFIER) is built here; the other queries go
    // to the library.
    if (device || param != ALC_DEVICE_SPECIFIER) return real.alcGetString(device, param);
    // The list: the card's device first, then the library's, each ended by a zero, the list by another.
    g_deviceList.assign(openal_card::CardDeviceName());
    g_deviceList.push_back('\0');
    // Walks the library's own list by stepping over each name and its zero until an empty name
    // ends it. Card "A" and library names "B" and "C" give A 0 B 0 C 0 0. Without a list from the
    // library it is A 0 0.
    if (const ALCchar* own = real.alcGetString(nullptr, ALC_DEVICE_SPECIFIER)) {
        for (const ALCchar* name = own; *name; name += std::strlen(name) + 1) {
            g_deviceList.append(name);
            g_deviceList.push_back('\0');
        }
    }
    g_deviceList.push_back('\0');
    // The pointer is into g_deviceList, so the next request for the list makes it invalid.
    return g_deviceList.data();
}

// With no library there is no error state to read, so an error is always reported. The calls below
// without a result do nothing in that case.
ALenum alGetError() { return Real().complete ? Real().alGetError() : AL_INVALID_OPERATION; }
void alGenBuffers(ALsizei n, ALuint* buffers) { if (Real().complete) Real().alGenBuffers(n, buffers); }
void alBufferData(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size, ALsizei rate)
{
    if (Real().complete) Real().alBufferData(buffer, format, data, size, rate);
}
void alDeleteBuffers(ALsizei n, const ALuint* buffers) { if (Real().complete) Real().alDeleteBuffers(n, buffers); }
void alGenSources(ALsizei n, ALuint* sources) { if (Real().complete) Real().alGenSources(n, sources); }
void alDeleteSources(ALsizei n, const ALuint* sources) { if (Real().complete) Real().alDeleteSources(n, sources); }
void alSourcef(ALuint source, ALenum param, ALfloat value) { if (Real().complete) Real().alSourcef(source, param, value); }
void alSource3f(ALuint source, ALenum param, ALfloat x, ALfloat y, ALfloat z)
{
    if (Real().complete) Real().alSource3f(source, param, x, y, z);
}
void alSourcefv(ALuint source, ALenum param, const ALfloat* values) { if (Real().complete) Real().alSourcefv(source, param, values); }
void alSourcei(ALuint source, ALenum param, ALint value) { if (Real().complete) Real().alSourcei(source, param, value); }
void alListenerfv(ALenum param, const ALfloat* values) { if (Real().complete) Real().alListenerfv(param, values); }
void alSourcePlay(ALuint source) { if (Real().complete) Real().alSourcePlay(source); }
void alSourceStop(ALuint source) { if (Real().complete) Real().alSourceStop(source); }

ALboolean alIsExtensionPresent(const ALchar* name)
{
    // Answered here without asking the library, and only while a context of the card is current;
    // the same library reports the extension as absent on its other devices.
    if (name && std::strcmp(name, openal_card::kOrbExtension) == 0) {
        std::lock_guard hold(g_lock);
        return CurrentCardContext() ? AL_TRUE : AL_FALSE;
    }
    return Real().complete ? Real().alIsExtensionPresent(name) : AL_FALSE;
}

void* alGetProcAddress(const ALchar* name)
{
    if (name && (std::strcmp(name, openal_card::kOrbSetName) == 0 || std::strcmp(name, openal_card::kOrbGetName) == 0)) {
        std::lock_guard hold(g_lock);
        if (!CurrentCardContext()) return nullptr;
        // The pointers are not tied to a context. OrbCall looks up the current one on each call,
        // so a pointer fetched under the card's context answers AL_INVALID_OPERATION once another
        // device's context is current.
        return reinterpret_cast<void*>(std::strcmp(name, openal_card::kOrbSetName) == 0 ? &OrbSet : &OrbGet);
    }
    return Real().complete ? Real().alGetProcAddress(name) : nullptr;
}

const ALchar* alGetString(ALenum param) { return Real().complete ? Real().alGetString(param) : nullptr; }

}  // extern "C"

