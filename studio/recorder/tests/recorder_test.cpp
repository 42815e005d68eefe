// The recorder component through IKVRec, created through Linkbase as the Studio mixer pane creates it: the
// messages it sends the recording schema (the framework's log), the callbacks the schema's messages become,
// and recordings of the simulated card.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "outside/card/card_rig.h"
#include "outside/linkbase/linkbase.h"
#include "outside/weft/load/weftload_api.h"
#include "outside/weft/object_factory.h"
#include "outside/weft/record_messages.h"
#include "outside/weft/weft_log.h"
#include "platform/base/testing/build_files.h"
#include "platform/com/com_runtime.h"
#include "platform/registry/temp_registry.h"
#include "platform/wavefile/wave_file.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "studio/recorder/kv_rec.h"

namespace {

using namespace tavrin;

constexpr char16_t kLineIn[] = u"Line In (Tavrin Sim Audio [0D10])";

// One callback call as recorded. The block is filled for level events and stays zero for others.
struct Event {
    DWORD code;
    DWORD value;
    RecordLevelBlock block;
    ULONG_PTR user;
};

// Sends messages as the schema would: any component may.
struct Sender : CComponent {
    Sender() : CComponent("Test sender") {}
};

// A device list of the test's choosing, in place of Weftlist's while it exists.
struct FakeDeviceEnum : CComponent {
    FakeDeviceEnum() : CComponent("CDeviceEnum") {}
    // Static because the framework creates the component itself, so a test cannot reach the
    // instance. A test fills the list before it asks.
    static inline std::vector<std::pair<std::u16string, DWORD>> devices;
    CMessage* MessageReceiver(CMessage* message) override
    {
        // The handler first sends a device selection, which gets no reply here; just the
        // enumeration request is answered.
        if (!MessageAs<RecordDeviceEnumMessage>(message)) return nullptr;
        auto* reply = static_cast<RecordDeviceEnumMessage*>(CreateObject(RecordDeviceEnumMessage::kName));
        for (const auto& [name, rate] : devices) {
            tagAUDIODEVICEINFO_STRUCT info{};
            // The copy writes no terminator. The zeroed structure supplies it, as long as the name
            // stays within 127 characters.
            name.copy(info.szDeviceName, std::min<size_t>(name.size(), 127));
            info.dwMultiRate = rate;
            reply->AddDeviceInfo(info);
        }
        return reply;
    }
};

// The static makes the folder once per process, however many tests ask.
std::string Folder()
{
    static const std::string folder = base_testing::BuildFolder("recorder");
    return folder;
}

// Brings up COM, the framework and a registered recorder library for each test, and collects
// callback calls in events_. A test calls Create, acts on recorder_, then reads either the
// framework's log through SchemaLog or the recorded events. lock_ guards events_, since callbacks
// can arrive on a framework thread.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        weftload_ = LoadLibraryW(LinuxPathToWindows(WEFTLOAD_PATH).c_str());
        ASSERT_NE(weftload_, nullptr);
        // The framework has to be up before the recorder library is loaded, because its components
        // come from there.
        ASSERT_TRUE(Entry<LoadWeftSystemProc>("LoadWeftSystem")());
        // Registered as the installer registers it.
        HMODULE library = LoadLibraryW(LinuxPathToWindows(STUDIOTAPE_PATH).c_str());
        ASSERT_NE(library, nullptr);
        auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(library, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        // The library was loaded just to register itself. Letting it go means that Create loads it
        // again by way of the registration.
        FreeLibrary(library);
        // Drops what the set-up logged, so that a test sees the log of its own actions.
        ClearLog();
    }
    // Undoes the set-up from the top down: the recorder goes first so that its library counts as
    // unused, then the library, and the framework last, since the recorder and its handler still
    // need it while they are released.
    void TearDown() override
    {
        Release();
        KVFreeUnusedLibraries();
        // Null when the set-up stopped at its first assertion; TearDown runs then too.
        if (weftload_) {
            Entry<UnloadWeftSystemProc>("UnloadWeftSystem")();
            FreeLibrary(weftload_);
        }
        CoUninitialize();
    }
    // The cast is unchecked, so Proc must match the signature of the exported function.
    template <class Proc>
    Proc Entry(const char* name)
    {
        return reinterpret_cast<Proc>(GetProcAddress(weftload_, name));
    }
    IKVRec* Create()
    {
        EXPECT_EQ(KVCreateInstance(CLSID_KVRecorder, nullptr, 0, IID_IKVRec, reinterpret_cast<void**>(&recorder_)), KVINTRFC_OK);
        // Every recorder made here starts with OnEvent registered and the fixture as its user
        // value. Tests that add another callback count on this first one.
        if (recorder_) recorder_->AddCallback(&RecorderTest::OnEvent, reinterpret_cast<ULONG_PTR>(this));
        return recorder_;
    }
    void Release()
    {
        if (recorder_) recorder_->Release();
        // Lets TearDown call this again after a test has already released its recorder.
        recorder_ = nullptr;
    }
    static DWORD OnEvent(DWORD code, DWORD value, void* data, ULONG_PTR user)
    {
        // The user value leads back to the fixture that registered, as a static callback has no
        // object of its own.
        auto* self = reinterpret_cast<RecorderTest*>(user);
        Event event{code, value, {}, user};
        // The level data lasts just for the call, so it is copied here.
        if (code == KVREC_LEVELS && data) event.block = *static_cast<const RecordLevelBlock*>(data);
        {
            std::lock_guard guard(self->lock_);
            self->events_.push_back(event);
        }
        // Notifies after the lock is dropped, so the woken thread can take it at once.
        self->arrived_.notify_all();
        return 0;
    }
    std::vector<Event> Events()
    {
        // Returns a copy, so a test can go through the events while more arrive.
        std::lock_guard guard(lock_);
        return events_;
    }
    void ClearEvents()
    {
        std::lock_guard guard(lock_);
        events_.clear();
    }
    // Waits (in real time) for the framework's thread to report the code.
    bool WaitFor(DWORD code, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        std::unique_lock guard(lock_);
        // The condition looks at the events already stored, so a code that arrived before the wait
        // counts too. Clear the events first when a new occurrence is meant.
        return arrived_.wait_for(guard, limit, [&] {
            return std::any_of(events_.begin(), events_.end(), [&](const Event& e) { return e.code == code; });
        });
    }
    // The log lines of what the schema was sent, without its name.
    static std::vector<std::string> SchemaLog()
    {
        std::vector<std::string> lines;
        // The prefix has 14 characters including its space, which is the length cut off below.
        for (const std::string& line : LoggedEvents())
            if (line.rfind("CRecordSchema ", 0) == 0) lines.push_back(line.substr(14));
        return lines;
    }
    // Throws ObjectNotFound when there is no handler, and adds no reference: a test that keeps the
    // pointer beyond the recorder must add its own.
    static CComponent* Handler() { return CComponent::FindComponent("CRecorderHandler"); }
    // A message of the schema's, delivered to the handler.
    template <class T>
    void Deliver(const std::function<void(T&)>& fill)
    {
        Sender sender;
        auto* message = static_cast<T*>(sender.CreateObject(T::kName));
        fill(*message);
        // The handler has run by the time CallMessage returns, so tests read Events right after
        // Deliver without waiting.
        if (CMessage* reply = sender.CallMessage(Handler(), message)) reply->ReleaseObject();
    }

