#pragma once
// The card as an OpenAL device: what a loopback device of the library mixes, a thread writes into the
// effects driver's render filter as a plain stereo voice, as spatifex-play does, always at least 100 ms
// ahead of the card. A context on it holds a listener of the driver's 3D node, under which the
// environmental sets (the context's and the effect slots') are asked; a DirectSound object holds one too.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "outside/card/client/voice_client.h"
#include "outside/devicecontrol/link/driver_link.h"

namespace openal_card {

// The card's two names: as its winmm device (with its tag) and plain.
const char* CardDeviceName();
bool IsCardDeviceName(const char* name);

constexpr DWORD kMixRate = 48000;
constexpr ULONG kMixChannels = 2;
constexpr ULONG kBlockFrames = kMixRate / 25;  // 40 ms
constexpr size_t kBlocksAhead = 4;             // the card never has less than 120 ms waiting

class CardDevice {
public:
    // Fills `frames` stereo 16-bit frames of the mix.
    using Render = std::function<void(void* out, ULONG frames)>;

    // The driver's render filter of the card; null when the effects driver is not there.
    static std::unique_ptr<CardDevice> Open();
    ~CardDevice();
    CardDevice(const CardDevice&) = delete;
    CardDevice& operator=(const CardDevice&) = delete;

    // The stream starts with the first context and ends with the last.
    bool StartStream(Render render);
    void StopStream();

    // A listener of the 3D node for a context: allocated on a 3D voice of the driver kept for it; 0 when
    // the driver refuses.
    LONGLONG AllocateListener();
    void FreeListener(LONGLONG listener);
    // A set's value under the listener, at the 3D node; the driver's status.
    NTSTATUS Property(LONGLONG listener, const GUID& set, ULONG id, bool set_, void* value, ULONG size, ULONG* returned);

private:
    explicit CardDevice(std::unique_ptr<dcs::DriverLink> link, ULONG voicePin) : link_(std::move(link)), voicePin_(voicePin) {}
    void Run();

    std::unique_ptr<dcs::DriverLink> link_;
    const ULONG voicePin_;
    HANDLE pin_ = nullptr;
    HANDLE listenerPin_ = nullptr;
    Render render_;
    std::thread writer_;
    std::mutex lock_;       // orders the writer's queuing before a stop
    bool stopping_ = false;  // under lock_
};

}  // namespace openal_card
