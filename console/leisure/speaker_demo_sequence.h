#pragma once
// The 3D demonstration of the speaker screens: the positions a demonstration lights in turn, the wave that
// plays them through the test-tone player, and a multimedia timer that tells the screen when the sound
// moves on to the next position.
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "console/framework/mm_timer.h"
#include "console/framework/play_mch_wav2.h"

constexpr UINT WM_SCREEN_DEMO_POSITION = WM_APP + 9999;
constexpr UINT kNoDemoPosition = 65535;

// Kinds of sound: one speaker's wave, the 3D demonstration, the demonstration without 3D.
constexpr UINT kDemoSingleSpeaker = 4;
constexpr UINT kDemo3D = 5;
constexpr UINT kDemoWithout3D = 6;
// The timer's period: a position is announced at most this long after its start.
constexpr UINT kDemoTickMilliseconds = 200;

class CSpeakerDemoSequence {
public:
    CSpeakerDemoSequence() = default;
    ~CSpeakerDemoSequence();
    CSpeakerDemoSequence(const CSpeakerDemoSequence&) = delete;
    CSpeakerDemoSequence& operator=(const CSpeakerDemoSequence&) = delete;

    // Opens the player on the device for the window (which hears the waves' ends and the positions).
    BOOL Play(const WCHAR* endpointId, const GUID* device, HWND window);
    void StopPlayer();
    // Stops the sound and the timer and empties the positions; the player stays.
    void Clear();
    void BuildSteps(UINT layout, DWORD unused);
    void BuildForConfiguration(UINT position, UINT layout, UINT kind);
    BOOL Start();
    void PopFrontAndStop();
    void PopFront();
    UINT GetCurrent() const { return m_positions.empty() ? kNoDemoPosition : m_positions.front(); }

    BOOL HasPlayer() const { return m_player ? TRUE : FALSE; }
    const std::deque<UINT>& Positions() const { return m_positions; }
    UINT Kind() const { return m_kind; }
    // The timer runs (a demonstration of kind 5 or 6 was started and not cleared).
    BOOL Timing() const { return m_timer ? TRUE : FALSE; }

    // The start times of a demonstration's positions in milliseconds, the wave's end last; empty when the
    // kind and layout have none.
    static const std::vector<UINT>& StartTimes(UINT kind, UINT layout);

private:
    // Touched by the timer's thread while the timer runs; the UI thread frees it only after the timer stopped.
    struct DemoTimerState {
        CMMTimer timer;
        HWND window = nullptr;
        std::vector<UINT> starts;
        int lastPosted = -1;
        UINT elapsed = 0;
        UINT period = 0;
    };
    static void OnTimer(void* context);
    void StopTimer();

    std::unique_ptr<CPlayMChWav2> m_player;
    std::unique_ptr<DemoTimerState> m_timer;
    HWND m_window = nullptr;
    UINT m_layout = 0;
    UINT m_kind = kDemo3D;
    std::deque<UINT> m_positions;
};

class CSpeakerLayoutPictures;

// A screen's demonstration pair: the marker position that sounds on both sides, the two sides, and the
// lowest picture a position lights.
struct DemoPair {
    UINT marker;
    UINT firstSide;
    UINT secondSide;
    UINT lowestLit;
};

// The timer announced the next position: the first position is taken from the list, its picture lit and
// the one before (last) darkened; on the marker the other side is lit and the one before kept. When the
// list had run out, restart is called instead of lighting. last becomes the position taken.
void ShowNextDemoPosition(CSpeakerDemoSequence& demo, CSpeakerLayoutPictures& pictures, UINT& last, const DemoPair& pair,
                          const std::function<void()>& restart);
