/*
 * Plays test waves on a chosen endpoint and marks the speaker picture that goes with each, with
 * reverb off meanwhile and Holo3D too if asked. OpenPlayer must succeed first, since Start does
 * nothing without a player. Start queues the waves, suspends the effects and sets a timer; OnTimer
 * plays the first wave, and each OnWaveDone moves m_sequence and the player one step on. The
 * effects come back when the player has no further wave, or through Stop at any point.
 */
#include "console/leisure/speaker_test_tones.h"

#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_orb.h"
#include "console/framework/program_launch.h"
#include "console/framework/thm_control_wp.h"
#include "console/leisure/holo3d_screen.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"

namespace {

constexpr UINT kToneStartMilliseconds = 500;
constexpr UINT kFolderChars = 260;
constexpr char16_t kWaveFolder[] = u"\\WaveFile\\";

// The order of types is the order of preference; a null manager, an empty list or no match gives
// null.
IKVEndpoint* FirstEndpoint(CConsoleMgrBase* manager, const GUID* const* types, size_t count)
{
    IKVEndpoint* endpoint = nullptr;
    for (size_t i = 0; manager && i < count && !endpoint; ++i) endpoint = manager->FindEndpointByType(*types[i]);
    return endpoint;
}

}  // namespace

int SpeakerPictureIndex(UINT control)
{
    for (UINT i = 0; i < kSpeakerPictures; ++i)
        if (kSpeakerPictureIds[i] == control) return static_cast<int>(i);
    return -1;
}

CSpeakerTestTones::CSpeakerTestTones(CWnd* screen, CThemeUtil* theme, const TestToneEndpoints& endpoints)
    : m_screen(screen), m_theme(theme), m_endpoints(endpoints)
{
}

CSpeakerTestTones::~CSpeakerTestTones() = default;

BOOL CSpeakerTestTones::OpenPlayer()
{
    if (!m_manager) return FALSE;
    GUID device{};
    IKVEndpoint* endpoint = FirstEndpoint(m_manager, m_endpoints.player, m_endpoints.playerCount);
    if (!m_manager->GetEndpointGuidOf(endpoint, &device)) return FALSE;
    // An existing player is opened again rather than replaced; a failed Open drops it, which
    // leaves Start with nothing to do.
    if (!m_player) m_player = std::make_unique<CPlayMChWav2>();
    WCHAR folder[kFolderChars] = {};
    if (!GetLauncherInstallFolder(folder, sizeof folder)) folder[0] = 0;
    if (!m_player->Open(m_screen->GetSafeHwnd(), nullptr, &device, folder)) m_player.reset();
    return HasPlayer();
}

void CSpeakerTestTones::Start(int key, Mode mode, DWORD mask, BOOL switchHolo3D)
{
    if (!m_player) return;
    WCHAR folder[kFolderChars] = {};
    if (!GetLauncherInstallFolder(folder, sizeof folder)) folder[0] = 0;
    const std::u16string waves = std::u16string(folder) + kWaveFolder;
    switch (mode) {
    case kNoise: m_player->QueueNoiseSequence(key, waves.c_str(), mask); break;
    case kVoice: m_player->QueueVoiceSequence(key, waves.c_str(), mask); break;
    case kOneChannel: m_player->QueueChannelWave(key, waves.c_str()); break;
    }
    // The effects are switched before the timer is set, so this is done when the first wave starts
    // 500 ms later.
    SuspendEffects(switchHolo3D);
    m_timer = m_screen->SetTimer(kToneStartTimer, kToneStartMilliseconds, nullptr);
}

void CSpeakerTestTones::Stop()
{
    if (m_timer) m_screen->KillTimer(m_timer);
    m_timer = 0;
    // Only the front picture needs clearing, as OnWaveDone clears the old front before it marks
    // the new one.
    if (!m_sequence.empty()) {
        SetPictureFrame(m_sequence.front(), 0);
        m_sequence.clear();
    }
    if (m_player) {
        m_player->StopCurrent();
        m_player->ClearQueue();
    }
    RestoreEffects();
}