    // Holds the library's registration for the test. As a member it lasts until after TearDown,
    // when the libraries are gone.
    TempRegistry registry_;
    HMODULE weftload_ = nullptr;
    IKVRec* recorder_ = nullptr;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Event> events_;
};

// Shows that creating a recorder pulls in the framework's components, and that they leave when the
// recorder library is unloaded, not when the recorder is released.
TEST_F(RecorderTest, LoadingTheLibraryLoadsTheFourComponentsInOrderAndUnloadingUnloadsThem)
{
    ASSERT_NE(Create(), nullptr);
    std::vector<std::string> loads;
    for (const std::string& line : LoggedEvents())
        if (line.rfind("load ", 0) == 0) loads.push_back(line);
    EXPECT_EQ(loads, (std::vector<std::string>{"load Weftenc.dll", "load Weftproc.dll", "load Weftlist.dll", "load Weftscheme.scm"}));
    // Values other than the expected ones, so that the checks below show which fields GetInfo
    // writes; cbSize must keep its 99.
    KVPLUGININFO info{99, 9, 9, 9};
    EXPECT_EQ(recorder_->GetInfo(&info), S_OK);
    EXPECT_EQ(info.cbSize, 99u);
    EXPECT_EQ(info.nVersionMajor, 1u);
    EXPECT_EQ(info.nVersionMinor, 0u);
    EXPECT_EQ(info.nVersionExtra, 0u);

    Release();
    // Cleared between the release and the unloading, so the lines found below come from
    // KVFreeUnusedLibraries alone.
    ClearLog();
    KVFreeUnusedLibraries();
    std::vector<std::string> unloads;
    for (const std::string& line : LoggedEvents())
        if (line.rfind("unload ", 0) == 0) unloads.push_back(line);
    // Unloading goes in the same order as loading, not in reverse.
    EXPECT_EQ(unloads, (std::vector<std::string>{"unload Weftenc.dll", "unload Weftproc.dll", "unload Weftlist.dll",
                                                 "unload Weftscheme.scm"}));
}

