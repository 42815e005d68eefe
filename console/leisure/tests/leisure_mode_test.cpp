// The Leisure mode component as a host sees it: registered, created by category and CLSID through
// Linkbase, initialised, shown, commanded and destroyed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/framework/mode_console.h"
#include "console/leisure/tests/speakers_endpoint.h"
#include "console/framework/testing/run_program.h"
#include "outside/card/card_identity.h"
#include "outside/card/testing/published_card.h"
#include "outside/linkbase/linkbase.h"
#include "platform/win32/user32/testing/message_recorder.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/path_map.h"

namespace {

KVMODECREATEW WideRecord(std::u16string_view name, const WCHAR* id, UINT length)
{
    KVMODECREATEW record{};
    record.cbSize = sizeof record;
    std::copy(name.begin(), name.end(), record.szDevice);
    record.pszDeviceId = id;
    record.cchDeviceId = length;
    return record;
}

class LeisureModeTest : public ::testing::Test {
protected:
    card_testing::PublishedCardNode publishedCard_;  // the card core audio and winmm learn from the device tree
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override
    {
        if (mode_) {
            mode_->Destroy();
            mode_->Release();
        }
        KVFreeUnusedLibraries();
        CoUninitialize();
    }

    // The console, its server and (with coreAudio) the audio service registered as the installer does.
    void Install(bool coreAudio, const std::string& component = LEISURE_COMPONENT_PATH)
    {
        std::vector<std::string> args{INSTALL_SUITE_PATH, "--component", component, "--component", DEVICECONTROL_PATH};
        if (coreAudio) args.insert(args.end(), {"--server", kCoreAudioClsid, CORE_AUDIO_LIBRARY_PATH});
        ASSERT_EQ(RunProgram(args), 0);
    }
    IKVMode2* CreateConsole()
    {
        EXPECT_EQ(KVCreateInstance(CLSID_LeisureModeConsole, nullptr, 0, IID_IKVMode2, reinterpret_cast<void**>(&mode_)),
                  KVINTRFC_OK);
        return mode_;
    }

    TempRegistry registry_;
    IKVMode2* mode_ = nullptr;
};

struct Described {
    int calls = 0;
    UINT reserved = 99;
    UINT size = 0;
    GUID reservedGuid{};
    CLSID clsid{};
    std::u16string name, description;
    UINT extraSize = 0, order = 0;
    char firstTextByte = 1;
};

HRESULT Describe(UINT reserved, const KVPLUGINDESC* d, void* context)
{
    auto* out = static_cast<Described*>(context);
    ++out->calls;
    out->reserved = reserved;
    out->size = d->cbSize;
    out->reservedGuid = d->guidReserved;
    out->clsid = d->clsid;
    out->name = d->pszName;
    out->description = d->pszDescription;
    out->extraSize = d->pExtra->cbSize;
    out->order = d->pExtra->nOrder;
    out->firstTextByte = d->pExtra->szText[0];
    return E_FAIL;  // ignored
}

}  // namespace

TEST_F(LeisureModeTest, RegisteredInItsCategoryAndDescribesItself)
{
    Install(true);
    UINT count = 0;
    ASSERT_EQ(KVEnumComponents(u"CATEGORY_Mode2", nullptr, &count), KVINTRFC_OK);
    ASSERT_EQ(count, 1u);
    CLSID found{};
    ASSERT_EQ(KVEnumComponents(u"CATEGORY_Mode2", &found, &count), KVINTRFC_OK);
    EXPECT_EQ(found, CLSID_LeisureModeConsole);
    WCHAR name[128];
    ASSERT_EQ(KVGetComponentFriendlyName(CLSID_LeisureModeConsole, name, 128, nullptr), KVINTRFC_OK);
    EXPECT_EQ(std::u16string(name), u"Leisure Mode Console");

    IKVMode2* mode = CreateConsole();
    ASSERT_NE(mode, nullptr);
    IKVMode* older = nullptr;
    ASSERT_EQ(mode->QueryInterface(IID_IKVMode, reinterpret_cast<void**>(&older)), S_OK);
    EXPECT_EQ(static_cast<void*>(older), static_cast<void*>(mode));
    older->Release();

    KVPLUGININFO info{12345, 9, 9, 9};
    ASSERT_EQ(mode->GetInfo(&info), S_OK);
    EXPECT_EQ(info.cbSize, 12345u);
    EXPECT_EQ(info.nVersionMajor, 2u);
    EXPECT_EQ(info.nVersionMinor, 0u);
    EXPECT_EQ(info.nVersionExtra, 1u);

    Described d;
    ASSERT_EQ(mode->Describe(Describe, &d), S_OK);
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(d.reserved, 0u);
    EXPECT_EQ(d.size, sizeof(KVPLUGINDESC));
    EXPECT_EQ(d.reservedGuid, GUID_NULL);
    EXPECT_EQ(d.clsid, CLSID_LeisureModeConsole);
    EXPECT_EQ(d.name, u"Leisure Mode Console");
    EXPECT_EQ(d.description, u"The Leisure Mode console manages audio resource in Movie&Music Audio Mode.");
    EXPECT_EQ(d.extraSize, 268u);
    EXPECT_EQ(d.order, 10u);
    EXPECT_EQ(d.firstTextByte, 0);
}

