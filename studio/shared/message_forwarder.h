#pragma once
// Hands a device's events to a window as posted messages. Each message carries a record of its own that
// belongs to the receiver, so nothing the window may still read is freed on the server's thread.
#include <atomic>
#include <memory>

#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/com/unknown.h"
#include "platform/win32/user32/window_constants.h"

// wParam: the cookie given at registration; lParam: a DeviceEventRecord* the receiver takes over with
// CMessageForwarder::TakeRecord.
constexpr UINT WM_KVSD_DEVICEEVENT = WM_APP + 0x400;

struct DeviceEventRecord {
    DWORD Value;
    DWORD Parameter;
};

class CMessageForwarder : public IKVDeviceEventSink {
public:
    CMessageForwarder(HWND target, UINT_PTR cookie) : m_target(target), m_cookie(cookie) {}
    CMessageForwarder(const CMessageForwarder&) = delete;
    CMessageForwarder& operator=(const CMessageForwarder&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // On the server's thread: posts the event with a new record; the record is freed here only when the
    // post fails.
    HRESULT OnEvent(DWORD value, DWORD parameter) override;
    // Nothing is kept between events.
    HRESULT Reset() override { return S_OK; }

    // The receiver's side of a posted message.
    static std::unique_ptr<DeviceEventRecord> TakeRecord(LPARAM lParam)
    {
        return std::unique_ptr<DeviceEventRecord>(reinterpret_cast<DeviceEventRecord*>(lParam));
    }

private:
    virtual ~CMessageForwarder() = default;
    const HWND m_target;
    const UINT_PTR m_cookie;
    std::atomic<ULONG> m_refs{1};
};
