/*
 * Keeps the bytes of each bad request as members of one object and lists them in a table of
 * pointers and lengths. Most requests are valid in all but one respect, so that a single check has
 * to refuse them. The constructor first completes the buffers that an initializer cannot express,
 * then builds the table. A test walks Cases() and sends each entry while the object is alive.
 */
#pragma once
// Malformed requests of every kind, as a user-mode client sends them through DeviceIoControl to a filter
// handle: each must fail without reaching a handler of the control surface. Shared by the KS object
// layer's tests and the whole driver's.
#include <cstring>
#include <vector>

#include "driver/interface/driver_property_sets.h"
#include "driver/core/ks/ks_device_control.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"
#include "platform/ks/ks_types.h"

namespace ks_test {

// Owns nothing: both buffers belong to the MalformedRequests object, and a length may deliberately
// disagree with the structure the buffer holds.
struct MalformedRequest {
    const char* what;
    ULONG code;
    const void* in;
    ULONG inLength;
    void* out;
    ULONG outLength;
};

class MalformedRequests {
public:
    // The 16 extra bytes put the buffer just past the capture limit, whatever its value.
    MalformedRequests() : huge_(kMaxCapturedRequestBytes + 16)
    {
        // The array is 8-byte aligned, so a copy at offset 1 is sure to be misaligned.
        std::memcpy(misaligned_ + 1, &farPin_, sizeof(farPin_));
        badType_.NotificationType = 99;
        kernelPointer_.NotificationType = KSEVENTF_EVENT_OBJECT;
        // An address in the kernel half of the x64 address space, which a user-mode client has no
        // right to name as its event.
        kernelPointer_.EventObject.Event = reinterpret_cast<PVOID>(0xFFFF800000001000ull);
        // Client ranges packed without the 8-byte alignment KS lists have: the second is misread and stops
        // the walk.
        packed_.Pin = Pin(KSPROPERTY_PIN_DATAINTERSECTION, 0);
        // Size counts the 8-byte list header as well: 8 + 2 * 84 = 176 bytes for 2 ranges.
        packed_.List = {8 + 2 * 84, 2};
        const GUID video{0x73646976, 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}};
        const KSDATARANGE shortRange{84, 0, 0, 0, video, GUID_NULL, KSDATAFORMAT_SPECIFIER_NONE};
        std::memcpy(packed_.Ranges, &shortRange, sizeof(shortRange));
        // The second range starts at 84, but a walk that rounds up to 8 looks for it at 88. There
        // it reads this range's zero Flags as FormatSize.
        std::memcpy(packed_.Ranges + 84, &shortRange, sizeof(shortRange));
        // A valid property at the front leaves the length as the only thing wrong with the
        // oversized requests.
        std::memcpy(huge_.data(), &cpu_, sizeof(cpu_));
        const ULONG hugeSize = static_cast<ULONG>(huge_.size());
        // The last two codes follow the CTL_CODE layout. 0x002F0023 is the KS device type 0x2F
        // with method 3 and function 0x23 >> 2 = 8, while the KS codes use functions 0 to 7.
        // 0x00220003 has function 0 and method 3 like IOCTL_KS_PROPERTY, but device type 0x22.
        cases_ = {
            {"no property", IOCTL_KS_PROPERTY, nullptr, 0, &out4_, 4},
            {"short property", IOCTL_KS_PROPERTY, &cpu_, sizeof(cpu_) - 1, &out4_, 4},
            {"short KSP_PIN", IOCTL_KS_PROPERTY, &instances_, sizeof(KSPROPERTY) + 4, out64_, 8},
            {"misaligned KSP_PIN naming no pin", IOCTL_KS_PROPERTY, misaligned_ + 1, sizeof(KSP_PIN), out64_, 8},
            {"value too small for CINSTANCES", IOCTL_KS_PROPERTY, &instances_, sizeof(instances_), &out4_, 4},
            {"node id beyond the nodes", IOCTL_KS_PROPERTY, &badNode_, sizeof(badNode_), out64_, 64},
            {"basic support into 2 bytes", IOCTL_KS_PROPERTY, &basicTooSmall_, sizeof(basicTooSmall_), out64_, 2},
            {"set of a get-only item", IOCTL_KS_PROPERTY, &setOnGetOnly_, sizeof(setOnGetOnly_), &out4_, 4},
            {"unknown set", IOCTL_KS_PROPERTY, &unknownSet_, sizeof(unknownSet_), &out4_, 4},
            {"unaligned intersection ranges", IOCTL_KS_PROPERTY, &packed_, sizeof(packed_), out64_, 64},
            {"oversized property", IOCTL_KS_PROPERTY, huge_.data(), hugeSize, &out4_, 4},
            {"oversized value", IOCTL_KS_PROPERTY, &cpu_, sizeof(cpu_), huge_.data(), hugeSize},
            {"event without data", IOCTL_KS_ENABLE_EVENT, &event_, sizeof(event_), nullptr, 0},
            {"event data of an unknown type", IOCTL_KS_ENABLE_EVENT, &event_, sizeof(event_), &badType_,
             sizeof(badType_)},
            {"kernel pointer from user mode", IOCTL_KS_ENABLE_EVENT, &event_, sizeof(event_), &kernelPointer_,
             sizeof(kernelPointer_)},
            {"oversized event data", IOCTL_KS_ENABLE_EVENT, &event_, sizeof(event_), huge_.data(), 4096},
            {"unknown event id", IOCTL_KS_ENABLE_EVENT, &unknownEvent_, sizeof(unknownEvent_), &badType_,
             sizeof(badType_)},
            {"short event", IOCTL_KS_ENABLE_EVENT, &event_, 8, &badType_, sizeof(badType_)},
            {"disable of nothing enabled", IOCTL_KS_DISABLE_EVENT, &badType_, sizeof(badType_), nullptr, 0},
            {"method", IOCTL_KS_METHOD, &cpu_, sizeof(cpu_), &out4_, 4},
            {"write on a filter handle", IOCTL_KS_WRITE_STREAM, nullptr, 0, &header_, sizeof(header_)},
            {"read on a filter handle", IOCTL_KS_READ_STREAM, nullptr, 0, &header_, sizeof(header_)},
            {"reset on a filter handle", IOCTL_KS_RESET_STATE, &reset_, sizeof(reset_), nullptr, 0},
            {"handshake", IOCTL_KS_HANDSHAKE, &cpu_, sizeof(cpu_), &out4_, 4},
            {"KS function beyond the eight", 0x002F0023, &cpu_, sizeof(cpu_), &out4_, 4},
            {"another device type", 0x00220003, &cpu_, sizeof(cpu_), &out4_, 4},
        };
    }
    // A copy's table would still point into the object it was copied from.
    MalformedRequests(const MalformedRequests&) = delete;
    MalformedRequests& operator=(const MalformedRequests&) = delete;

