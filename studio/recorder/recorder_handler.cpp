/*
 * Carries requests to the recording schema as framework messages and turns the schema's messages
 * into events for one owning recorder. Most requests go through Send, which creates a message,
 * fills it, delivers it and releases the reply. In the other direction MessageReceiver sorts
 * incoming messages by class, and the handlers for them end in Fire, which calls the owner while
 * holding the owner lock. That lock is recursive, so a callback may call back into the recorder on
 * the same thread, and a recorder going away waits on it. Initialize must have set the schema
 * before a request can be sent.
 */
#include "studio/recorder/recorder_handler.h"

#include <algorithm>

#include "outside/weft/object_factory.h"
#include "platform/base/wide_string.h"
#include "studio/recorder/kv_rec.h"
#include "studio/recorder/recorder.h"

namespace tavrin {

namespace {

// The first name must equal the one the recorder passes to FindComponent and
// CreateComponentExternal. It differs from the name the constructor gives the base class.
ObjectFactoryClass<CRecorderHandler> handlerFactory("CRecorderHandler", "Module", false, 8, 1, "Unspecified description",
                                                    "No usage notes provided");

// A remembered device name: up to 127 characters.
constexpr size_t kDeviceNameChars = 127;

// Error types and the codes the owner receives; 32 and 4096 both give 7, and nothing gives 13.
struct ErrorRow {
    ERRORTYPE Type;
    DWORD Code;
};
// Types are matched whole, not bit by bit: 3 is 1 and 2 together, finds no row, and is passed on
// as 3.
constexpr ErrorRow kErrorCodes[] = {{1, 1},    {2, 2},    {4, 3},     {8, 4},     {16, 5},    {32, 7},     {64, 6},
                                    {128, 8},  {256, 9},  {512, 10},  {1024, 11}, {2048, 12}, {4096, 7},   {8192, 14}};

// Status types and the callback codes they give.
struct StatusRow {
    tagSTATUSTYPE Type;
    UINT Code;
};
// Types outside this table cause no callback, for example 16, or 0x81, which combines two listed
// types.
constexpr StatusRow kStatusCodes[] = {
    {1, KVREC_STARTED}, {2, KVREC_STOPPED}, {4, KVREC_ELAPSED}, {8, KVREC_FILECOMPLETE}, {128, KVREC_STATUS128}};

} // namespace

// Does not look for the schema; until Initialize has run, schema_ is null and requests send
// nothing.
CRecorderHandler::CRecorderHandler() : CComponent("Record_Module") {}

CRecorderHandler::~CRecorderHandler()
{
    if (!schema_) return;
    UnRegisterSelf();
    // Gives back the one reference that Initialize took or received.
    schema_->ReleaseObject();
}

void CRecorderHandler::Initialize()
{
    try {
        schema_ = FindComponent("CRecordSchema");
        // Makes the found case equal to the created one, so that the destructor can release once
        // in both.
        schema_->AddReference();
    } catch (const ObjectNotFound&) {
        schema_ = CreateComponent("CRecordSchema");
    }
    // Monitoring starts switched on: levels reach the owner before anyone has called
    // SetMonitorState.
    monitorState_ = 1;
    RegisterSelf();
}

// The cast to T is unchecked, so className must name exactly that class. CallMessage takes over
// the message, which is why just the reply is released here.
template <class T, class Fill>
bool CRecorderHandler::Send(const char* className, Fill fill)
{
    if (!schema_) return false;
    auto* message = static_cast<T*>(CreateObject(className));
    fill(*message);
    if (CMessage* reply = CallMessage(schema_, message)) reply->ReleaseObject();
    return true;
}

void CRecorderHandler::RegisterSelf()
{
    Send<SetCreatorModuleMessage>("SetCreatorModuleMessage", [this](SetCreatorModuleMessage& m) {
        m.SetComponent(this);
        m.SetControlType(kCreatorModuleRegister);
    });
}

void CRecorderHandler::UnRegisterSelf() {}

// The pointer must have started as a CRecorder*, since a cast from void* adjusts nothing. The call
// waits while another thread is in a callback; on the callback's own thread the recursive lock
// lets it pass.
void CRecorderHandler::SetOwner(void* owner)
{
    std::lock_guard guard(ownerLock_);
    owner_ = static_cast<CRecorder*>(owner);
}

void CRecorderHandler::ReleaseOwner(void* owner)
{
    std::lock_guard guard(ownerLock_);
    // The comparison keeps a recorder that goes away from clearing another one that has claimed
    // the shared handler since.
    if (owner_ == owner) owner_ = nullptr;
}

void CRecorderHandler::SendRecordControlMessage(CONTROLTYPE type)
{
    Send<RecordControlMessage>("RecordControlMessage", [type](RecordControlMessage& m) { m.SetControlType(type); });
}

void CRecorderHandler::StopRecording() { SendRecordControlMessage(kRecordStop); }

void CRecorderHandler::SetARVLState(void* state) { SendRecordControlMessage(state ? kRecordArvlOn : kRecordArvlOff); }

void CRecorderHandler::SetMonitorState(void* state)
{
    // Set before the message goes out, so levels that follow the switch already meet the new
    // state. It is atomic because the level handler reads it without a lock.
    monitorState_ = state ? 1 : 0;
    SendRecordControlMessage(state ? kRecordMonitorOn : kRecordMonitorOff);
}

// Sends nothing; the value is just kept for MonitorRange.
void CRecorderHandler::SetMonitorRange(int range) { monitorRange_ = range; }

void CRecorderHandler::SendConfigurationMessage(CONFIGTYPE type, const WCHAR* path)
{
    // Registers again before each configuration message, even when the missing path below means
    // that no configuration follows.
    RegisterSelf();
    if (!schema_) return;
    auto* message = static_cast<RecordConfigMessage*>(CreateObject("RecordConfigMessage"));
    message->SetConfigType(type);
    if (type & kRecordConfigOutputFile) {
        if (!path) {
            // A message that is not sent still belongs to this method and must be released here,
            // which is also why Send is not used.
            message->ReleaseObject();
            return;
        }
        std::u16string file(path);
        message->SetOutputFile(file);
    }
    if (CMessage* reply = CallMessage(schema_, message)) reply->ReleaseObject();
}

void CRecorderHandler::SendFileWriterFormatMessage(const _KVSTRUCT_ENCODER_FORMAT* format, int channels)
{
    Send<WriterFormatMessage>("WriterFormatMessage", [&](WriterFormatMessage& m) {
        // Words 1 to 4 are sent and the first is left out: {24, 1, 60, 0, 5, 0} travels as 1, 60,
        // 0, 5.
        m.SetEncoderFormat(format->dwWords[1], format->dwWords[2], format->dwWords[3], format->dwWords[4]);
        // A count of zero or less is not sent, and the control type tells the schema whether a
        // channel count is present.
        if (channels > 0) {
            m.SetControlType(kWriterEncoderWordsAndChannels);
            m.SetChannels(channels);
        } else {
            m.SetControlType(kWriterEncoderWords);
        }
    });
}

void CRecorderHandler::SendRecordFormatMessage(WAVEFORMATEX& format, unsigned long extra)
{
    Send<RecordFormatMessage>("RecordFormatMessage", [&](RecordFormatMessage& m) { m.SetRecordFormat(format, extra); });
}

void CRecorderHandler::SendSelectDeviceMessage(const WCHAR* name)
{
    std::u16string device = name ? std::u16string(name) : std::u16string();
    {
        std::lock_guard guard(deviceLock_);
        // The remembered name is cut but the one sent is whole: of 200 characters 127 are kept and
        // 200 go out. The lock ends with this block so that no framework code runs under it.
        device_ = device.substr(0, kDeviceNameChars);
    }
    Send<SelectDeviceMessage>("SelectDeviceMessage", [&](SelectDeviceMessage& m) { m.SetDevice(device); });
}

void CRecorderHandler::SetRecordingDevice(void* name) { SendSelectDeviceMessage(static_cast<const WCHAR*>(name)); }

void CRecorderHandler::SendSelectEffectMessage(GUID* effect)
{
    Send<SelectEffectMessage>("SelectEffectMessage", [&](SelectEffectMessage& m) {
        if (effect) m.AddEffect(*effect);
    });
}

std::u16string CRecorderHandler::DeviceName() const
{
    std::lock_guard guard(deviceLock_);
    return device_;
}

// Both pointers must be valid DWORDs. They stay untouched when there is no schema or no status
// reply, which the recorder relies on.
void CRecorderHandler::GetRecordStatus(void* state, void* mode)
{
    if (!schema_) return;
    auto* message = static_cast<RecordControlMessage*>(CreateObject("RecordControlMessage"));
    message->SetControlType(kRecordStatusQuery);
    CMessage* reply = CallMessage(schema_, message);
    // A reply of another class is no reply.
    if (auto* status = dynamic_cast<RecordStatusMessage*>(reply)) {
        *static_cast<DWORD*>(state) = (status->GetStatusType() & kStatusRecording) ? KVREC_STATE_RECORDING : KVREC_STATE_IDLE;
        *static_cast<DWORD*>(mode) = (status->GetStatusType() & kStatusRecordingMode) ? KVREC_MODE_RECORDING : KVREC_MODE_IDLE;
    }
    // The reply is released whatever its class, and after the last read through status, which is
    // the same object.
    if (reply) reply->ReleaseObject();
}

void CRecorderHandler::IsMultiRateSupported(int* supported)
{
    // Each query makes its own device list and releases it at the end, so nothing about devices is
    // cached here.
    CComponent* list = CreateComponent("CDeviceEnum");
    if (!list) return;
    const std::u16string device = DeviceName();
    auto* select = static_cast<SelectDeviceMessage*>(CreateObject("SelectDeviceMessage"));
    std::u16string name = device;
    select->SetDevice(name);
    if (CMessage* reply = CallMessage(list, select)) reply->ReleaseObject();
    CMessage* reply = CallMessage(list, CreateObject("RecordDeviceEnumMessage"));
    if (auto* devices = dynamic_cast<RecordDeviceEnumMessage*>(reply)) {
        const size_t bracket = device.rfind(u'[');
        // The tail starts at the last bracket: "Line In (Other [0D10])" gives "[0D10])". Without a
        // bracket the whole name serves as the tail.
        const std::u16string tail = bracket == std::u16string::npos ? device : device.substr(bracket);
        long count = 0;
        devices->GetNumDevices(count);
        for (long i = 0; i < count; ++i) {
            tagAUDIODEVICEINFO_STRUCT info{};
            if (!devices->GetDeviceInfo(i, info)) break;
            const std::u16string candidate(info.szDeviceName, WideLength(info.szDeviceName, std::size(info.szDeviceName)));
            const size_t at = candidate.find(tail);
            // A name matches as a whole in any case, or when it holds the tail, in exact case,
            // after its first character. An empty remembered name is found at position 0 and so
            // matches nothing through the tail. The first match in list order wins.
            if (WideEqualNoCase(candidate, device) || (at != std::u16string::npos && at > 0)) {
                *supported = static_cast<int>(info.dwMultiRate);
                break;
            }
        }
    }
    if (reply) reply->ReleaseObject();
    list->ReleaseObject();
}

// The three event classes are used up here and answered with null; other messages keep the base
// class's treatment.
CMessage* CRecorderHandler::MessageReceiver(CMessage* message)
{
    if (auto* status = dynamic_cast<RecordStatusMessage*>(message)) {
        StatusMessageHandler(status);
        return nullptr;
    }
    if (auto* level = dynamic_cast<RecordingLevelMessage*>(message)) {
        RecordingLevelMessageHandler(level);
        return nullptr;
    }
    if (auto* error = dynamic_cast<RecordErrorMessage*>(message)) {
        ErrorMessageHandler(error);
        return nullptr;
    }
    return CComponent::MessageReceiver(message);
}

CMessage* CRecorderHandler::ParentMessageReceiver(CMessage* message) { return CComponent::MessageReceiver(message); }

void CRecorderHandler::Fire(DWORD code, DWORD value, void* data)
{
    // Held for the whole callback, which is what makes ReleaseOwner wait. Without an owner the
    // event is dropped.
    std::lock_guard guard(ownerLock_);
    if (owner_) owner_->FireCallbacks(code, value, data);
}

void CRecorderHandler::StatusMessageHandler(RecordStatusMessage* message)
{
    for (const StatusRow& row : kStatusCodes) {
        if (row.Type != message->GetStatusType()) continue;
        // The length loses its fraction, so 59.9 seconds arrives as 59. The other codes carry 0.
        const DWORD value = row.Code == KVREC_ELAPSED ? static_cast<DWORD>(message->GetRecordingLength()) : 0;
        Fire(row.Code, value, nullptr);
        return;
    }
}

void CRecorderHandler::RecordingLevelMessageHandler(RecordingLevelMessage* message)
{
    if (!monitorState_) return;
    RecordLevelBlock block{};
    long count = 0;
    message->GetTotalChannels(count);
    // Keeps the count within both arrays: 12 channels become 8 and a negative count becomes 0.
    count = std::clamp(count, 0L, kMostLevelChannels);
    long levels[kMostLevelChannels] = {};
    message->GetLevel(count, levels);
    long low = 0, high = 0;
    message->GetLevelRange(low, high);
    block.nChannels = static_cast<LONG>(count);
    block.nRangeLow = static_cast<LONG>(low);
    block.nRangeHigh = static_cast<LONG>(high);
    for (long c = 0; c < count; ++c) block.nLevels[c] = static_cast<LONG>(levels[c]);
    // The block lives on this stack frame, so a callback must copy what it wants to keep.
    Fire(KVREC_LEVELS, sizeof block, &block);
}

DWORD CRecorderHandler::ErrorCode(ERRORTYPE type)
{
    for (const ErrorRow& row : kErrorCodes)
        if (row.Type == type) return row.Code;
    // Unknown types are not dropped, so the owner hears of each error message, if need be with the
    // raw type.
    return static_cast<DWORD>(type);
}

void CRecorderHandler::ErrorMessageHandler(RecordErrorMessage* message)
{
    Fire(KVREC_ERROR, ErrorCode(message->GetErrorType()), nullptr);
}

} // namespace tavrin