// Each row makes one interface call and compares the complete list of what the schema logged, so a
// missing, extra or reordered message fails. The rows share one recorder.
TEST_F(RecorderTest, EachCallBecomesTheMessagesOfTheProtocol)
{
    ASSERT_NE(Create(), nullptr);
    // The words differ enough to show which are sent: the 24 in front appears in no expected line.
    _KVSTRUCT_ENCODER_FORMAT encoder{{24, 1, 60, 0, 5, 0}};
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 6, 48000, 0, 0, 0, 18};
    // Just an address to pass along; nothing in the recorder reads through it.
    void* monitor = &format;
    struct Row {
        const char* what;
        std::function<DWORD(IKVRec*)> call;
        std::vector<std::string> sent;
    } rows[] = {
        {"Record, normal", [](IKVRec* r) { return r->Record(7, 0); }, {"RecordControlMessage 0x200000", "RecordControlMessage 0x4000"}},
        {"Record, multichannel", [](IKVRec* r) { return r->Record(7, 1); },
         {"RecordControlMessage 0x100000", "RecordControlMessage 0x4000"}},
        {"SetOutputFile", [](IKVRec* r) { return r->SetOutputFile(u"Z:\\tmp\\take.wav"); },
         {"RecordControlMessage 0x2000", "SetCreatorModuleMessage 1", "RecordConfigMessage 1 Z:\\tmp\\take.wav"}},
        {"SetOutputFile without a path", [](IKVRec* r) { return r->SetOutputFile(nullptr); },
         {"RecordControlMessage 0x2000", "SetCreatorModuleMessage 1"}},
        {"SetFileWriterFormat, 2 channels", [&](IKVRec* r) { return r->SetFileWriterFormat(&encoder, 2); },
         {"WriterFormatMessage 3 1 60 0 5 2"}},
        {"SetFileWriterFormat, no channels", [&](IKVRec* r) { return r->SetFileWriterFormat(&encoder, 0); },
         {"WriterFormatMessage 1 1 60 0 5 0"}},
        {"SetRecordFormatEx", [&](IKVRec* r) { return r->SetRecordFormatEx(&format, 0x3F); },
         {"RecordFormatMessage 1 6 48000 0 0 0 18 0x3f"}},
        {"SetRecordFormat", [&](IKVRec* r) { return r->SetRecordFormat(&format); }, {"RecordFormatMessage 1 6 48000 0 0 0 18 0x0"}},
        {"StopRecording", [](IKVRec* r) { return r->StopRecording(); }, {"RecordControlMessage 0x8000"}},
        {"SetARVLState on", [](IKVRec* r) { return r->SetARVLState(3); }, {"RecordControlMessage 0x20"}},
        {"SetARVLState off", [](IKVRec* r) { return r->SetARVLState(0); }, {"RecordControlMessage 0x40"}},
        {"SetMonitorState on", [&](IKVRec* r) { return r->SetMonitorState(1, monitor); }, {"RecordControlMessage 0x10000"}},
        {"SetMonitorState off", [](IKVRec* r) { return r->SetMonitorState(0, nullptr); }, {"RecordControlMessage 0x20000"}},
        {"SetMonitorRange", [](IKVRec* r) { return r->SetMonitorRange(100); }, {}},
        {"SetRecordingDevice", [](IKVRec* r) { return r->SetRecordingDevice(u"Line In"); }, {"SelectDeviceMessage Line In"}},
        {"GetRecordStatus", [](IKVRec* r) {
             DWORD state = 0, mode = 0;
             return r->GetRecordStatus(&state, &mode, nullptr, nullptr);
         },
         {"RecordControlMessage 0x4"}},
    };
    for (const Row& row : rows) {
        // Cleared for each row, which leaves the messages of the creation and of earlier rows out
        // of the comparison.
        ClearLog();
        EXPECT_EQ(row.call(recorder_), 1u) << row.what;
        EXPECT_EQ(SchemaLog(), row.sent) << row.what;
    }
}

