#pragma once
// The recorder component (IKVRec): each call goes to the recording framework as messages through the
// framework component "Record_Module" (the handler), and the framework's status, level and error messages
// come back as calls of the callbacks its host registered.
#include <mutex>
#include <vector>

#include "console/framework/kv_unknown.h"
#include "studio/recorder/kv_rec.h"

namespace tavrin {
class CRecorderHandler;
}

struct RecorderCallbackEntry {
    RecorderCallback function;
    ULONG_PTR user;
};

class CRecorder : public CKVUnknown {
public:
    static HRESULT CreateInstance(IUnknown* outer, INondelegatingUnknown** object);

    explicit CRecorder(IUnknown* outer);
    ~CRecorder() override;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;
    HRESULT Init() override;
    void OnFinalRelease() override;

    // Calls every callback in list order with the entry's user value.
    void FireCallbacks(DWORD code, DWORD value, void* data);

    // The interface's methods.
    HRESULT GetInfo(KVPLUGININFO* info);
    DWORD SetOutputFile(const WCHAR* path);
    DWORD SetFileWriterFormat(const _KVSTRUCT_ENCODER_FORMAT* format, int channels);
    DWORD SetRecordFormat(const WAVEFORMATEX* format);
    DWORD Record(ULONG_PTR context, int flag);
    DWORD StopRecording();
    DWORD GetRecordStatus(DWORD* state, DWORD* mode, ULONG_PTR* context, void** monitor);
    DWORD SetARVLState(int state);
    DWORD SetMonitorRange(int range);
    DWORD SetMonitorState(int state, void* monitor);
    DWORD SetRecordingDevice(const WCHAR* device);
    DWORD AddCallback(RecorderCallback callback, ULONG_PTR user);
    DWORD RemoveCallback(RecorderCallback callback, ULONG_PTR user);
    DWORD SetRecordFormatEx(const WAVEFORMATEX* format, DWORD extra);
    DWORD IsMultiRateSupported(int* supported);

private:
    // The interface sub-object: IUnknown goes to the owner, the rest to the recorder.
    struct Interface final : IKVRec {
        CRecorder* self;
        explicit Interface(CRecorder* owner) : self(owner) {}
        HRESULT QueryInterface(REFIID riid, void** object) override { return self->GetOwner()->QueryInterface(riid, object); }
        ULONG AddRef() override { return self->GetOwner()->AddRef(); }
        ULONG Release() override { return self->GetOwner()->Release(); }
        HRESULT GetInfo(KVPLUGININFO* info) override { return self->GetInfo(info); }
        HRESULT Describe(KVDESCRIBECALLBACK, void*) override { return S_OK; }
        DWORD SetOutputFile(const WCHAR* path) override { return self->SetOutputFile(path); }
        DWORD SetFileWriterFormat(const _KVSTRUCT_ENCODER_FORMAT* format, int channels) override
        {
            return self->SetFileWriterFormat(format, channels);
        }
        DWORD SetRecordFormat(const WAVEFORMATEX* format) override { return self->SetRecordFormat(format); }
        DWORD Record(ULONG_PTR context, int flag) override { return self->Record(context, flag); }
        DWORD StopRecording() override { return self->StopRecording(); }
        DWORD GetRecordStatus(DWORD* state, DWORD* mode, ULONG_PTR* context, void** monitor) override
        {
            return self->GetRecordStatus(state, mode, context, monitor);
        }
        DWORD SetARVLState(int state) override { return self->SetARVLState(state); }
        DWORD SetMonitorRange(int range) override { return self->SetMonitorRange(range); }
        DWORD SetMonitorState(int state, void* monitor) override { return self->SetMonitorState(state, monitor); }
        DWORD SetRecordingDevice(const WCHAR* device) override { return self->SetRecordingDevice(device); }
        DWORD AddCallback(RecorderCallback callback, ULONG_PTR user) override { return self->AddCallback(callback, user); }
        DWORD RemoveCallback(RecorderCallback callback, ULONG_PTR user) override
        {
            return self->RemoveCallback(callback, user);
        }
        DWORD SetRecordFormatEx(const WAVEFORMATEX* format, DWORD extra) override
        {
            return self->SetRecordFormatEx(format, extra);
        }
        DWORD IsMultiRateSupported(int* supported) override { return self->IsMultiRateSupported(supported); }
    };

    // Finds the handler or has the framework make it, and becomes its owner; false when neither works.
    bool FindOrCreateHandler();
    // Runs a method's framework work with the handler there: 0 without one, or when the framework raises.
    template <class Work>
    DWORD WithHandler(Work work);

    Interface m_interface{this};
    std::vector<RecorderCallbackEntry*> m_callbacks;
    std::mutex m_callbackLock;  // the callback list (callbacks are called from a copy, without it)
    tavrin::CRecorderHandler* m_handler = nullptr;
    _KVSTRUCT_ENCODER_FORMAT m_encoderFormat{};
    WAVEFORMATEX m_recordFormat{};
    ULONG_PTR m_context = 0;
    void* m_monitor = nullptr;
    std::mutex m_handlerLock;  // finding or creating the handler
    bool m_closing = false;    // the final release has begun: no handler is found any more
};
