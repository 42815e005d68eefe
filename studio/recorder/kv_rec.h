#pragma once
// The recorder interface (IKVRec) between the Studio outputs pane and the recorder component, and its records.
#include "console/framework/mode_console.h"
#include "platform/ks/wave_format.h"

inline constexpr IID IID_IKVRec{0xD8D077A6, 0x1FCB, 0x419F, {0xB7, 0x57, 0x3A, 0x60, 0x15, 0x31, 0x2F, 0xE8}};
inline constexpr CLSID CLSID_KVRecorder{0x6B4FB098, 0xB418, 0x41BB, {0xAA, 0xDE, 0x9A, 0x73, 0x95, 0x87, 0xB7, 0xD4}};

// The encoder record: word 0 its size (24); word 1 MP3 quality mode; word 2 the bit rate (bits per second) or
// the quality in percent; word 3 0; word 4 the WMA option; word 5 0. Words 1 to 4 go to the framework.
struct _KVSTRUCT_ENCODER_FORMAT {
    DWORD dwWords[6];
};
static_assert(sizeof(_KVSTRUCT_ENCODER_FORMAT) == 24);

// Levels of one moment: the channel count (0 to 8), the range, and the first count levels.
struct RecordLevelBlock {
    LONG nChannels;
    LONG nRangeLow;
    LONG nRangeHigh;
    LONG nLevels[8];
};
static_assert(sizeof(RecordLevelBlock) == 44);

// Callback codes.
constexpr UINT KVREC_STARTED = 8192;
constexpr UINT KVREC_STOPPED = 8193;
constexpr UINT KVREC_ELAPSED = 8194;
constexpr UINT KVREC_ERROR = 8196;
constexpr UINT KVREC_STATUS128 = 8198;
constexpr UINT KVREC_FILECOMPLETE = 8201;
constexpr UINT KVREC_LEVELS = 8202;

// Status values of GetRecordStatus.
constexpr DWORD KVREC_STATE_RECORDING = 0x10000;
constexpr DWORD KVREC_STATE_IDLE = 2;
constexpr DWORD KVREC_MODE_RECORDING = 512;
constexpr DWORD KVREC_MODE_IDLE = 517;

// The 32-bit arguments of the Parts that carry pointers are pointer-sized here.
using RecorderCallback = DWORD (*)(DWORD code, DWORD value, void* data, ULONG_PTR user);

struct IKVRec : IKVPlugin {
    virtual DWORD SetOutputFile(const WCHAR* path) = 0;
    virtual DWORD SetFileWriterFormat(const _KVSTRUCT_ENCODER_FORMAT* format, int channels) = 0;
    virtual DWORD SetRecordFormat(const WAVEFORMATEX* format) = 0;
    virtual DWORD Record(ULONG_PTR context, int flag) = 0;
    virtual DWORD StopRecording() = 0;
    virtual DWORD GetRecordStatus(DWORD* state, DWORD* mode, ULONG_PTR* context, void** monitor) = 0;
    virtual DWORD SetARVLState(int state) = 0;
    virtual DWORD SetMonitorRange(int range) = 0;
    virtual DWORD SetMonitorState(int state, void* monitor) = 0;
    virtual DWORD SetRecordingDevice(const WCHAR* device) = 0;
    virtual DWORD AddCallback(RecorderCallback callback, ULONG_PTR user) = 0;
    virtual DWORD RemoveCallback(RecorderCallback callback, ULONG_PTR user) = 0;
    virtual DWORD SetRecordFormatEx(const WAVEFORMATEX* format, DWORD extra) = 0;
    virtual DWORD IsMultiRateSupported(int* supported) = 0;

protected:
    ~IKVRec() = default;
};