TEST_F(RecorderTest, StatusAndErrorMessagesBecomeTheCallbacksOfTheirCodes)
{
    ASSERT_NE(Create(), nullptr);
    // Type 16 is in no table row, and 0x81 joins the bits of two known types; both must give no
    // call. The lengths of the other rows show that just the elapsed event passes a length on, cut
    // from 59.9 to 59.
    const struct {
        tagSTATUSTYPE type;
        double length;
        std::vector<std::pair<DWORD, DWORD>> calls;
    } statuses[] = {
        {1, 0.0, {{KVREC_STARTED, 0}}},     {2, 3.0, {{KVREC_STOPPED, 0}}},   {4, 59.9, {{KVREC_ELAPSED, 59}}},
        {8, 1.0, {{KVREC_FILECOMPLETE, 0}}}, {128, 0.0, {{KVREC_STATUS128, 0}}}, {16, 1.0, {}},
        {0x81, 1.0, {}},
    };
    for (const auto& row : statuses) {
        ClearEvents();
        Deliver<RecordStatusMessage>([&](RecordStatusMessage& m) {
            m.SetStatusType(row.type);
            m.SetRecordingLength(row.length);
        });
        std::vector<std::pair<DWORD, DWORD>> got;
        for (const Event& e : Events()) got.emplace_back(e.code, e.value);
        EXPECT_EQ(got, row.calls) << "status " << row.type;
    }
    // The last two pairs are types without a table row, which come through unchanged: 3 stays 3,
    // although 1 and 2 are both known.
    const std::pair<ERRORTYPE, DWORD> errors[] = {{1, 1},   {2, 2},    {4, 3},    {8, 4},     {16, 5},    {32, 7},
                                                  {64, 6},  {128, 8},  {256, 9},  {512, 10},  {1024, 11}, {2048, 12},
                                                  {4096, 7}, {8192, 14}, {3, 3},   {0x10000, 0x10000}};
    for (const auto& [type, code] : errors) {
        ClearEvents();
        // The capture makes a named copy, because a structured binding cannot be captured directly
        // in C++17.
        Deliver<RecordErrorMessage>([type = type](RecordErrorMessage& m) { m.SetErrorType(type); });
        const std::vector<Event> got = Events();
        // Stops the test here if the count is wrong, since the checks below index the first event.
        ASSERT_EQ(got.size(), 1u) << "error type " << type;
        EXPECT_EQ(got[0].code, KVREC_ERROR);
        EXPECT_EQ(got[0].value, code) << "error type " << type;
        EXPECT_EQ(got[0].user, reinterpret_cast<ULONG_PTR>(this));
    }
}

