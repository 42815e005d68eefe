// The system's DirectSound objects (CLSID_DirectSound8), as far as a client of the card's property sets
// reaches them: an object initialised on the card holds a listener of the effects driver's 3D node, and
// its 3D buffers' IKsPropertySet asks the driver's sets under that listener, as the card's OpenAL device
// does under a context's.
#include <atomic>
#include <memory>

#include "outside/openal/card_device.h"
#include "platform/dsound/dsound.h"

namespace {

using openal_card::CardDevice;

// Implements an in-process COM server whose buffers carry property-set calls to the card instead
// of sound. DllGetClassObject hands out the static Factory, which creates a DirectSound. That
// object must be initialised before it makes buffers, since Initialize opens the card and
// allocates the listener. The card and listener sit in one CardListener, shared by the object and
// its buffers, so they last until the last holder goes. A 3D buffer's Get and Set end in
// CardListener::Property, which turns the driver's status into an HRESULT. This counter decides
// when DllCanUnloadNow lets the library go.
std::atomic<long> g_objects{0};  // live objects and server locks: the library stays while any is there

// The card and the object's listener on it, shared by the object and its buffers.
class CardListener {
public:
    // Returns null when the card can't be opened or gives no listener; in the second case the
    // unique_ptr closes the card on the way out. The object is made with new because the
    // constructor is private, out of reach of make_shared.
    static std::shared_ptr<CardListener> Open()
    {
        std::unique_ptr<CardDevice> card = CardDevice::Open();
        if (!card) return nullptr;
        const LONGLONG listener = card->AllocateListener();
        if (!listener) return nullptr;
        return std::shared_ptr<CardListener>(new CardListener(std::move(card), listener));
    }
    // The body runs before the members are destroyed, so the listener is freed while card_ is
    // still open.
    ~CardListener() { card_->FreeListener(listener_); }
    CardListener(const CardListener&) = delete;
    CardListener& operator=(const CardListener&) = delete;

    // `returned` may be null and is written on success only, so a caller that wants zero on
    // failure must clear it first, as SoundBuffer::Get does.
    HRESULT Property(const GUID& set, ULONG id, bool setting, void* value, ULONG size, ULONG* returned)
    {
        ULONG bytes = 0;
        if (NT_SUCCESS(card_->Property(listener_, set, id, setting, value, size, &bytes))) {
            if (returned) *returned = bytes;
            return S_OK;
        }
        // Read straight after the failed call, before anything else can replace the thread's last
        // error. HRESULT_FROM_WIN32(ERROR_SUCCESS) would be S_OK and report the failure as
        // success, so that case becomes DSERR_GENERIC.
        const DWORD error = GetLastError();
        return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : DSERR_GENERIC;
    }

private:
    CardListener(std::unique_ptr<CardDevice> card, LONGLONG listener) : card_(std::move(card)), listener_(listener) {}
    std::unique_ptr<CardDevice> card_;
    const LONGLONG listener_;
};

// A counted object of this library.
template <class Self>
class Counted {
public:
    Counted() { ++g_objects; }
    ~Counted() { --g_objects; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

protected:
    ULONG AddRefOnce() { return ++refs_; }
    // The count is kept in a local because refs_ is gone after the delete. The cast to Self is
    // needed as the destructor here is not virtual.
    ULONG ReleaseOnce()
    {
        const ULONG left = --refs_;
        if (left == 0) delete static_cast<Self*>(this);
        return left;
    }

private:
    // Starts at one: whoever creates the object owns the first reference and must release it.
    std::atomic<ULONG> refs_{1};
};

// Holds no samples: it keeps its creation flags and a share of the CardListener, so it goes on
// working after the DirectSound that made it is released.
class SoundBuffer final : public IDirectSoundBuffer, public IKsPropertySet, public Counted<SoundBuffer> {
public:
    SoundBuffer(std::shared_ptr<CardListener> card, DWORD flags) : card_(std::move(card)), flags_(flags) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Both interface bases derive from IUnknown, so the cast names one of them; going through
        // the same base each time gives a client one identity pointer to compare.
        if (iid == IID_IUnknown) *object = static_cast<IDirectSoundBuffer*>(this);
        // The driver's sets are reached through a 3D buffer only.
        else if (iid == IID_IKsPropertySet && (flags_ & DSBCAPS_CTRL3D)) *object = static_cast<IKsPropertySet*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return AddRefOnce(); }
    ULONG Release() override { return ReleaseOnce(); }

