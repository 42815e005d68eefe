/*
 * Plays a speaker demonstration and tells a window when to move to the next position. Play opens
 * the player, BuildSteps or BuildForConfiguration fills the position list and the kind, and Start
 * queues the wave, plays it and, for the two demonstration kinds, starts the timer. The timer
 * compares elapsed time with the start table and posts WM_SCREEN_DEMO_POSITION, touching only its
 * own state and not the list. ShowNextDemoPosition then takes a position from the list and moves
 * the lit picture.
 */
#include "console/leisure/speaker_demo_sequence.h"

#include <span>
#include <string>

#include "console/framework/program_launch.h"
#include "console/framework/speaker_layout_pictures.h"
#include "platform/win32/user32/message_queue.h"

namespace {

constexpr UINT kStereoSteps[] = {2, 101, 3, 101, 2};
constexpr UINT kHeadphoneSteps[] = {1, 100, 0, 100, 1};
constexpr UINT kHeadphoneAroundSteps[] = {10, 7, 6, 5, 9, 2, 4, 3};
constexpr UINT kVirtualAroundSteps[] = {2, 4, 3, 10, 7, 6, 5, 9};

}  // namespace

const std::vector<UINT>& CSpeakerDemoSequence::StartTimes(UINT kind, UINT layout)
{
    // Each table closes with the wave's end, so n entries give n - 1 announcements. Seven entries
    // give indices 0 to 5, one more than the five steps of kStereoSteps; if each takes one step,
    // the last finds the list empty.
    static const std::vector<UINT> k3D{0, 5589, 11178, 16767, 22356, 27945, 33534, 39123, 44712, 44800};
    static const std::vector<UINT> kHeadphonesWithout3D{0, 11178, 16767, 33534, 39123, 44712, 44800};
    static const std::vector<UINT> kStereoWithout3D{0, 5589, 11178, 27945, 33534, 44712, 44800};
    static const std::vector<UINT> kNone;
    if (kind == kDemo3D) return k3D;
    if (kind == kDemoWithout3D && layout == 5) return kHeadphonesWithout3D;
    if (kind == kDemoWithout3D && layout == 0) return kStereoWithout3D;
    return kNone;
}

CSpeakerDemoSequence::~CSpeakerDemoSequence() { StopPlayer(); }

BOOL CSpeakerDemoSequence::Play(const WCHAR* endpointId, const GUID* device, HWND window)
{
    if (!m_player) m_player = std::make_unique<CPlayMChWav2>();
    WCHAR folder[MAX_PATH] = {};
    GetLauncherInstallFolder(folder, sizeof folder);
    m_window = window;
    return m_player->Open(window, endpointId, device, folder);
}

void CSpeakerDemoSequence::StopPlayer()
{
    StopTimer();
    m_player.reset();
}

void CSpeakerDemoSequence::Clear()
{
    m_positions.clear();
    if (m_player) {
        m_player->StopCurrent();
        m_player->ClearQueue();
    }
    StopTimer();
}

void CSpeakerDemoSequence::BuildSteps(UINT layout, DWORD)
{
    if (!m_player) return;
    m_layout = layout;
    m_kind = kDemo3D;
    m_positions.clear();
    std::span<const UINT> steps;
    switch (layout) {
    case 0: steps = kStereoSteps, m_kind = kDemoWithout3D; break;
    case 5: steps = kHeadphoneSteps, m_kind = kDemoWithout3D; break;
    case 11: steps = kHeadphoneAroundSteps; break;
    case 12: steps = kVirtualAroundSteps; break;
    default: break;
    }
    m_positions.assign(steps.begin(), steps.end());
}

void CSpeakerDemoSequence::BuildForConfiguration(UINT position, UINT layout, UINT kind)
{
    m_layout = layout;
    m_kind = kind;
    m_positions.clear();
    // Positions 20 and 21 are stored as 2 and 3. Other values above 10 leave the list empty, so
    // GetCurrent gives kNoDemoPosition.
    if (position <= 10) m_positions.push_back(position);
    else if (position == 20) m_positions.push_back(2);
    else if (position == 21) m_positions.push_back(3);
}