TEST_F(RecorderTest, LevelsArriveAsABlockOfAtMostEightChannelsWhileMonitoringIsOn)
{
    ASSERT_NE(Create(), nullptr);
    // More levels than the block can hold, and each different, so the checks can tell that the
    // first eight were kept in order.
    const long levels[12] = {-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12};
    Deliver<RecordingLevelMessage>([&](RecordingLevelMessage& m) {
        m.SetLevel(12, levels);
        m.SetLevelRange(-90, 0);
    });
    std::vector<Event> got = Events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, KVREC_LEVELS);
    // The block's size in bytes: three fields and eight levels of 4 bytes each, 12 + 32 = 44. It
    // stays the same for fewer channels.
    EXPECT_EQ(got[0].value, 44u);
    EXPECT_EQ(got[0].block.nChannels, 8);
    EXPECT_EQ(got[0].block.nRangeLow, -90);
    EXPECT_EQ(got[0].block.nRangeHigh, 0);
    EXPECT_EQ(got[0].block.nLevels[7], -8);

    ClearEvents();
    Deliver<RecordingLevelMessage>([&](RecordingLevelMessage& m) { m.SetLevel(-3, levels); });
    got = Events();
    ASSERT_EQ(got.size(), 1u) << "a negative count stores nothing: the message keeps none";
    EXPECT_EQ(got[0].block.nChannels, 0);
    // No range was set on this message, so 256 is the value the message holds by itself.
    EXPECT_EQ(got[0].block.nRangeHigh, 256);

    ClearEvents();
    // Switching monitoring off makes the handler drop the next level message before it reaches the
    // owner. Delivery is synchronous, so an empty list right after it is a real result.
    ASSERT_EQ(recorder_->SetMonitorState(0, nullptr), 1u);
    Deliver<RecordingLevelMessage>([&](RecordingLevelMessage& m) { m.SetLevel(2, levels); });
    EXPECT_TRUE(Events().empty());
}

TEST_F(RecorderTest, ACallbackIsRemovedByItsFunctionAndUserValueFirstMatchFirst)
{
    ASSERT_NE(Create(), nullptr);
    // A value that differs from the registered one. It is used just for a removal, so OnEvent
    // never turns it into a pointer.
    const auto other = reinterpret_cast<ULONG_PTR>(this) + 1;
    EXPECT_EQ(recorder_->AddCallback(&RecorderTest::OnEvent, reinterpret_cast<ULONG_PTR>(this)), 1u);  // a second one
    // Delivers one status message and counts the calls it causes, which equals the number of
    // registered entries.
    const auto deliveries = [&] {
        ClearEvents();
        Deliver<RecordStatusMessage>([](RecordStatusMessage& m) { m.SetStatusType(1); });
        return Events().size();
    };
    EXPECT_EQ(deliveries(), 2u);
    // Answers 1 although nothing matches, so the count afterwards is what shows that both entries
    // stayed.
    EXPECT_EQ(recorder_->RemoveCallback(&RecorderTest::OnEvent, other), 1u);
    EXPECT_EQ(deliveries(), 2u) << "the right function with another user value removes nothing";
    EXPECT_EQ(recorder_->RemoveCallback(&RecorderTest::OnEvent, reinterpret_cast<ULONG_PTR>(this)), 1u);
    EXPECT_EQ(deliveries(), 1u) << "of two alike, the first goes";
}