// CreateW reads the record within its fields: no name terminator is an invalid record, the id is bounded
// by the host's length and by its own terminator, and a missing id is an empty one.
TEST_F(LeisureModeTest, CreateWReadsTheRecordWithinItsFields)
{
    Install(true);
    IKVMode2* mode = CreateConsole();
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->SetCallback([](UINT, WPARAM, LPARAM, void*) -> HRESULT { return S_OK; }, nullptr), E_FAIL);
    EXPECT_EQ(mode->CreateW(nullptr), E_INVALIDARG);

    const std::u16string id = SpeakersId();
    KVMODECREATEW unterminated = WideRecord(u"", id.c_str(), static_cast<UINT>(id.size()));
    std::fill(std::begin(unterminated.szDevice), std::end(unterminated.szDevice), u'x');
    EXPECT_EQ(mode->CreateW(&unterminated), E_INVALIDARG);

    // A length beyond the text stops at its terminator (the id sits in a buffer of its own size, so reading
    // past it would be caught).
    std::vector<WCHAR> exact(id.begin(), id.end());
    exact.push_back(0);
    KVMODECREATEW record = WideRecord(kSimCardName, exact.data(), 100000);
    EXPECT_EQ(mode->CreateW(&record), S_OK);
    EXPECT_EQ(mode->SetCallback([](UINT, WPARAM, LPARAM, void*) -> HRESULT { return S_OK; }, nullptr), S_OK);
    // Initialised: a second call changes nothing, even with a record it would refuse.
    EXPECT_EQ(mode->CreateW(&unterminated), S_OK);

    IKVMode2* second = nullptr;
    ASSERT_EQ(KVCreateInstance(CLSID_LeisureModeConsole, nullptr, 0, IID_IKVMode2, reinterpret_cast<void**>(&second)),
              KVINTRFC_OK);
    KVMODECREATEW noId = WideRecord(kSimCardName, nullptr, 500);
    EXPECT_EQ(second->CreateW(&noId), S_OK);
    EXPECT_EQ(second->Destroy(), S_OK);
    second->Release();
}

// Without core audio the console opens the device by the record's name, 8-bit or wide.
TEST_F(LeisureModeTest, WithoutCoreAudioTheDeviceIsOpenedByName)
{
    Install(false);
    IKVMode2* mode = CreateConsole();
    ASSERT_NE(mode, nullptr);
    KVMODECREATE narrow{};
    narrow.cbSize = sizeof narrow;
    std::memset(narrow.szDevice, 'A', sizeof narrow.szDevice);
    EXPECT_EQ(mode->Create(&narrow), E_INVALIDARG);  // no terminator within the field
    std::strcpy(narrow.szDevice, "No such card");
    EXPECT_EQ(mode->Create(&narrow), E_FAIL);
    EXPECT_EQ(mode->Create(nullptr), E_INVALIDARG);
    const std::string name = Utf16ToUtf8Lossy(kSimCardName);
    std::strcpy(narrow.szDevice, name.c_str());
    EXPECT_EQ(mode->Create(&narrow), S_OK);
    EXPECT_EQ(mode->Destroy(), S_OK);
    EXPECT_EQ(mode->SetCallback([](UINT, WPARAM, LPARAM, void*) -> HRESULT { return S_OK; }, nullptr), E_FAIL);

    KVMODECREATEW wide = WideRecord(kSimCardName, nullptr, 0);
    EXPECT_EQ(mode->CreateW(&wide), S_OK);
}

