// The system's DirectSound objects on the effects driver above the simulated card: the card in the classic
// device list by its name, a 3D buffer's property sets reaching the driver's effect slots, the refusals of
// bad calls, and the 3D demonstration's keeping of slot 0 through them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "console/arcade/openal_demo.h"
#include "console/arcade/tests/slot_zero_client.h"
#include "console/framework/console_mgr_base.h"
#include "console/framework/testing/run_program.h"
#include "driver/interface/driver_property_sets.h"
#include "outside/card/card_identity.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/dsound/dsound.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/registry_api.h"
#include "rig/testing/driver_image.h"

namespace {

using slot_zero::kContextGeneration;
using slot_zero::kDirectSoundClsid;
using slot_zero::kEffectAll;
using slot_zero::kSlotAll;
using slot_zero::kSlotEffect;
using slot_zero::kSlotOcclusion;
using slot_zero::kSlotOcclusionLFRatio;
using slot_zero::kSlotVolume;
using slot_zero::EchoEffect;
using slot_zero::MonoFormat;
using slot_zero::ReverbEffect;
using slot_zero::SlotContents;
const GUID& kSlot0 = ORBPROPERTYID_ORB50_FXSlot0;

class DirectSoundCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        image_.Start();
    }
    void TearDown() override
    {
        client_ = {};
        CoFreeUnusedLibraries();
        CoUninitialize();
    }

    void InstallDirectSound() { ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--server", kDirectSoundClsid, DSOUND_PATH}), 0); }
    ComRef<IDirectSound> Create() { return slot_zero::CreateDirectSound(); }
    HRESULT Initialize(IDirectSound* sound, const GUID* device) { return slot_zero::InitializeStepping(sound, device); }
    // A static 3D buffer's property sets on an object of the default device.
    ComRef<IKsPropertySet> Client() { return slot_zero::Client(); }
    // Another program's client of slot 0, made once.
    IKsPropertySet* Other()
    {
        if (!client_) client_ = Client();
        return client_.Get();
    }
    SlotContents ReadSlot0() { return slot_zero::Read(Other()); }
    // Slot 0 as another program leaves it: an echo of its own at -500 mB.
    void SetEcho()
    {
        GUID echo = EchoEffect();
        float record[5] = {0.05f, 0.2f, 0.3f, 0.4f, -0.5f};
        LONG volume = -500;
        ASSERT_EQ(Other()->Set(kSlot0, kSlotEffect, nullptr, 0, &echo, sizeof echo), S_OK);
        ASSERT_EQ(Other()->Set(kSlot0, kEffectAll, nullptr, 0, record, sizeof record), S_OK);
        ASSERT_EQ(Other()->Set(kSlot0, kSlotVolume, nullptr, 0, &volume, sizeof volume), S_OK);
    }

    TempRegistry registry_;
    kernel_host::ManualClockScope manual_;
    CapabilityTable capabilities_{AllOn()};
    DriverImage image_;
    ComRef<IKsPropertySet> client_;
};

struct Found {
    int calls = 0;
    GUID guid{};
    std::u16string description;
};
BOOL Remember(GUID* guid, LPCWSTR description, LPCWSTR, LPVOID context)
{
    auto* found = static_cast<Found*>(context);
    if (guid) {
        ++found->calls;
        found->guid = *guid;
        found->description = description;
    }
    return TRUE;
}

}  // namespace

