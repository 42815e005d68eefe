#pragma once
// The simulated card's own audio driver: a function driver of the kernel host whose device offers its
// render filter through KSCATEGORY_RENDER interfaces and its capture filter through a KSCATEGORY_CAPTURE
// interface, and answers KS creates, properties, resets, write-stream and read-stream requests as a card's
// KS audio driver does.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "outside/card/capture_pin.h"
#include "outside/card/card_pin.h"
#include "outside/card/card_record.h"
#include "platform/wdm/wdm.h"

namespace sim_card {

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
// The record AddDevice gives the card it makes on this physical device (a default card when none).
void Prepare(PDEVICE_OBJECT pdo, std::shared_ptr<CCardRecord> record);

} // namespace sim_card

class CSimCard {
public:
    CSimCard(PDEVICE_OBJECT device, PDEVICE_OBJECT lower, PDEVICE_OBJECT pdo, std::shared_ptr<CCardRecord> record);
    ~CSimCard();
    CSimCard(const CSimCard&) = delete;
    CSimCard& operator=(const CSimCard&) = delete;

    static NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo);
    static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp);

private:
    struct Request {
        bool OnPin;
        CCardPin* Pin;
        CCapturePin* CapturePin;  // a capture pin's request (OnPin, Pin null)
        const CCardTopology* Topology;  // the filter's (or the pin's filter's)
        KSPROPERTY Property;
        const BYTE* Input;  // captured copy of the whole property
        ULONG InputLength;
        BYTE* Output;  // the caller's value buffer
        ULONG OutputLength;
        ULONG_PTR* Information;
        ULONG NodeId;
    };

    NTSTATUS RegisterInterfaces();
    NTSTATUS OnCreate(PIRP irp);
    NTSTATUS OnClose(PIRP irp, bool cleanup);
    NTSTATUS OnDeviceControl(PIRP irp, ULONG_PTR* information);
    NTSTATUS OnPnp(PIRP irp);
    NTSTATUS PassDown(PIRP irp);

    NTSTATUS OnProperty(Request& request);
    NTSTATUS SetSupport(Request& request);
    NTSTATUS NodeProperty(Request& request);
    NTSTATUS PinSetProperty(Request& request);
    NTSTATUS TopologyProperty(Request& request);
    NTSTATUS ConnectionProperty(Request& request);
    NTSTATUS ControlProperty(Request& request);
    NTSTATUS CaptureNodeProperty(Request& request);
    NTSTATUS CapturePinProperty(Request& request);

    std::shared_ptr<CCardPin> PinOf(PFILE_OBJECT file);
    std::shared_ptr<CCapturePin> CapturePinOf(PFILE_OBJECT file);
    // The topology of a filter handle, or null when the file is none of the card's filters.
    const CCardTopology* FilterOf(PFILE_OBJECT file);

    PDEVICE_OBJECT device_;
    PDEVICE_OBJECT lower_;
    PDEVICE_OBJECT pdo_;
    std::shared_ptr<CCardRecord> record_;
    std::vector<UNICODE_STRING> links_;
    std::mutex lock_;  // the file objects below
    std::map<PFILE_OBJECT, CardFilter> filters_;
    std::map<PFILE_OBJECT, std::shared_ptr<CCardPin>> pins_;
    std::map<PFILE_OBJECT, std::shared_ptr<CCapturePin>> capturePins_;
    std::vector<ULONG> instances_;
    std::vector<ULONG> captureInstances_;
    std::vector<LONG> volume_;  // per channel, 1/65536 dB
};
