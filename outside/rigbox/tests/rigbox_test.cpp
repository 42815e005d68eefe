// The legacy device-control object: created once its class is registered, its state shared by every object
// through the registry store, a change told to the windows of the other objects only, bad records refused.
#include <gtest/gtest.h>

#include <cstring>

#include "outside/rigbox/rigbox.h"
#include "platform/com/com_runtime.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/user32/testing/message_recorder.h"

namespace {

// Each test gets two objects made from one class registration, so a change made through first_ can
// be looked for through second_.
class RigboxObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        // Creation has to fail before the class is registered. This also relies on the previous
        // test's TearDown having revoked it, or the class would still be found here.
        ASSERT_EQ(CoCreateInstance(CLSID_Rigbox, nullptr, CLSCTX_INPROC_SERVER, IID_IRigbox, reinterpret_cast<void**>(&first_)),
                  REGDB_E_CLASSNOTREG);
        ASSERT_EQ(RigboxRegisterClassObject(), S_OK);
        first_ = Create();
        second_ = Create();
        // Create drops the HRESULT, so a null pointer is the only sign that creation failed.
        ASSERT_TRUE(first_ && second_);
        // With the log cleared last, the first entry a test finds is its own first call and not
        // one from the set-up.
        RigboxTest::ClearCallLog();
    }
    void TearDown() override
    {
        // googletest runs TearDown even after a fatal failure in SetUp, so either pointer may
        // still be null here.
        if (first_) first_->Release();
        if (second_) second_->Release();
        RigboxRevokeClassObject();
        CoUninitialize();
    }
    static IRigbox* Create()
    {
        IRigbox* box = nullptr;
        CoCreateInstance(CLSID_Rigbox, nullptr, CLSCTX_INPROC_SERVER, IID_IRigbox, reinterpret_cast<void**>(&box));
        return box;
    }
    static std::vector<UINT> Messages(MessageRecorder& recorder)
    {
        std::vector<UINT> out;
        for (const MSG& m : recorder.Take()) out.push_back(m.message);
        return out;
    }

    // As a member it exists before SetUp and outlives TearDown, so it covers the whole life of
    // both objects.
    TempRegistry registry_;
    IRigbox* first_ = nullptr;
    IRigbox* second_ = nullptr;
};

// The argument order differs from the record's: Value(0, 2, 1) gives value 0, mode 2 and enabled
// 1. For a band inside a whole equaliser state, the mode argument carries the band's index.
RigboxValue Value(float value, DWORD mode = 0, DWORD enabled = 0) { return {sizeof(RigboxValue), enabled, value, mode, 0}; }

}  // namespace

TEST_F(RigboxObject, AChangeIsToldToTheOtherObjectsWindowsOfItsKind)
{
    MessageRecorder mine(9000, 14000), theirs(9000, 14000);
    const RigboxWindowRecord record{sizeof(RigboxWindowRecord), 0, theirs.Window(), 1};
    const RigboxProperty eq{RIGBOX_SET_EQ, GUID_NULL, 0}, holo{RIGBOX_SET_HOLO, GUID_NULL, 0};
    // The changing object's window is registered too, for the window, orb and equaliser kinds, so
    // its silence below comes from the sender being left out and not from a missing registration.
    ASSERT_EQ(first_->RegisterWindow(mine.Window(), 1), S_OK);
    ASSERT_EQ(first_->RegisterOrbWindow(mine.Window(), 1), S_OK);
    const RigboxWindowRecord mineRecord{sizeof(RigboxWindowRecord), 0, mine.Window(), 1};
    ASSERT_EQ(first_->RegisterSetWindow(&eq, &mineRecord), S_OK);
    ASSERT_EQ(second_->RegisterWindow(theirs.Window(), 1), S_OK);
    ASSERT_EQ(second_->RegisterOrbWindow(theirs.Window(), 1), S_OK);
    ASSERT_EQ(second_->RegisterSetWindow(&eq, &record), S_OK);
    ASSERT_EQ(second_->RegisterSetWindow(&holo, &record), S_OK);

    const RigboxProperty band{RIGBOX_SET_EQ, RIGBOX_ITEM_BAND, 2};
    RigboxValue v = Value(3.5f);
    ASSERT_EQ(first_->SetProperty(&band, &v), S_OK);
    ASSERT_EQ(first_->ActivatePreset(24, RIGBOX_CLASS_ORB), S_OK);
    ASSERT_EQ(first_->SetSpeakerConfig(2), S_OK);
    RigboxValue mode = Value(0, 2, 1);
    ASSERT_EQ(first_->SetProperty(&holo, &mode), S_OK);
    EXPECT_EQ(Messages(mine), std::vector<UINT>{});
    // One message per change, in the order of the four calls above. Taking the messages also
    // empties the recorder, which the last check of this test depends on.
    EXPECT_EQ(Messages(theirs), (std::vector<UINT>{RIGBOX_MSG_EQ, RIGBOX_MSG_ORB, RIGBOX_MSG_SPEAKERS, RIGBOX_MSG_HOLO}));

    // The other object reads what the first one set.
    RigboxValue read = Value(0);
    ASSERT_EQ(second_->GetProperty(&band, &read), S_OK);
    EXPECT_EQ(read.value, 3.5f);
    RigboxPresetRecord active{};
    GUID presetClass{};
    ASSERT_EQ(second_->GetActivePreset(&active, &presetClass), S_OK);
    EXPECT_EQ(presetClass, RIGBOX_CLASS_ORB);
    EXPECT_STREQ(active.name, "Arena");

    // Unregistered windows hear nothing more.
    ASSERT_EQ(second_->UnregisterSetWindow(&eq, &record), S_OK);
    ASSERT_EQ(first_->SetProperty(&band, &v), S_OK);
    EXPECT_EQ(Messages(theirs), std::vector<UINT>{});
}

