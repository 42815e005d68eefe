/*
 * Turns the calls of a COM-style recorder object into work on a framework handler, and hands the
 * handler's events to registered callbacks. Requests run through WithHandler, which looks up the
 * handler, makes this recorder its owner, runs the work and answers 1 or 0. Events come back
 * through FireCallbacks, which works from a snapshot of the callback list. One lock guards that
 * list and another guards finding the handler. At the final release the recorder must give up
 * ownership before it gives up its handler reference.
 */
#include "studio/recorder/recorder.h"

#include <algorithm>
#include <new>

#include "outside/weft/except.h"
#include "platform/mfc/module_state.h"
#include "studio/recorder/recorder_handler.h"

// Declares a scoped object that switches the MFC module state until the enclosing block ends, so
// it belongs at the top of a method body and not inside a smaller block.
#define RECORDER_STATE() AFX_MANAGE_STATE(AfxGetStaticModuleState())

// Only constructs the object; the handler is sought later, in Init. A failed allocation stores
// null and gives E_OUTOFMEMORY.
HRESULT CRecorder::CreateInstance(IUnknown* outer, INondelegatingUnknown** object)
{
    *object = new (std::nothrow) CRecorder(outer);
    return *object ? S_OK : E_OUTOFMEMORY;
}

CRecorder::CRecorder(IUnknown* outer) : CKVUnknown(outer) {}

CRecorder::~CRecorder() = default;

HRESULT CRecorder::NonDelegatingQueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    // The recorder is not itself an IKVRec, so the address of the sub-object is handed out. That
    // sub-object sends IUnknown calls back to the owner, which keeps one identity when the
    // recorder is aggregated.
    if (riid == IID_IKVRec) return GetInterface(&m_interface, object);
    return CKVUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CRecorder::Init()
{
    RECORDER_STATE();
    m_handler = nullptr;
    // The result is dropped on purpose: a recorder can be created without the framework, and each
    // later method tries again through WithHandler.
    FindOrCreateHandler();
    return S_OK;
}

void CRecorder::OnFinalRelease()
{
    RECORDER_STATE();
    {
        std::lock_guard guard(m_callbackLock);
        // Deleting entries is possible while a callback runs, because FireCallbacks calls from its
        // own copies.
        for (RecorderCallbackEntry* entry : m_callbacks) delete entry;
        m_callbacks.clear();
    }
    tavrin::CRecorderHandler* handler = nullptr;
    {
        std::lock_guard guard(m_handlerLock);
        m_closing = true;  // a callback under way that calls the recorder finds no handler
        // The swap moves the recorder's one handler reference into the local, so the slow steps
        // below can run without the lock.
        std::swap(handler, m_handler);
    }
    if (handler) {
        // The handler may outlive this recorder: a late message of the schema must find no freed recorder.
        // This waits for a callback under way (outside the recorder's locks, which that callback may take).
        handler->ReleaseOwner(this);
        // Comes after ReleaseOwner because this may be the last reference, and the handler must
        // not be touched afterwards.
        handler->ReleaseObject();
    }
    CKVUnknown::OnFinalRelease();
}

