#pragma once
// The whole driver loaded once above the simulated card on the virtual clock, for the fuzzers that drive it
// as a user-mode client does: pins opened on its filter, taken through their states and closed again with
// the clock stepped while the driver waits for the card, as the driver's tests step it.
#include <vector>

#include "driver/testing/driver_image.h"
#include "platform/ks/ks_types.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/device_io_in_process.h"

namespace fuzz_driver {

class CDriverRig {
public:
    // The one rig of the process, started on first use and kept to its end.
    static CDriverRig& Get()
    {
        static CDriverRig* rig = new CDriverRig;
        return *rig;
    }

    HANDLE Filter() const { return image_.Handle(); }
    CFilterContext* Context() { return image_.Filter(); }

    // A state set that may wait for the card.
    static NTSTATUS SetState(HANDLE pin, KSSTATE state)
    {
        return StepWhile([pin, state] {
            ULONG value = state;
            KSPROPERTY property{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
            ULONG_PTR information = 0;
            return in_process::Control(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &value, sizeof value,
                                       &information);
        });
    }
    // Through ACQUIRE even from STOP: the step back into STOP gives back every write the pin holds; then the
    // handle, the pin's last reference, goes.
    static void ClosePin(HANDLE pin)
    {
        for (KSSTATE state : {KSSTATE_ACQUIRE, KSSTATE_STOP}) SetState(pin, state);
        CloseHandle(pin);
        kernel_host::RunPendingDpcs();
    }

private:
    CDriverRig()
    {
        image_.Start();
        if (!image_.Filter()) __builtin_trap();
    }

    kernel_host::ManualClockScope manual_;
    CapabilityTable capabilities_{AllOn()};
    DriverImage image_;
};

}  // namespace fuzz_driver