TEST_F(RigboxObject, TheEqualiserStateIsAppliedReadAndSwitchedOffWhole)
{
    const RigboxProperty eq{RIGBOX_SET_EQ, GUID_NULL, 0};
    RigboxEqState state{};
    state.size = sizeof state;
    state.bandCount = kRigboxBands;
    state.mode = RIGBOX_EQ_APPLY;
    // Band i gets the value i - 3 and its index in the mode field, so the bands run from -3 to 3
    // before the last one is overwritten. Enabled is left at 0.
    for (DWORD i = 0; i < kRigboxBands; ++i) state.bands[i] = Value(static_cast<float>(i) - 3.0f, i);
    state.bands[6].value = 40.0f;  // beyond the range: kept at its end
    ASSERT_EQ(first_->SetProperty(&eq, &state), S_OK);

    RigboxEqState read{};
    read.size = sizeof read;
    // In this mode SetProperty works the other way round and fills the caller's record.
    read.mode = RIGBOX_EQ_READ;
    ASSERT_EQ(second_->SetProperty(&eq, &read), S_OK);
    ASSERT_EQ(read.bandCount, kRigboxBands);
    // The loop stops before band 6, whose 40 was cut to 12 and is checked on its own.
    for (DWORD i = 0; i < 6; ++i) EXPECT_EQ(read.bands[i].value, static_cast<float>(i) - 3.0f) << i;
    EXPECT_EQ(read.bands[6].value, 12.0f);
    // The bands were sent with enabled 0, so it is applying the state that switches them on.
    EXPECT_EQ(read.bands[0].enabled, 1u);

    state.mode = RIGBOX_EQ_OFF;
    ASSERT_EQ(first_->SetProperty(&eq, &state), S_OK);
    ASSERT_EQ(second_->GetProperty(&eq, &read), S_OK);
    EXPECT_EQ(read.bands[0].enabled, 0u);

    const std::vector<std::string> log = RigboxTest::CallLog();
    ASSERT_FALSE(log.empty());
    // The log keeps the values as they were passed in, hence 40 here although 12 was read back.
    EXPECT_EQ(log.front(), "m105 EQ mode 1 bands -3 -2 -1 0 1 2 40");
}

TEST_F(RigboxObject, BadRecordsAndIndexesAreRefused)
{
    const RigboxProperty eq{RIGBOX_SET_EQ, GUID_NULL, 0};
    RigboxEqState state{};
    state.size = 20;  // not the state's size
    state.mode = RIGBOX_EQ_APPLY;
    EXPECT_EQ(first_->SetProperty(&eq, &state), E_INVALIDARG);
    // Each fault is repaired before the next one is made, so a refusal can only come from the one
    // under test.
    state.size = sizeof state;
    state.bandCount = 8;
    EXPECT_EQ(first_->SetProperty(&eq, &state), E_INVALIDARG);
    state.bandCount = 1;
    // The count of one is in range; the entry is refused for the index in its mode field, as the
    // seven bands are 0 to 6.
    state.bands[0] = Value(1.0f, 7);  // no band 7
    EXPECT_EQ(first_->SetProperty(&eq, &state), E_INVALIDARG);

    const RigboxProperty band{RIGBOX_SET_EQ, RIGBOX_ITEM_BAND, 7};
    RigboxValue v = Value(1.0f);
    EXPECT_EQ(first_->SetProperty(&band, &v), E_INVALIDARG);
    v.size = 8;
    const RigboxProperty preAmp{RIGBOX_SET_EQ, RIGBOX_ITEM_PREAMP, 0};
    EXPECT_EQ(first_->SetProperty(&preAmp, &v), E_INVALIDARG);
    EXPECT_EQ(first_->SetProperty(nullptr, &v), E_INVALIDARG);

    RigboxDeviceRecord device{};
    EXPECT_EQ(first_->GetDeviceRecord(1, &device), E_INVALIDARG);
    DWORD next = 0;
    // Running off the end of the device list gives E_FAIL, while asking for a record by a bad
    // index gives E_INVALIDARG.
    EXPECT_EQ(first_->GetNextDevice(0, &next), E_FAIL);  // one device: the card
    ASSERT_EQ(first_->GetDeviceRecord(0, &device), S_OK);
    EXPECT_STREQ(device.name, "Tavrin Sim Audio [0D10]");
    RigboxPresetRecord preset{};
    EXPECT_EQ(first_->GetPresetRecord(5, RIGBOX_CLASS_ORB, &preset), E_INVALIDARG);
    EXPECT_EQ(first_->ActivatePreset(99, RIGBOX_CLASS_ORB), E_INVALIDARG);
    const RigboxWindowRecord shortRecord{8, 0, nullptr, 1};
    EXPECT_EQ(first_->RegisterSetWindow(&eq, &shortRecord), E_INVALIDARG);
}