BOOL CSpeakerDemoSequence::Start()
{
    if (!m_player) return FALSE;
    WCHAR launcher[MAX_PATH] = {};
    // Without the launcher's folder the waves would be looked for at the root of the drive: none is queued.
    const BOOL located = GetLauncherInstallFolder(launcher, sizeof launcher);
    const std::u16string folder = std::u16string(launcher) + u"\\WaveFile\\";
    if (m_kind == kDemoSingleSpeaker) {
        if (located) m_player->QueueHeadphoneChannelWave(static_cast<int>(GetCurrent()), folder.c_str());
        else m_player->ClearQueue();
    } else if (m_kind == kDemo3D || m_kind == kDemoWithout3D) {
        if (located) m_player->Queue3DSwitchWave(static_cast<int>(m_layout), folder.c_str());
        else m_player->ClearQueue();
        // The old timer must have ended before its state is replaced, because its callback holds a
        // bare pointer to that state.
        StopTimer();
        m_timer = std::make_unique<DemoTimerState>();
        const std::vector<UINT>& starts = StartTimes(m_kind, m_layout);
        // Without a start table the window stays null, and OnTimer then posts nothing.
        if (!starts.empty()) {
            m_timer->window = m_window;
            m_timer->starts = starts;
        }
    }
    const BOOL result = m_player->PlayNext();
    if (m_timer) {
        DemoTimerState& state = *m_timer;
        state.timer.Stop();
        state.period = kDemoTickMilliseconds;
        // Elapsed time begins one tick in, past the first start of 0: with 200 against 0 and 5589,
        // the search below stops at i = 1 and posts index 0.
        state.elapsed = kDemoTickMilliseconds;
        state.lastPosted = -1;
        if (state.window) {
            // The first position is announced at once.
            size_t i = 0;
            while (i < state.starts.size() && state.starts[i] < state.elapsed) ++i;
            if (i >= 1 && i < state.starts.size()) {
                ::PostMessageW(state.window, WM_SCREEN_DEMO_POSITION, i - 1, 0);
                state.lastPosted = static_cast<int>(i - 1);
            }
        }
        state.timer.Start(kDemoTickMilliseconds, kDemoTickMilliseconds, &state, &CSpeakerDemoSequence::OnTimer);
    }
    return result;
}

void CSpeakerDemoSequence::OnTimer(void* context)
{
    auto* state = static_cast<DemoTimerState*>(context);
    state->elapsed += state->period;
    if (!state->window) return;
    for (size_t i = 0; i < state->starts.size(); ++i) {
        // The first start not yet passed ends the current position, hence i - 1. In the 3D table
        // at elapsed 5600, 5589 is passed and 11178 is not, so index 1 is posted. The end mark
        // 44800 falls exactly on a tick and counts as not passed; from 45000 on nothing is posted.
        if (state->starts[i] < state->elapsed) continue;
        const int index = static_cast<int>(i) - 1;
        // Many ticks fall within one position, and lastPosted keeps it to one message.
        if (index != state->lastPosted) {
            ::PostMessageW(state->window, WM_SCREEN_DEMO_POSITION, static_cast<WPARAM>(index), 0);
            state->lastPosted = index;
        }
        return;
    }
}

void CSpeakerDemoSequence::StopTimer()
{
    if (!m_timer) return;
    // Stop returns once a running callback has ended: the state is no longer in use.
    m_timer->timer.Stop();
    m_timer.reset();
}

void CSpeakerDemoSequence::PopFrontAndStop()
{
    if (m_positions.empty()) return;
    m_positions.pop_front();
    if (m_player) {
        m_player->StopCurrent();
        m_player->ReplayCurrent();
    }
}

void CSpeakerDemoSequence::PopFront()
{
    if (!m_positions.empty()) m_positions.pop_front();
}

void ShowNextDemoPosition(CSpeakerDemoSequence& demo, CSpeakerLayoutPictures& pictures, UINT& last, const DemoPair& pair,
                          const std::function<void()>& restart)
{
    const UINT current = demo.GetCurrent();
    UINT previous = last;
    // After a marker, the picture to darken is the side opposite the current one. With marker 101
    // and sides 2 and 3, the steps 2, 101, 3 light 2, then 3 while 2 stays lit, then darken 2.
    if (previous == pair.marker) previous = current == pair.firstSide ? pair.secondSide : pair.firstSide;
    UINT shown = current;
    if (current == pair.marker) shown = previous == pair.firstSide ? pair.secondSide : pair.firstSide;
    demo.PopFront();
    // restart runs before last is set below, so a value it puts there is overwritten.
    if (current == kNoDemoPosition) restart();
    else if (shown >= pair.lowestLit && shown < kSpeakerPictures) pictures.SetSpeakerState(shown, 1);
    if (previous != kNoDemoPosition && current != pair.marker) pictures.SetSpeakerState(previous, 0);
    last = current;
}