// The window: made by the first Show, handed out by command 8, and closed by the user it asks the host
// to close; commands the console has nothing to do for answer S_OK.
TEST_F(LeisureModeTest, ShowCommandsAndTheUsersClose)
{
    Install(true);
    IKVMode2* mode = CreateConsole();
    ASSERT_NE(mode, nullptr);
    const std::u16string id = SpeakersId();
    KVMODECREATEW record = WideRecord(kSimCardName, id.c_str(), static_cast<UINT>(id.size()));
    ASSERT_EQ(mode->CreateW(&record), S_OK);

    EXPECT_EQ(mode->Command(KVMODECMD_GETHWND, nullptr, 0), S_OK);
    HWND window = reinterpret_cast<HWND>(1);
    EXPECT_EQ(mode->Command(KVMODECMD_GETHWND, reinterpret_cast<UINT*>(&window), 0), S_OK);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(mode->Command(KVMODECMD_QUERY_MODECHANGE, nullptr, 0), S_OK);  // no window, nothing asked

    MessageRecorder host(WM_SYSCOMMAND, WM_SYSCOMMAND);
    ASSERT_EQ(mode->Show(host.Window()), S_OK);
    ASSERT_EQ(mode->Command(KVMODECMD_GETHWND, reinterpret_cast<UINT*>(&window), 0), S_OK);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & 0xC00000, 0);  // no caption
    ASSERT_EQ(mode->Show(host.Window()), S_OK);
    HWND again = nullptr;
    mode->Command(KVMODECMD_GETHWND, reinterpret_cast<UINT*>(&again), 0);
    EXPECT_EQ(again, window);

    for (UINT code : {KVMODECMD_OPENEQ, KVMODECMD_ENDSESSION, KVMODECMD_SUSPEND, KVMODECMD_SESSIONCHANGE,
                      KVMODECMD_RESUME, 14u, 99u})
        EXPECT_EQ(mode->Command(code, nullptr, 0), S_OK) << code;
    EXPECT_EQ(mode->Command(KVMODECMD_DEVICECHANGE, CommandArgument(1), 0), S_OK);
    EXPECT_EQ(mode->Command(KVMODECMD_QUERY_MODECHANGE, nullptr, 0), S_OK);  // no busy screen
    EXPECT_EQ(mode->Command(KVMODECMD_QUERY_CLOSE, nullptr, 0), S_OK);
    EXPECT_EQ(mode->Command(KVMODECMD_DEVICECHANGE, CommandArgument(2), 0), S_OK);

    SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
    std::vector<MSG> posted = host.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wParam, SC_CLOSE);

    EXPECT_EQ(mode->Deactivate(), S_OK);
    EXPECT_EQ(mode->Destroy(), S_OK);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(mode->Destroy(), S_OK);
}

// Without its resource library beside it the console library does not load, so the component cannot be
// created and nothing of the console runs.
TEST_F(LeisureModeTest, WithoutItsResourceLibraryTheComponentCannotBeCreated)
{
    const std::filesystem::path folder = std::filesystem::path(registry_.Folder()) / "lonely";
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "Leisuredesk.so";
    std::filesystem::copy_file(LEISURE_COMPONENT_PATH, copy);
    // The installer itself cannot load it to register it.
    EXPECT_NE(RunProgram({INSTALL_SUITE_PATH, "--component", copy.string()}), 0);
    std::filesystem::copy_file(LEISURE_RESOURCES_PATH, folder / "Leisuredesk.crl");
    Install(true, copy.string());
    std::filesystem::remove(folder / "Leisuredesk.crl");
    IKVMode2* mode = nullptr;
    EXPECT_NE(KVCreateInstance(CLSID_LeisureModeConsole, nullptr, 0, IID_IKVMode2, reinterpret_cast<void**>(&mode)),
              KVINTRFC_OK);
    EXPECT_EQ(mode, nullptr);
}