TEST_F(RecorderTest, MultiRateIsThatOfTheRememberedDeviceByNameOrByItsBracketedTail)
{
    ASSERT_NE(Create(), nullptr);
    ObjectFactoryClass<FakeDeviceEnum> fakeList("CDeviceEnum", "Module", false, 1, 0, "devices of the test's", "none");
    // Longer than the 127 characters that are remembered, to tell the name that is sent from the
    // one that is compared.
    const std::u16string longName(200, u'x');
    // The order matters. For the tail "[0D10])" the first entry lacks the closing parenthesis and
    // so does the second; the third matches and gives 4, although the fourth holds the tail as
    // well.
    FakeDeviceEnum::devices = {{u"Speakers [0D10]", 2},
                               {u"[0D10] Line", 3},
                               {u"Line In (Card [0D10])", 4},
                               {u"MIC (CARD [0D10])", 5},
                               {longName.substr(0, 127), 6}};
    // A result of 99 means no match. In the row in lower case the tail "[0d10])" is found nowhere,
    // as the search minds case, and the comparison of whole names gives 5.
    const struct {
        std::u16string remembered;
        int expected;
    } rows[] = {
        {u"Line In (Other [0D10])", 4},  // the tail "[0D10])" inside a name, after its first character
        {u"X [0D10] Line", 99},          // "[0D10] Line" begins a name: no match
        {u"mic (card [0d10])", 5},       // the whole name, in another case
        {u"Nothing", 99},
        {u"", 99},
        {longName, 6},  // remembered cut to 127 characters
    };
    for (const auto& row : rows) {
        ClearLog();
        ASSERT_EQ(recorder_->SetRecordingDevice(row.remembered.c_str()), 1u);
        // Turning each 16-bit character into a char works because the names in the rows are plain
        // ASCII.
        EXPECT_EQ(SchemaLog().back(), "SelectDeviceMessage " + std::string(row.remembered.begin(), row.remembered.end()))
            << "the name is sent whole";
        // Preset to a rate that no device has; it survives when nothing matches, while the call
        // still answers 1.
        int multiRate = 99;
        EXPECT_EQ(recorder_->IsMultiRateSupported(&multiRate), 1u);
        EXPECT_EQ(multiRate, row.expected);
    }
}

TEST_F(RecorderTest, WithoutTheSchemaEveryCallSendsNothingAndAnswersZero)
{
    auto unload = Entry<UnloadWeftComponentProc>("UnloadWeftComponent");
    auto load = Entry<LoadWeftComponentProc>("LoadWeftComponent");
    // The recorder library stays loaded; the handler and its schema go with the last recorder.
    ASSERT_NE(Create(), nullptr);
    // The schema component must be gone before its library can be unloaded, and it goes with the
    // handler that holds it.
    Release();
    ASSERT_TRUE(unload(u"Weftscheme.scm"));
    // Confirms that no handler is left, which the rest of the test depends on: a surviving one
    // would still hold its schema.
    EXPECT_THROW(Handler(), ObjectNotFound);
    // Creation succeeds all the same, since Init ignores a missing handler.
    ASSERT_NE(Create(), nullptr);
    ClearLog();
    // Distinct values in each output, to show that a failing call writes none of them.
    DWORD state = 55, mode = 66;
    ULONG_PTR context = 77;
    void* monitor = &state;
    EXPECT_EQ(recorder_->SetOutputFile(u"Z:\\tmp\\x.wav"), 0u);
    EXPECT_EQ(recorder_->Record(1, 0), 0u);
    EXPECT_EQ(recorder_->GetRecordStatus(&state, &mode, &context, &monitor), 0u);
    EXPECT_EQ(state, 55u);
    EXPECT_EQ(mode, 66u);
    EXPECT_EQ(context, 77u);
    EXPECT_EQ(monitor, &state);
    // Callbacks are kept by the recorder itself, so adding and removing them answers 1 without a
    // handler.
    EXPECT_EQ(recorder_->AddCallback(&RecorderTest::OnEvent, 1), 1u);
    EXPECT_EQ(recorder_->RemoveCallback(&RecorderTest::OnEvent, 1), 1u);
    EXPECT_TRUE(SchemaLog().empty());
    Release();
    // Puts the component back, so that TearDown meets the framework as the set-up left it.
    ASSERT_TRUE(load(u"Weftscheme.scm"));
}

