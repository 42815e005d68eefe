#pragma once
// Test tones: the test-tone library's entry points (KVMCWavCtl), and a player (CPlayMChWav2) that builds a
// queue of wave files from fixed tables per speaker layout, channel or demonstration and plays it one file
// at a time on one output device. The callers move on when the library posts WM_TESTTONE_DONE.
#include <deque>
#include <string>

#include "outside/chanwav/chanwav_api.h"
#include "platform/win32/module.h"

class KVMCWavCtl {
public:
    KVMCWavCtl() = default;
    virtual ~KVMCWavCtl();
    KVMCWavCtl(const KVMCWavCtl&) = delete;
    KVMCWavCtl& operator=(const KVMCWavCtl&) = delete;

    // Loads the library and binds its six entries in order; TRUE only when all six were found (the
    // library stays loaded otherwise too).
    BOOL Load(const std::u16string& path);

    HMODULE module = nullptr;
    KVMChWavInitProc init = nullptr;
    FARPROC initEx = nullptr;  // bound, never called
    FARPROC play = nullptr;    // bound, never called
    KVMChWavPlayEXProc playEx = nullptr;
    KVMChWavStopProc stop = nullptr;
    KVMChWavEndProc end = nullptr;
    UINT player = 0;
};

class CPlayMChWav2 {
public:
    CPlayMChWav2() = default;
    virtual ~CPlayMChWav2();
    CPlayMChWav2(const CPlayMChWav2&) = delete;
    CPlayMChWav2& operator=(const CPlayMChWav2&) = delete;

    // Closes a previous player and opens one for the window on the device (its GUID, or the last
    // DirectSound device whose description contains `description`), loading "<folder>\Chanwav.dll".
    BOOL Open(HWND window, const WCHAR* description, const GUID* device, const WCHAR* folder);

    // The queue builders empty the queue, then add their table's files after `folder` (which ends with a
    // backslash); an unknown layout, channel or selection leaves it empty and gives FALSE.
    BOOL QueueNoiseSequence(int layout, const WCHAR* folder, DWORD channelMask);
    BOOL QueueVoiceSequence(int layout, const WCHAR* folder, DWORD channelMask);
    BOOL QueueChannelWave(int channel, const WCHAR* folder);
    BOOL QueueHeadphoneSequence(int selection, const WCHAR* folder);
    BOOL QueueHeadphoneChannelWave(int position, const WCHAR* folder);
    BOOL Queue3DSwitchWave(int selection, const WCHAR* folder);
    BOOL QueueFile(const WCHAR* file);

    BOOL PlayNext();
    BOOL ReplayCurrent();
    BOOL StopCurrent();
    BOOL ClearQueue();
    BOOL IsIdle() const;
    BOOL FindDirectSoundDevice();

    const std::deque<std::u16string>& WaveQueue() const { return waveQueue_; }
    const GUID& Device() const { return device_; }

private:
    static BOOL FindDsDeviceCallback(GUID* guid, const WCHAR* description, const WCHAR* module, void* context);
    void EndPlayer();
    BOOL PlayFront();

    KVMCWavCtl* control_ = nullptr;
    std::deque<std::u16string> waveQueue_;
    std::u16string description_;
    GUID device_{};
};
