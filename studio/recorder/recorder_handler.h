#pragma once
// The recorder's component of the recording framework, "Record_Module": it sends the recorder's requests to
// the recording schema ("CRecordSchema") as messages and turns the schema's status, level and error messages
// into calls of its owner's callbacks. One per process, made through the factory this library registers.
#include <atomic>
#include <mutex>
#include <string>

#include "outside/weft/record_messages.h"

class CRecorder;
struct _KVSTRUCT_ENCODER_FORMAT;

namespace tavrin {

class CRecorderHandler : public CComponent {
public:
    CRecorderHandler();
    ~CRecorderHandler() override;

    void Initialize() override;
    CMessage* MessageReceiver(CMessage* message) override;

    void RegisterSelf();
    void UnRegisterSelf();
    void SetOwner(void* owner);
    // Clears the owner when it is this one. Waits for a callback of it under way: once this returns, no
    // message of the schema reaches it.
    void ReleaseOwner(void* owner);

    void SendRecordControlMessage(CONTROLTYPE type);
    void StopRecording();
    void SetARVLState(void* state);
    void SetMonitorState(void* state);
    void SetMonitorRange(int range);
    void SendConfigurationMessage(CONFIGTYPE type, const WCHAR* path);
    void SendFileWriterFormatMessage(const _KVSTRUCT_ENCODER_FORMAT* format, int channels);
    void SendRecordFormatMessage(WAVEFORMATEX& format, unsigned long extra);
    void SendSelectDeviceMessage(const WCHAR* name);
    void SetRecordingDevice(void* name);
    void SendSelectEffectMessage(GUID* effect);
    void GetRecordStatus(void* state, void* mode);
    void IsMultiRateSupported(int* supported);
    CMessage* ParentMessageReceiver(CMessage* message);

    void StatusMessageHandler(RecordStatusMessage* message);
    void RecordingLevelMessageHandler(RecordingLevelMessage* message);
    void ErrorMessageHandler(RecordErrorMessage* message);

    // The code the owner receives for an error type (a type the table lacks is passed on as it is).
    static DWORD ErrorCode(ERRORTYPE type);
    int MonitorRange() const { return monitorRange_; }
    std::u16string DeviceName() const;

private:
    // CreateObject, fill, CallMessage to the schema; the reply released. False without a schema.
    template <class T, class Fill>
    bool Send(const char* className, Fill fill);
    void Fire(DWORD code, DWORD value, void* data);

    CComponent* schema_ = nullptr;
    // Who receives the events; guarded so that an owner going away waits for a callback under way.
    std::recursive_mutex ownerLock_;
    CRecorder* owner_ = nullptr;
    int monitorRange_ = 1;
    std::atomic<long> monitorState_{0};
    mutable std::mutex deviceLock_;
    std::u16string device_;
};

} // namespace tavrin