// Adds a simulated card, so that real recordings run on the framework's own thread. Tests here
// wait for events instead of delivering them.
class RecordingTest : public RecorderTest {
protected:
    void SetUp() override
    {
        RecorderTest::SetUp();
        rig_ = std::make_unique<CCardRig>();
        ASSERT_EQ(rig_->Start(), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        // The recorder and the framework go first, while the card still exists, so that nothing is
        // recording from it when the rig is destroyed.
        RecorderTest::TearDown();
        rig_.reset();
    }
    // A WAV recording of Line In, fed as the mixer pane feeds it, running once this returns.
    std::string Start(const std::string& name)
    {
        // The process number keeps test runs that share the folder from writing to the same file.
        const std::string file = Folder() + "/" + std::to_string(getpid()) + "-" + name;
        // Removes a leftover of that name, so a file found later comes from this recording.
        std::remove(file.c_str());
        EXPECT_NE(Create(), nullptr);
        // The derived fields have to agree: 2 channels of 16 bits make 4 bytes a frame, and 48000
        // frames make 192000 bytes a second.
        WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 18};
        // These checks are EXPECT and not ASSERT because ASSERT returns without a value, which a
        // function returning a string does not allow.
        EXPECT_EQ(recorder_->SetRecordingDevice(kLineIn), 1u);
        EXPECT_EQ(recorder_->SetRecordFormatEx(&format, 0), 1u);
        EXPECT_EQ(recorder_->SetOutputFile(LinuxPathToWindows(file).c_str()), 1u);
        EXPECT_EQ(recorder_->Record(1234, 0), 1u);
        // Record returns before the start is certain; the event tells that the recording runs.
        EXPECT_TRUE(WaitFor(KVREC_STARTED));
        return file;
    }

    std::unique_ptr<CCardRig> rig_;
};

TEST_F(RecordingTest, TheStatusSaysRecordingWhileItRunsAndLeavesNullPointersAlone)
{
    const std::string file = Start("status.wav");
    DWORD state = 0, mode = 0;
    ULONG_PTR context = 0;
    // Starts as another address than the one expected, so the comparison below shows that the call
    // wrote it.
    void* monitor = this;
    // Serves as the monitor value to be handed back. The recorder stores the address without
    // reading through it.
    ASSERT_EQ(recorder_->SetMonitorState(1, &state), 1u);
    ASSERT_EQ(recorder_->GetRecordStatus(&state, &mode, &context, &monitor), 1u);
    EXPECT_EQ(state, KVREC_STATE_RECORDING);
    EXPECT_EQ(mode, KVREC_MODE_RECORDING);
    // The context that Start passed to Record.
    EXPECT_EQ(context, 1234u);
    EXPECT_EQ(monitor, &state);
    ASSERT_EQ(recorder_->StopRecording(), 1u);
    // The file is complete at this event, so reading it below does not race with the writer.
    ASSERT_TRUE(WaitFor(KVREC_FILECOMPLETE));
    // Null for the last two must be accepted and skipped.
    ASSERT_EQ(recorder_->GetRecordStatus(&state, &mode, nullptr, nullptr), 1u);
    EXPECT_EQ(state, KVREC_STATE_IDLE);
    EXPECT_EQ(mode, KVREC_MODE_IDLE);
    CWaveFileReader reader;
    ASSERT_EQ(reader.Open(file), WaveFileError::None);
    EXPECT_EQ(reader.Format().SampleRate, 48000u);
    EXPECT_FALSE(reader.Truncated());
    // Started, stopped, the file complete: in that order.
    std::vector<DWORD> order;
    // Elapsed and level events are left out, because how many arrive depends on timing.
    for (const Event& e : Events())
        if (e.code == KVREC_STARTED || e.code == KVREC_STOPPED || e.code == KVREC_FILECOMPLETE) order.push_back(e.code);
    EXPECT_EQ(order, (std::vector<DWORD>{KVREC_STARTED, KVREC_STOPPED, KVREC_FILECOMPLETE}));
}