BOOL CSpeakerTestTones::OnTimer(UINT_PTR id)
{
    if (id != kToneStartTimer) return FALSE;
    // A window timer repeats until it is killed, so this makes it fire once.
    m_screen->KillTimer(kToneStartTimer);
    m_timer = 0;
    if (m_player) m_player->PlayNext();
    return TRUE;
}

void CSpeakerTestTones::OnWaveDone()
{
    if (m_sequence.empty()) return;
    SetPictureFrame(m_sequence.front(), 0);
    m_sequence.pop_front();
    if (!m_player) return;
    m_player->StopCurrent();
    // With pictures 2 and 5 in m_sequence, the end of the first wave sets 2 to frame 0 and drops
    // it, then sets 5 to frame 1 if the player goes on; otherwise the effects return.
    if (m_player->ReplayCurrent()) {
        if (!m_sequence.empty()) SetPictureFrame(m_sequence.front(), 1);
    } else {
        RestoreEffects();
    }
}

void CSpeakerTestTones::SetPictureFrame(UINT index, int frame)
{
    if (index >= kSpeakerPictures) return;
    ThmPictureCtrlWP picture;
    if (!m_theme->AttachPicture(picture, kSpeakerPictureIds[index])) return;
    picture.SetFrame(frame);
    if (CWnd* window = picture.Window()) window->ShowWindow(SW_SHOW);
}

void CSpeakerTestTones::SuspendEffects(BOOL switchHolo3D)
{
    if (switchHolo3D) {
        BOOL changed = FALSE;
        SetHolo3DEnabled(FALSE, &changed);
        // Only a real change is remembered, so an effect that was off before the tones stays off
        // after them.
        m_holo3dOff = changed;
    }
    BOOL changed = FALSE;
    SetReverbEnabled(FALSE, &changed);
    m_reverbOff = changed;
}

void CSpeakerTestTones::RestoreEffects()
{
    if (m_holo3dOff) SetHolo3DEnabled(TRUE, nullptr);
    if (m_reverbOff) SetReverbEnabled(TRUE, nullptr);
    m_holo3dOff = FALSE;
    m_reverbOff = FALSE;
}

BOOL CSpeakerTestTones::SetHolo3DEnabled(BOOL on, BOOL* changed)
{
    IKVUpmixList* list = nullptr;
    IKVHOLO3* element = nullptr;
    if (!FindHolo3DElement(m_manager, m_endpoints.holo3d, m_endpoints.holo3dCount, &list, &element)) return FALSE;
    if (element) {
        DWORD state = 0;
        if (SUCCEEDED(list->State(&state))) {
            // Both sides are reduced to true or false first: a state of 2 with on TRUE is no
            // difference, and nothing is written.
            const BOOL differs = (state != 0) != (on != FALSE);
            if (changed) *changed = differs;
            if (differs) {
                if (on) list->On();
                else list->Off();
            }
        }
        element->Release();
        list->Release();
    }
    return TRUE;
}

BOOL CSpeakerTestTones::SetReverbEnabled(BOOL on, BOOL* changed)
{
    if (!m_manager) return FALSE;
    IKVEndpoint* endpoint = m_manager->FindEndpointByType(KSNODETYPE_SPEAKER);
    if (!endpoint) endpoint = m_manager->FindEndpointByType(KSNODETYPE_HEADPHONES);
    CKIVAORBEnvironment reverb;
    DWORD state = 0;
    if (reverb.Init(m_manager->GetDeviceApi(), endpoint) && SUCCEEDED(reverb.CallFeature8(&state))) {
        const BOOL differs = (state != 0) != (on != FALSE);
        if (changed) *changed = differs;
        if (differs) reverb.SetEnabled67(on);
    }
    reverb.Detach();
    // TRUE says only that there was a manager; if Init or the read fails, *changed keeps the
    // caller's value.
    return TRUE;
}