    // The instance data arguments are ignored: the listener held by card_ is what the driver is
    // asked about. All of data, its length and `returned` are required here, and the returned size
    // reads zero if the driver refuses.
    HRESULT Get(REFGUID set, ULONG id, void*, ULONG, void* data, ULONG dataLength, ULONG* returned) override
    {
        if (!data || dataLength == 0 || !returned) return DSERR_INVALIDPARAM;
        *returned = 0;
        return card_->Property(set, id, false, data, dataLength, returned);
    }
    HRESULT Set(REFGUID set, ULONG id, void*, ULONG, void* data, ULONG dataLength) override
    {
        if (!data || dataLength == 0) return DSERR_INVALIDPARAM;
        return card_->Property(set, id, true, data, dataLength, nullptr);
    }
    HRESULT QuerySupport(REFGUID, ULONG, ULONG*) override { return DSERR_UNSUPPORTED; }

private:
    const std::shared_ptr<CardListener> card_;
    const DWORD flags_;
};

// The device list's GUID of that device; a null or GUID_NULL one is the default device, the card.
struct Listed {
    const GUID* wanted;
    bool found = false;
};
// The enumeration calls this once per device, and returning FALSE ends it, so it stops at the
// first match. The default device's entry comes with a null guid, hence the test before the
// comparison.
BOOL FindListed(GUID* guid, LPCWSTR, LPCWSTR, LPVOID context)
{
    auto* listed = static_cast<Listed*>(context);
    if (guid && *guid == *listed->wanted) listed->found = true;
    return !listed->found;
}
bool IsCardDevice(const GUID* device)
{
    if (!device || *device == GUID_NULL) return true;
    Listed listed{device};
    // The enumeration calls back before it returns, so Listed can live on the stack. A failed
    // enumeration counts as no match.
    return SUCCEEDED(DirectSoundEnumerateW(FindListed, &listed)) && listed.found;
}

class DirectSound final : public IDirectSound, public Counted<DirectSound> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDirectSound) return E_NOINTERFACE;
        *object = static_cast<IDirectSound*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return AddRefOnce(); }
    ULONG Release() override { return ReleaseOnce(); }

    // Works once per object: after success a second call is refused. After a failure card_ is
    // still null, so the client may try again.
    HRESULT Initialize(const GUID* device) override
    {
        if (card_) return DSERR_ALREADYINITIALIZED;
        if (!IsCardDevice(device)) return DSERR_NODRIVER;
        card_ = CardListener::Open();
        return card_ ? S_OK : DSERR_NODRIVER;
    }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer) override
    {
        if (!buffer) return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        // The size must match exactly, so a caller built with a shorter or longer descriptor is
        // turned away before its other fields are read.
        if (!desc || desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
        if (outer) return DSERR_NOAGGREGATION;
        if (!card_) return DSERR_UNINITIALIZED;
        // A primary buffer is described without size or format, while a secondary one needs both;
        // the format pointer is followed only in the second case.
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat || (desc->dwFlags & DSBCAPS_STATIC)) return DSERR_INVALIDPARAM;
        } else {
            if (desc->dwBufferBytes == 0 || !desc->lpwfxFormat) return DSERR_INVALIDPARAM;
            const WAVEFORMATEX& format = *desc->lpwfxFormat;
            // The block size must agree with the other fields: 2 channels of 16 bits need 2 * 16 /
            // 8 = 4 bytes. The zero tests come first because zero channels with a zero block size
            // would pass that comparison.
            if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels == 0 || format.nSamplesPerSec == 0 ||
                format.wBitsPerSample == 0 || format.nBlockAlign != format.nChannels * format.wBitsPerSample / 8)
                return DSERR_BADFORMAT;
            // The driver places mono voices only.
            if ((desc->dwFlags & DSBCAPS_CTRL3D) && format.nChannels != 1) return DSERR_INVALIDPARAM;
        }
        *buffer = new SoundBuffer(card_, desc->dwFlags);
        return S_OK;
    }
    // This and the methods below tell an object without a card (DSERR_UNINITIALIZED) from one that
    // has it but doesn't offer the call (DSERR_UNSUPPORTED).
    HRESULT GetCaps(void*) override { return card_ ? DSERR_UNSUPPORTED : DSERR_UNINITIALIZED; }
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer*, IDirectSoundBuffer**) override
    {
        return card_ ? DSERR_UNSUPPORTED : DSERR_UNINITIALIZED;
    }
    // The level is accepted and not stored, so clients that set it before making buffers can carry
    // on.
    HRESULT SetCooperativeLevel(HWND, DWORD) override { return card_ ? S_OK : DSERR_UNINITIALIZED; }
    HRESULT Compact() override { return card_ ? S_OK : DSERR_UNINITIALIZED; }
    HRESULT GetSpeakerConfig(DWORD*) override { return card_ ? DSERR_UNSUPPORTED : DSERR_UNINITIALIZED; }
    HRESULT SetSpeakerConfig(DWORD) override { return card_ ? DSERR_UNSUPPORTED : DSERR_UNINITIALIZED; }

private:
    std::shared_ptr<CardListener> card_;
};

class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // One factory for the library's life.
    ULONG AddRef() override { return 2; }
    // The counts are constants because the factory is a static object that must never be deleted
    // through a release.
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* sound = new DirectSound;
        const HRESULT hr = sound->QueryInterface(iid, object);
        // Drops the creator's reference. If QueryInterface succeeded, the client's reference is
        // left and keeps the object; if it failed, this release deletes it.
        sound->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override
    {
        // Locks and live objects share one counter, so each lock needs its matching unlock before
        // the library can report itself free.
        lock ? ++g_objects : --g_objects;
        return S_OK;
    }
};

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_DirectSound8) return CLASS_E_CLASSNOTAVAILABLE;
    static Factory factory;
    return factory.QueryInterface(iid, object);
}

extern "C" HRESULT DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
