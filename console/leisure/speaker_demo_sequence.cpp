#include "console/leisure/speaker_demo_sequence.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "console/framework/program_launch.h"
#include "platform/wavefile/wave_file.h"
#include "platform/win32/path_map.h"
#include "platform/win32/user32/message_queue.h"

namespace {

enum DemoMode : UINT {
    kDemoNoise, kDemoVoice, kDemoChannel, kDemoHeadphoneSequence, kDemoHeadphoneChannel, kDemoSwitch, kDemoSwitchPairs
};

constexpr UINT kStereoSteps[] = {2, 101, 3, 101, 2};
constexpr UINT kHeadphoneSteps[] = {1, 100, 0, 100, 1};
constexpr UINT kHeadphoneAroundSteps[] = {10, 7, 6, 5, 9, 2, 4, 3};
constexpr UINT kVirtualAroundSteps[] = {2, 4, 3, 10, 7, 6, 5, 9};

// The length of the wave in milliseconds; 0 when it cannot be read.
UINT WaveMilliseconds(const std::u16string& file)
{
    const std::optional<std::string> path = WindowsPathToLinux(file);
    CWaveFileReader reader;
    if (!path || reader.Open(*path) != WaveFileError::None || reader.Format().SampleRate == 0) return 0;
    return static_cast<UINT>(reader.Frames() * 1000 / reader.Format().SampleRate);
}

}  // namespace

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

void CSpeakerDemoSequence::BuildSteps(UINT kind, DWORD)
{
    if (!m_player) return;
    m_positions.clear();
    m_selection = kind;
    std::span<const UINT> steps;
    m_mode = kDemoSwitch;
    switch (kind) {
    case 0: steps = kStereoSteps, m_mode = kDemoSwitchPairs; break;
    case 5: steps = kHeadphoneSteps, m_mode = kDemoSwitchPairs; break;
    case 11: steps = kHeadphoneAroundSteps; break;
    case 12: steps = kVirtualAroundSteps; break;
    default: break;
    }
    m_positions.assign(steps.begin(), steps.end());
}

void CSpeakerDemoSequence::BuildForConfiguration(UINT position, UINT kind, UINT mode)
{
    m_positions.clear();
    if (position == 20) m_positions.push_back(2);
    else if (position == 21) m_positions.push_back(3);
    else if (position <= 10) m_positions.push_back(position);
    m_selection = kind;
    m_mode = mode;
}

BOOL CSpeakerDemoSequence::Start()
{
    if (!m_player) return FALSE;
    WCHAR launcher[MAX_PATH] = {};
    // Without the launcher's folder the waves would be looked for at the root of the drive: nothing plays.
    if (!GetLauncherInstallFolder(launcher, sizeof launcher)) return FALSE;
    const std::u16string folder = std::u16string(launcher) + u"\\WaveFile\\";
    const int first = static_cast<int>(GetCurrent());
    const int selection = static_cast<int>(m_selection);
    switch (m_mode) {
    case kDemoNoise: m_player->QueueNoiseSequence(selection, folder.c_str(), 0xFFFFFFFF); break;
    case kDemoVoice: m_player->QueueVoiceSequence(selection, folder.c_str(), 0xFFFFFFFF); break;
    case kDemoChannel: m_player->QueueChannelWave(first, folder.c_str()); break;
    case kDemoHeadphoneSequence: m_player->QueueHeadphoneSequence(selection, folder.c_str()); break;
    case kDemoHeadphoneChannel: m_player->QueueHeadphoneChannelWave(first, folder.c_str()); break;
    case kDemoSwitch:
    case kDemoSwitchPairs: m_player->Queue3DSwitchWave(selection, folder.c_str()); break;
    default: m_player->ClearQueue(); break;
    }
    const BOOL playing = m_player->PlayNext();
    if (playing && (m_mode == kDemoSwitch || m_mode == kDemoSwitchPairs)) StartTimer();
    return playing;
}

// The wave's positions share its length evenly: the first starts now, each step moves on one, and the step
// after the last says the demonstration has run through.
BOOL CSpeakerDemoSequence::StartTimer()
{
    StopTimer();
    if (m_positions.empty() || m_player->WaveQueue().empty() || !m_window) return FALSE;
    const UINT length = WaveMilliseconds(m_player->WaveQueue().front());
    if (length == 0) return FALSE;
    auto timer = std::make_unique<DemoTimer>();
    timer->window = m_window;
    timer->steps = static_cast<UINT>(m_positions.size());
    timer->step = std::max(1u, length / timer->steps);
    ::PostMessageW(m_window, WM_SCREEN_DEMO_POSITION, 0, 0);
    if (!timer->timer.Start(timer->step, 1, timer.get(), &CSpeakerDemoSequence::OnTimer)) return FALSE;
    m_timer = std::move(timer);
    return TRUE;
}

void CSpeakerDemoSequence::OnTimer(void* context)
{
    auto* timer = static_cast<DemoTimer*>(context);
    if (timer->ticks >= timer->steps) return;
    ++timer->ticks;
    ::PostMessageW(timer->window, WM_SCREEN_DEMO_POSITION, 0, 0);
}

void CSpeakerDemoSequence::StopTimer()
{
    if (!m_timer) return;
    m_timer->timer.Stop();
    m_timer.reset();
}

void CSpeakerDemoSequence::PopFrontAndStop()
{
    if (!m_positions.empty()) m_positions.pop_front();
    if (m_player) {
        m_player->StopCurrent();
        m_player->ReplayCurrent();
    }
}

void CSpeakerDemoSequence::PopFront()
{
    if (!m_positions.empty()) m_positions.pop_front();
}
