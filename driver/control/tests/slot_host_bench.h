#pragma once
// For tests: an engine and the filter's four effect slots on it, with the driver's effect classes.
#include <gtest/gtest.h>

#include "driver/control/effect_slot_host.h"
#include "driver/control/slot_effect_classes.h"
#include "driver/core/device/startup.h"
#include "driver/engine/render_engine.h"

struct SlotHostBench {
    SlotHostBench()
    {
        InitOrb4SlotDefaults();
        InitOrb5SlotDefaults();
        InstallSlotEffectClasses();
        EXPECT_EQ(status, STATUS_SUCCESS);
        host = new CEffectSlotHost(engine);
    }
    ~SlotHostBench() { delete host; }
    SlotHostBench(const SlotHostBench&) = delete;
    SlotHostBench& operator=(const SlotHostBench&) = delete;

    NTSTATUS status = STATUS_UNSUCCESSFUL;
    CRenderEngine engine{30000, false, &status};
    CEffectSlotHost* host = nullptr;
};
