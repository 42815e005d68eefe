#pragma once
// The 3D demonstration of the speaker screens: the positions a demonstration lights in turn, the wave that
// plays them through the test-tone player, and a multimedia timer that tells the screen when the sound
// moves on to the next position.
#include <deque>
#include <memory>

#include "console/framework/mm_timer.h"
#include "console/framework/play_mch_wav2.h"

constexpr UINT WM_SCREEN_DEMO_POSITION = WM_APP + 9999;
constexpr UINT kNoDemoPosition = 65535;

class CSpeakerDemoSequence {
public:
    CSpeakerDemoSequence() = default;
    ~CSpeakerDemoSequence();
    CSpeakerDemoSequence(const CSpeakerDemoSequence&) = delete;
    CSpeakerDemoSequence& operator=(const CSpeakerDemoSequence&) = delete;

    // Opens the player on the device for the window (which hears the waves' ends and the steps).
    BOOL Play(const WCHAR* endpointId, const GUID* device, HWND window);
    void StopPlayer();
    // Stops the sound and the steps and empties the positions; the player stays.
    void Clear();
    void BuildSteps(UINT kind, DWORD value);
    void BuildForConfiguration(UINT position, UINT kind, UINT mode);
    BOOL Start();
    void PopFrontAndStop();
    void PopFront();
    UINT GetCurrent() const { return m_positions.empty() ? kNoDemoPosition : m_positions.front(); }

    BOOL HasPlayer() const { return m_player ? TRUE : FALSE; }
    const std::deque<UINT>& Positions() const { return m_positions; }
    UINT Mode() const { return m_mode; }
    // The time each position of the running timed demonstration sounds, in milliseconds (0: none runs).
    UINT StepMilliseconds() const { return m_timer ? m_timer->step : 0; }

private:
    // The steps of a timed demonstration: touched by the timer's thread only once it runs.
    struct DemoTimer {
        CMMTimer timer;
        HWND window = nullptr;
        UINT step = 0;
        UINT steps = 0;
        UINT ticks = 0;
    };
    static void OnTimer(void* context);
    void StopTimer();
    BOOL StartTimer();

    std::deque<UINT> m_positions;
    UINT m_selection = 0;
    UINT m_mode = 5;
    std::unique_ptr<CPlayMChWav2> m_player;
    std::unique_ptr<DemoTimer> m_timer;
    HWND m_window = nullptr;
};