// The pane offers to move the take as soon as the stop returns, and a second stop (the pane closing) must
// not find it still recording.
TEST_F(RecordingTest, AStopReturnsWithTheRecordingEndedAndItsFileWhole)
{
    const std::string file = Start("stopped.wav");
    // No wait follows: the idle state and the readable file must hold as soon as this call
    // returns.
    ASSERT_EQ(recorder_->StopRecording(), 1u);
    DWORD state = 0, mode = 0;
    ASSERT_EQ(recorder_->GetRecordStatus(&state, &mode, nullptr, nullptr), 1u);
    EXPECT_EQ(state, KVREC_STATE_IDLE);
    EXPECT_EQ(mode, KVREC_MODE_IDLE);
    CWaveFileReader reader;
    ASSERT_EQ(reader.Open(file), WaveFileError::None);
    EXPECT_FALSE(reader.Truncated());
    // Checked after the file, because the event may still be on its way when the stop returns.
    EXPECT_TRUE(WaitFor(KVREC_FILECOMPLETE));
}

TEST_F(RecordingTest, ARecorderReleasedMidRecordingHearsNothingMoreAndTheFileIsWhole)
{
    const std::string file = Start("released.wav");
    // Counted before the release, to compare with the number after it.
    const size_t before = Events().size();
    // The schema goes with the handler, and its thread has finished the file once the release returns.
    Release();
    EXPECT_EQ(Events().size(), before);
    CWaveFileReader reader;
    ASSERT_EQ(reader.Open(file), WaveFileError::None);
    // The recording was never stopped by a call, so an intact file shows that the release itself
    // ended and finished it.
    EXPECT_FALSE(reader.Truncated());
}

// One thread keeps sending elapsed messages to the handler while another releases the recorder. A
// delivery that begins after the release has returned must add no event.
TEST_F(RecorderTest, AReleaseWaitsForACallbackUnderWayAndNoneComesAfterIt)
{
    // Repeated because the release meets a callback at a different moment each time.
    for (int round = 0; round < 20; ++round) {
        ASSERT_NE(Create(), nullptr);
        CComponent* handler = Handler();
        // Also keeps the handler alive after the recorder has let it go, so that late messages
        // still have a receiver.
        handler->AddReference();  // the schema's side keeps delivering to it
        std::atomic<bool> released{false}, lateCall{false};
        std::atomic<int> afterRelease{0};
        std::thread deliverer([&] {
            Sender sender;
            // Goes on until three deliveries have begun after the release, so that the case under
            // test surely occurs.
            while (afterRelease < 3) {
                auto* status = static_cast<RecordStatusMessage*>(sender.CreateObject(RecordStatusMessage::kName));
                status->SetStatusType(4);
                const size_t before = Events().size();
                // Read before the delivery: one that began earlier may properly add an event while
                // the release waits, so just those started afterwards are judged.
                const bool wasReleased = released;
                // The result is not kept, since the handler answers a status message with null.
                sender.CallMessage(handler, status);
                if (wasReleased) {
                    if (Events().size() != before) lateCall = true;
                    ++afterRelease;
                }
            }
        });
        while (Events().size() < 3) std::this_thread::yield();
        // Called once at least three events have arrived, so the deliveries are in full flow.
        Release();
        // Set after the release has returned, because the promise of silence starts there.
        released = true;
        // The thread uses the handler, so it must have ended before the extra reference is given
        // back.
        deliverer.join();
        handler->ReleaseObject();
        EXPECT_FALSE(lateCall) << "round " << round;
        // Empties the list so that the next round waits for three events of its own.
        ClearEvents();
    }
}

}  // namespace
