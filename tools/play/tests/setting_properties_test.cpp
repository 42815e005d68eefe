// The property table spatifex-play sends its --set values through, checked against the driver itself:
// each row, sent to a running filter, changes its own stored value and nothing else.
#include "tools/play/setting_properties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "driver/control/filter_context.h"
#include "driver/core/device/supported_devices.h"
#include "platform/wdm/virtual_clock.h"
#include "rig/host/driver_machine.h"

namespace {

// A card model with every set's capability byte.
class EveryCapability {
public:
    EveryCapability() { SetSupportedDevicesForTest(&list_); }
    ~EveryCapability() { SetSupportedDevicesForTest(nullptr); }

private:
    const CapabilityRecord record_{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const DeviceCapabilityEntry entry_{&kSimCardProduct, u"", &record_};
    const DeviceCapabilityTable table_{&kSimCardManufacturer, 1, &entry_};
    const DeviceCapabilityTable* tables_[1] = {&table_};
    const DeviceCapabilityTableList list_{1, tables_};
};

bool IsBassManagement(const SettingProperty& row) { return *row.Set == ORVPROPSETID_BassManagement; }

// The global reverb's values: its environment loads a preset into every field, and a field set by hand
// makes the record a custom one, so each changes more than its own stored value.
bool IsGlobalReverb(const SettingProperty& row)
{
    return row.Value >= StateValue::GlobalReverbEnable && row.Value <= StateValue::GlobalReverbFlags;
}

class SettingPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stored 5.1 speakers, so the speaker row has a change to make.
        const ULONG surround = 0x3F;
        ASSERT_EQ(machine.StoreState(InfoOf(StateValue::SpeakerConfiguration), &surround), STATUS_SUCCESS);
        ASSERT_EQ(machine.Start(), STATUS_SUCCESS);
        ASSERT_NE(machine.FilterContext(), nullptr);
    }
    void TearDown() override { machine.Stop(); }

    const ControlValues& Values() { return machine.FilterContext()->State().Values; }

    // A value the row's field takes that differs from what it holds.
    static LONG OtherValue(const StateValueInfo& info, LONG held)
    {
        switch (info.Check) {
        case StateCheck::Range: return held != info.Max ? info.Max : info.Min;
        case StateCheck::Geometry: return held == -1 ? 20 : -1;
        default: return held == 0x3 ? 0x3F : 0x3;  // the speaker mask: stereo or 5.1
        }
    }

    // Sends the row and checks that exactly its own field took the value.
    void ExpectOwnValueChanges(const SettingProperty& row)
    {
        const StateValueInfo& info = InfoOf(row.Value);
        SCOPED_TRACE(testing::Message() << "row " << &row - SettingProperties.data());
        ASSERT_EQ(info.Size, sizeof(LONG));
        const ControlValues before = Values();
        LONG held = 0;
        std::memcpy(&held, reinterpret_cast<const BYTE*>(&before) + info.Offset, sizeof(held));
        const LONG value = OtherValue(info, held);
        ASSERT_EQ(SendSetting(machine.Filter(), row, reinterpret_cast<const BYTE*>(&value)), STATUS_SUCCESS);
        ControlValues expected = before;
        std::memcpy(reinterpret_cast<BYTE*>(&expected) + info.Offset, &value, sizeof(value));
        EXPECT_EQ(std::memcmp(&expected, &Values(), sizeof(ControlValues)), 0) << "another value changed, or not this one";
    }

    kernel_host::ManualClockScope manual;
    EveryCapability capabilities;
    CDriverMachine machine{CardConfig{}};
};

TEST_F(SettingPropertiesTest, EveryRowSetsItsOwnValueAndNoOther)
{
    // Bass management answers only with a low-frequency speaker, so it goes last, after 5.1 is set again.
    for (const SettingProperty& row : SettingProperties)
        if (!IsBassManagement(row) && !IsGlobalReverb(row)) ExpectOwnValueChanges(row);
    ExpectOwnValueChanges(SettingProperties.front());
    ASSERT_EQ(Values().SpeakerConfiguration, 0x3Fu);
    for (const SettingProperty& row : SettingProperties)
        if (IsBassManagement(row)) ExpectOwnValueChanges(row);
}

// Each global reverb row, sent in table order with a value its field did not hold, is what the driver
// then stores: integers, single-precision reals and three-float vectors alike.
TEST_F(SettingPropertiesTest, EveryGlobalReverbRowStoresItsValue)
{
    for (const SettingProperty& row : SettingProperties) {
        if (!IsGlobalReverb(row)) continue;
        const StateValueInfo& info = InfoOf(row.Value);
        SCOPED_TRACE(testing::Message() << "row " << &row - SettingProperties.data());
        const BYTE* field = reinterpret_cast<const BYTE*>(&Values()) + info.Offset;
        BYTE value[12] = {};
        if (info.Check == StateCheck::Real) {
            float held = 0;
            std::memcpy(&held, field, 4);
            const float sent = held != info.FMax ? info.FMax : info.FMin;
            std::memcpy(value, &sent, 4);
        } else if (info.Check == StateCheck::Finite) {
            const float sent[3] = {0.5f, -1.0f, 2.0f};
            std::memcpy(value, sent, 12);
        } else {
            LONG held = 0;
            std::memcpy(&held, field, 4);
            // The environment property takes the presets 0 to 14 (15 is only a whole record's "custom").
            const LONG sent = row.Value == StateValue::GlobalReverbEnvironment ? (held == 3 ? 5 : 3)
                                                                              : (held != info.Max ? info.Max : info.Min);
            std::memcpy(value, &sent, 4);
        }
        ASSERT_EQ(SendSetting(machine.Filter(), row, value), STATUS_SUCCESS);
        EXPECT_EQ(std::memcmp(reinterpret_cast<const BYTE*>(&Values()) + info.Offset, value, info.Size), 0);
    }
    EXPECT_EQ(Values().GlobalReverbEnable, 1u);
}

TEST_F(SettingPropertiesTest, EachValueHasOneRow)
{
    std::set<ULONG> seen;
    for (const SettingProperty& row : SettingProperties) EXPECT_TRUE(seen.insert(static_cast<ULONG>(row.Value)).second);
    for (ULONG i = 0; i < StateValueTable.size(); ++i) EXPECT_EQ(seen.count(i), 1u) << "state value " << i;
}

TEST_F(SettingPropertiesTest, ARefusalComesBackWithTheDriversStatus)
{
    const LONG none = 0;  // no speakers at all is refused unless the card outputs directly
    EXPECT_EQ(SendSetting(machine.Filter(), SettingProperties.front(), reinterpret_cast<const BYTE*>(&none)),
              STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Values().SpeakerConfiguration, 0x3Fu);
    const LONG headphones = -1;  // a stereo geometry while the speakers are 5.1
    EXPECT_EQ(SendSetting(machine.Filter(), SettingProperties[1], reinterpret_cast<const BYTE*>(&headphones)),
              STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Values().SpeakerGeometry, 20);
}

} // namespace