// Without core audio the list names the card as winmm does, the demonstration's device matches it by its
// OpenAL name, and an object opens on its GUID.
TEST_F(DirectSoundCardTest, TheClassicListNamesTheCardAndItsGuidOpensIt)
{
    InstallDirectSound();
    Found found;
    ASSERT_EQ(DirectSoundEnumerateW(Remember, &found), S_OK);
    ASSERT_EQ(found.calls, 1);
    EXPECT_EQ(found.description, kSimCardName);
    arcade::COpenALDemo demo;
    const std::string name = Utf16ToUtf8Lossy(kSimCardName);
    WCHAR wide[64] = {};
    WideCopyBounded(wide, 64, kSimCardName);
    ASSERT_TRUE(demo.FindDirectSoundDevice(wide));
    EXPECT_TRUE(arcade::MatchedDirectSound().matched);
    EXPECT_EQ(arcade::MatchedDirectSound().guid, found.guid);
    EXPECT_EQ(std::u16string(arcade::MatchedDirectSound().name), kSimCardName);

    ComRef<IDirectSound> sound = Create();
    ASSERT_TRUE(sound);
    EXPECT_EQ(Initialize(sound.Get(), &found.guid), S_OK);
    EXPECT_EQ(Initialize(sound.Get(), &found.guid), DSERR_ALREADYINITIALIZED);
    const GUID other{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(Initialize(Create().Get(), &other), DSERR_NODRIVER);
}

// What one object's 3D buffer sets in slot 0 is the driver's: another object, under a listener of its own,
// reads it back.
TEST_F(DirectSoundCardTest, ABuffersPropertySetsReachTheDriverAndReadBack)
{
    InstallDirectSound();
    ComRef<IKsPropertySet> mine = Client();
    ASSERT_TRUE(mine);
    ULONG generation[2] = {6, 2};
    EXPECT_EQ(mine->Set(ORBPROPERTYID_ORB50_Context, kContextGeneration, nullptr, 0, generation, sizeof generation), S_OK);
    GUID echo = EchoEffect();
    ASSERT_EQ(mine->Set(kSlot0, kSlotEffect, nullptr, 0, &echo, sizeof echo), S_OK);
    LONG volume = -700;
    ASSERT_EQ(mine->Set(kSlot0, kSlotVolume, nullptr, 0, &volume, sizeof volume), S_OK);

    GUID read{};
    ULONG returned = 0;
    ASSERT_EQ(Other()->Get(kSlot0, kSlotEffect, nullptr, 0, &read, sizeof read, &returned), S_OK);
    EXPECT_EQ(read, EchoEffect());
    EXPECT_EQ(returned, sizeof read);
    LONG readVolume = 0;
    ASSERT_EQ(Other()->Get(kSlot0, kSlotVolume, nullptr, 0, &readVolume, sizeof readVolume, &returned), S_OK);
    EXPECT_EQ(readVolume, -700);
    EXPECT_EQ(returned, 4u);
}

// Bad calls are refused with DirectSound's codes, before anything reaches the driver.
TEST_F(DirectSoundCardTest, BadCallsAreRefusedWithTheirCodes)
{
    InstallDirectSound();
    ComRef<IDirectSound> sound = Create();
    ASSERT_TRUE(sound);
    WAVEFORMATEX mono = MonoFormat(), floating = MonoFormat(), stereo = MonoFormat();
    floating.wFormatTag = 3;
    stereo.nChannels = 2;
    stereo.nBlockAlign = 4;
    IDirectSoundBuffer* buffer = nullptr;
    DSBUFFERDESC secondary{sizeof(DSBUFFERDESC), DSBCAPS_STATIC | DSBCAPS_CTRL3D, 64, 0, &mono, {}};
    EXPECT_EQ(sound->CreateSoundBuffer(&secondary, &buffer, nullptr), DSERR_UNINITIALIZED);
    ASSERT_EQ(Initialize(sound.Get(), nullptr), S_OK);

    struct Row {
        const char* name;
        DSBUFFERDESC desc;
        bool withDesc, withOut;
        HRESULT result;
    };
    const Row rows[] = {
        {"no description", {}, false, true, DSERR_INVALIDPARAM},
        {"no place for the buffer", secondary, true, false, DSERR_INVALIDPARAM},
        {"a description of another size", {36, DSBCAPS_STATIC, 64, 0, &mono, {}}, true, true, DSERR_INVALIDPARAM},
        {"a primary buffer with bytes", {sizeof(DSBUFFERDESC), 0x11, 64, 0, nullptr, {}}, true, true, DSERR_INVALIDPARAM},
        {"a primary buffer with a format", {sizeof(DSBUFFERDESC), 0x11, 0, 0, &mono, {}}, true, true, DSERR_INVALIDPARAM},
        {"a secondary buffer without bytes", {sizeof(DSBUFFERDESC), 0x12, 0, 0, &mono, {}}, true, true, DSERR_INVALIDPARAM},
        {"a secondary buffer without format", {sizeof(DSBUFFERDESC), 0x12, 64, 0, nullptr, {}}, true, true, DSERR_INVALIDPARAM},
        {"a format that is not PCM", {sizeof(DSBUFFERDESC), 0x12, 64, 0, &floating, {}}, true, true, DSERR_BADFORMAT},
        {"a 3D buffer of two channels", {sizeof(DSBUFFERDESC), 0x12, 64, 0, &stereo, {}}, true, true, DSERR_INVALIDPARAM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        buffer = reinterpret_cast<IDirectSoundBuffer*>(0x1);
        EXPECT_EQ(sound->CreateSoundBuffer(row.withDesc ? &row.desc : nullptr, row.withOut ? &buffer : nullptr, nullptr),
                  row.result);
        if (row.withOut) {
            EXPECT_EQ(buffer, nullptr);
        }
    }
    EXPECT_EQ(sound->CreateSoundBuffer(&secondary, &buffer, reinterpret_cast<IUnknown*>(sound.Get())), DSERR_NOAGGREGATION);

    // A buffer without 3D control has no property sets.
    DSBUFFERDESC plain{sizeof(DSBUFFERDESC), DSBCAPS_STATIC, 64, 0, &stereo, {}};
    ASSERT_EQ(sound->CreateSoundBuffer(&plain, &buffer, nullptr), S_OK);
    void* properties = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(buffer->QueryInterface(IID_IKsPropertySet, &properties), E_NOINTERFACE);
    EXPECT_EQ(properties, nullptr);
    EXPECT_EQ(buffer->QueryInterface(IID_IKsPropertySet, nullptr), E_POINTER);
    buffer->Release();

    // The property calls: missing data or count, and the driver's own refusals as HRESULTs.
    ComRef<IKsPropertySet> set = Client();
    ASSERT_TRUE(set);
    GUID effect{};
    ULONG returned = 7;
    EXPECT_EQ(set->Set(kSlot0, kSlotEffect, nullptr, 0, nullptr, 16), DSERR_INVALIDPARAM);
    EXPECT_EQ(set->Set(kSlot0, kSlotEffect, nullptr, 0, &effect, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(set->Get(kSlot0, kSlotEffect, nullptr, 0, &effect, sizeof effect, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(set->Get(kSlot0, kSlotEffect, nullptr, 0, nullptr, sizeof effect, &returned), DSERR_INVALIDPARAM);
    EXPECT_EQ(set->Get(kSlot0, kSlotEffect, nullptr, 0, &effect, 8, &returned), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
    EXPECT_EQ(returned, 0u);
    const GUID unknownSet{0x0BADF00D, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    EXPECT_EQ(set->Get(unknownSet, 1, nullptr, 0, &effect, sizeof effect, &returned), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
}

namespace {

// The classic model's device as the console manager gives it: the card's record, named as winmm names it.
class ClassicDevice final : public IKVApi {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT UnusedSlot4() override { return E_NOTIMPL; }
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }
    HRESULT GetInfo(KivaDeviceInfo* info) override
    {
        if (info->cbSize != sizeof *info) return E_INVALIDARG;
        const std::string name = Utf16ToUtf8Lossy(kSimCardName);
        std::memcpy(info->name, name.c_str(), name.size() + 1);
        return S_OK;
    }
    HRESULT GetBusInfo(KivaBusInfo*) override { return E_NOTIMPL; }
    HRESULT GetFeature(REFIID, void**) override { return E_NOTIMPL; }
};

class ClassicManager final : public CConsoleMgrBase {
public:
    ClassicManager() : CConsoleMgrBase(nullptr) {}
    IKVApi* GetDeviceApi() override { return &device_; }

private:
    ClassicDevice device_;
};

// The demonstration on the classic model: its device chosen by the card's name, its context on it.
class SlotKeepingTest : public DirectSoundCardTest {
protected:
    void SetUp() override
    {
        DirectSoundCardTest::SetUp();
        ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--system", std::filesystem::path(OPENAL32_PATH).parent_path().string()}), 0);
        // Another program's client, made while DirectSound is there whatever the test then does.
        InstallDirectSound();
        ASSERT_NE(Other(), nullptr);
        SetEcho();
        before_ = ReadSlot0();
        demo_ = std::make_unique<arcade::COpenALDemo>();
    }
    void TearDown() override
    {
        if (demo_) Stop();
        demo_.reset();
        DirectSoundCardTest::TearDown();
    }
    void Start()
    {
        StepWhile([&] {
            demo_->ChooseDemoDevice(&manager_);
            return STATUS_SUCCESS;
        });
        ASSERT_NE(demo_->Device(), nullptr);
        ASSERT_TRUE(demo_->RestoreFlag());
        ASSERT_EQ(StepWhile([&] { return demo_->CreateContext() ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL; }), STATUS_SUCCESS);
    }
    void Stop()
    {
        StepWhile([&] {
            demo_->DestroyContext();
            demo_->CloseDevice();
            return STATUS_SUCCESS;
        });
    }
    // The server's registration gone: DirectSound cannot be made.
    void RemoveDirectSound() { ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, kDirectSoundKey), ERROR_SUCCESS); }

    static constexpr WCHAR kDirectSoundKey[] = u"CLSID\\{3901CC3F-84B5-4FA4-BA35-AA8172B8A09B}";
    ClassicManager manager_;
    std::unique_ptr<arcade::COpenALDemo> demo_;
    SlotContents before_;
};

}  // namespace

// While the demonstration plays slot 0 holds its reverb; afterwards its former contents, byte for byte.
TEST_F(SlotKeepingTest, SlotZeroHoldsTheReverbMeanwhileAndItsContentsAfter)
{
    ASSERT_EQ(before_.effect, EchoEffect());
    Start();
    EXPECT_TRUE(demo_->SlotSaved());
    const SlotContents during = ReadSlot0();
    EXPECT_EQ(during.effect, ReverbEffect());
    ASSERT_EQ(during.record.size(), 112u);
    EXPECT_EQ(std::memcmp(during.record.data(), arcade::DemoReverbRecord().bytes, 112), 0);
    LONG volume = 0, occlusion = 1;
    float ratio = 0;
    ULONG returned = 0;
    EXPECT_EQ(Other()->Get(kSlot0, kSlotVolume, nullptr, 0, &volume, 4, &returned), S_OK);
    EXPECT_EQ(Other()->Get(kSlot0, kSlotOcclusion, nullptr, 0, &occlusion, 4, &returned), S_OK);
    EXPECT_EQ(Other()->Get(kSlot0, kSlotOcclusionLFRatio, nullptr, 0, &ratio, 4, &returned), S_OK);
    EXPECT_EQ(volume, -1);
    EXPECT_EQ(occlusion, 0);
    EXPECT_EQ(ratio, 0.25f);

    Stop();
    EXPECT_TRUE(ReadSlot0() == before_);
}

// Without DirectSound nothing of slot 0 is read, so nothing is put there or back.
TEST_F(SlotKeepingTest, WithoutDirectSoundSlotZeroIsLeftAlone)
{
    RemoveDirectSound();
    Start();
    EXPECT_FALSE(demo_->SlotSaved());
    EXPECT_TRUE(ReadSlot0() == before_);
    Stop();
    EXPECT_TRUE(ReadSlot0() == before_);
}