    // The entries point into this object, so they must not be used after it is gone.
    const std::vector<MalformedRequest>& Cases() const { return cases_; }

    static KSP_PIN Pin(ULONG id, ULONG pinId) { return KSP_PIN{{KSPROPSETID_Pin, id, KSPROPERTY_TYPE_GET}, pinId, 0}; }

private:
    // Laid out as one contiguous request: the pin property at 0, the list header at 32 and the
    // ranges at 40, where KS expects them.
    struct Packed {
        KSP_PIN Pin;
        KSMULTIPLE_ITEM List;
        BYTE Ranges[2 * 84];
    };

    const KSPROPERTY cpu_{KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, KSPROPERTY_TYPE_GET};
    const KSP_PIN instances_ = Pin(KSPROPERTY_PIN_CINSTANCES, 0);
    const KSP_PIN farPin_ = Pin(KSPROPERTY_PIN_CINSTANCES, 7);
    // One byte longer than KSP_PIN, so that the copy shifted by 1 still fits.
    alignas(8) BYTE misaligned_[sizeof(KSP_PIN) + 1] = {};
    const KSP_NODE badNode_{{KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NAME, KSPROPERTY_TYPE_GET}, 1000, 0};
    const KSPROPERTY setOnGetOnly_{KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_SET};
    // The request itself is valid; its table entry offers 2 bytes, less than the ULONG of access
    // flags that is the smallest basic-support answer.
    const KSPROPERTY basicTooSmall_{KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, KSPROPERTY_TYPE_BASICSUPPORT};
    const KSPROPERTY unknownSet_{{0x0BADF00D, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}, 0, KSPROPERTY_TYPE_GET};
    const KSEVENT event_{ORVPROPSETID_Equaliser, 0, KSEVENT_TYPE_ENABLE};
    const KSEVENT unknownEvent_{ORVPROPSETID_Equaliser, 42, KSEVENT_TYPE_ENABLE};
    KSEVENTDATA badType_{};
    KSEVENTDATA kernelPointer_{};
    Packed packed_{};
    std::vector<BYTE> huge_;
    const ULONG reset_ = KSRESET_BEGIN;
    KSSTREAM_HEADER header_{};
    // The two small output buffers are shared by many entries, so their contents mean nothing from
    // one request to the next.
    ULONG out4_ = 0;
    BYTE out64_[64] = {};
    std::vector<MalformedRequest> cases_;
};

} // namespace ks_test
