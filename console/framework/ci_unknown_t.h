/*
 * Gives a sink class its IUnknown part, so that a derived class writes just the methods of I.
 * QueryInterface answers to IUnknown and to the id that kSinkIid holds for I; a further sink
 * interface needs its own specialization there.
 */
#pragma once
// The reference-counted base of the framework's core-audio sinks: IUnknown and the sink interface I.
#include "platform/base/interlocked.h"
#include "platform/coreaudio/devicetopology.h"
#include "platform/coreaudio/mmdeviceapi.h"

template <class I>
inline constexpr IID kSinkIid = GUID_NULL;
template <>
inline constexpr IID kSinkIid<IMMNotificationClient> = IID_IMMNotificationClient;
template <>
inline constexpr IID kSinkIid<IAudioEndpointVolumeCallback> = IID_IAudioEndpointVolumeCallback;
template <>
inline constexpr IID kSinkIid<IControlChangeNotify> = IID_IControlChangeNotify;

template <class I>
class CIUnknownT : public I {
public:
    CIUnknownT() = default;
    CIUnknownT(const CIUnknownT&) = delete;
    CIUnknownT& operator=(const CIUnknownT&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == kSinkIid<I>) {
            *object = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    ULONG Release() override
    {
        // Kept in a local because the object, m_refs included, is gone after the delete. Sinks
        // must therefore be created with new.
        const LONG left = InterlockedDecrement(&m_refs);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    virtual ~CIUnknownT() = default;

protected:
    // The creator holds the first reference and gives it up with Release.
    LONG m_refs = 1;
};