// Ends with m_handler holding one reference, whether the handler was found or made, and keeps it
// until the final release. Later calls reuse the pointer and only renew the ownership.
bool CRecorder::FindOrCreateHandler()
{
    tavrin::CRecorderHandler* handler = nullptr;
    {
        std::lock_guard guard(m_handlerLock);
        if (m_closing) return false;
        if (!m_handler) {
            try {
                tavrin::CComponent* found = nullptr;
                try {
                    found = tavrin::CComponent::FindComponent("CRecorderHandler");
                    // A found component brings no reference for the caller, while a created one
                    // does; adding one here makes both paths equal for the ReleaseObject in
                    // OnFinalRelease.
                    found->AddReference();
                } catch (const tavrin::ObjectNotFound&) {
                    // An exception raised here, inside the inner catch, is taken by the outer one,
                    // which leaves m_handler null.
                    found = tavrin::CComponent::CreateComponentExternal("CRecorderHandler");
                }
                m_handler = dynamic_cast<tavrin::CRecorderHandler*>(found);
                // A component of another class under this name fails the cast, so the reference
                // just taken is given back.
                if (!m_handler && found) found->ReleaseObject();
            } catch (const tavrin::CExcept&) {
                // A framework without its schema or this library's factory: no handler, and the methods say so.
                m_handler = nullptr;
            }
        }
        handler = m_handler;
    }
    if (!handler) return false;
    // Runs outside m_handlerLock because SetOwner may wait for a callback under way. If that
    // callback calls the recorder it needs m_handlerLock, and holding it here would leave both
    // threads waiting for each other. Renewing ownership on each call means that, of recorders
    // sharing the handler, the latest caller gets the events.
    handler->SetOwner(this);
    return true;
}

// An answer of 1 says that the work ran without a framework exception, not that the schema acted
// on it. Other exception types pass through.
template <class Work>
DWORD CRecorder::WithHandler(Work work)
{
    RECORDER_STATE();
    if (!FindOrCreateHandler()) return 0;
    // An exception of the framework would otherwise leave through the interface: the call fails instead.
    try {
        work(*m_handler);
    } catch (const tavrin::CExcept&) {
        return 0;
    }
    return 1;
}

void CRecorder::FireCallbacks(DWORD code, DWORD value, void* data)
{
    // A copy, called without the lock: a callback may add or remove entries, or call the recorder.
    std::vector<RecorderCallbackEntry> entries;
    {
        std::lock_guard guard(m_callbackLock);
        // Entries are copied by value, since RemoveCallback deletes the originals. A callback
        // removed during a round can therefore still be called once in that round.
        for (const RecorderCallbackEntry* entry : m_callbacks) entries.push_back(*entry);
    }
    for (const RecorderCallbackEntry& entry : entries) entry.function(code, value, data, entry.user);
}

// Leaves cbSize as the caller set it.
HRESULT CRecorder::GetInfo(KVPLUGININFO* info)
{
    if (!info) return E_POINTER;
    info->nVersionMajor = 1;
    info->nVersionMinor = 0;
    info->nVersionExtra = 0;
    return S_OK;
}

DWORD CRecorder::SetOutputFile(const WCHAR* path)
{
    return WithHandler([&](tavrin::CRecorderHandler& handler) {
        // Sent even when path is null; the handler then drops the configuration message and the
        // answer is still 1.
        handler.SendRecordControlMessage(tavrin::kRecordBeforeOutputFile);
        handler.SendConfigurationMessage(tavrin::kRecordConfigOutputFile, path);
    });
}

DWORD CRecorder::SetFileWriterFormat(const _KVSTRUCT_ENCODER_FORMAT* format, int channels)
{
    if (!format) return 0;
    return WithHandler([&](tavrin::CRecorderHandler& handler) {
        m_encoderFormat = *format;
        handler.SendFileWriterFormatMessage(&m_encoderFormat, channels);
    });
}

DWORD CRecorder::SetRecordFormat(const WAVEFORMATEX* format) { return SetRecordFormatEx(format, 0); }

DWORD CRecorder::SetRecordFormatEx(const WAVEFORMATEX* format, DWORD extra)
{
    if (!format) return 0;
    return WithHandler([&](tavrin::CRecorderHandler& handler) {
        // The handler takes a non-const reference, so it gets the recorder's copy instead of the
        // caller's const structure.
        m_recordFormat = *format;
        handler.SendRecordFormatMessage(m_recordFormat, extra);
    });
}

DWORD CRecorder::Record(ULONG_PTR context, int flag)
{
    return WithHandler([&](tavrin::CRecorderHandler& handler) {
        handler.SendRecordControlMessage(flag ? tavrin::kRecordMultichannelMode : tavrin::kRecordNormalMode);
        // Stored before the start message, so a callback caused by the start already reads the new
        // context through GetRecordStatus.
        m_context = context;
        handler.SendRecordControlMessage(tavrin::kRecordStart);
    });
}

DWORD CRecorder::StopRecording()
{
    return WithHandler([](tavrin::CRecorderHandler& handler) { handler.StopRecording(); });
}

DWORD CRecorder::GetRecordStatus(DWORD* state, DWORD* mode, ULONG_PTR* context, void** monitor)
{
    return WithHandler([&](tavrin::CRecorderHandler& handler) {
        // The handler writes both values unchecked, and just when a status reply comes. Locals
        // therefore stand in for null pointers, and seeding them keeps the caller's values
        // otherwise: a state of 55 without a reply is written back as 55.
        DWORD newState = state ? *state : 0, newMode = mode ? *mode : 0;
        handler.GetRecordStatus(&newState, &newMode);
        if (state) *state = newState;
        if (mode) *mode = newMode;
        if (context) *context = m_context;
        if (monitor) *monitor = m_monitor;
    });
}

DWORD CRecorder::SetARVLState(int state)
{
    return WithHandler([&](tavrin::CRecorderHandler& handler) {
        // The handler takes a pointer and tests it for null, so the flag travels as pointer value
        // 1 or 0: a state of 3 becomes 1, which means on.
        handler.SetARVLState(reinterpret_cast<void*>(static_cast<ULONG_PTR>(state != 0)));
    });
}

DWORD CRecorder::SetMonitorRange(int range)
{
    return WithHandler([&](tavrin::CRecorderHandler& handler) { handler.SetMonitorRange(range); });
}

DWORD CRecorder::SetMonitorState(int state, void* monitor)
{
    return WithHandler([&](tavrin::CRecorderHandler& handler) {
        // Kept just to be given back by GetRecordStatus; the handler receives the on or off flag
        // alone.
        m_monitor = monitor;
        handler.SetMonitorState(reinterpret_cast<void*>(static_cast<ULONG_PTR>(state != 0)));
    });
}

DWORD CRecorder::SetRecordingDevice(const WCHAR* device)
{
    // The cast fits the handler's untyped parameter; the handler reads the text as const again.
    return WithHandler([&](tavrin::CRecorderHandler& handler) { handler.SetRecordingDevice(const_cast<WCHAR*>(device)); });
}

// Needs no handler, so it works without the framework. Equal pairs are not merged: a pair added
// twice is called twice for each event and takes two removals.
DWORD CRecorder::AddCallback(RecorderCallback callback, ULONG_PTR user)
{
    RECORDER_STATE();
    auto* entry = new (std::nothrow) RecorderCallbackEntry{callback, user};
    if (!entry) return 1;
    std::lock_guard guard(m_callbackLock);
    m_callbacks.push_back(entry);
    return 1;
}

// Both the function and the user value must match, and the first such entry goes. A pair that is
// not in the list changes nothing and also answers 1.
DWORD CRecorder::RemoveCallback(RecorderCallback callback, ULONG_PTR user)
{
    RECORDER_STATE();
    std::lock_guard guard(m_callbackLock);
    const auto it = std::find_if(m_callbacks.begin(), m_callbacks.end(), [&](const RecorderCallbackEntry* entry) {
        return entry->function == callback && entry->user == user;
    });
    if (it == m_callbacks.end()) return 1;
    delete *it;
    m_callbacks.erase(it);
    return 1;
}

// Writes the result just when a listed device matches. The caller should preset the value, since
// the answer is 1 either way.
DWORD CRecorder::IsMultiRateSupported(int* supported)
{
    if (!supported) return 0;
    return WithHandler([&](tavrin::CRecorderHandler& handler) { handler.IsMultiRateSupported(supported); });
}
