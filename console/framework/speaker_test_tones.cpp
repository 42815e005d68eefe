/*
 * Runs a speaker test as two queues kept in step: the pictures in m_sequence, whose front one is
 * lit, and the waves in the player. Starting a test fills both, switches the effects off and arms
 * a timer; OnTimer starts the first wave, and OnWaveDone then drops a picture and moves on to the
 * next wave. The effects return through RestoreEffects when the waves run out, when the first
 * cannot start, or on Stop. The manager has to be set before OpenPlayer.
 */
#include "console/framework/speaker_test_tones.h"

#include <iterator>
#include <vector>

#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/kiva_orb.h"
#include "console/framework/program_launch.h"
#include "console/framework/thm_control_wp.h"
#include "console/framework/holo3d_screen_base.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"

namespace {

constexpr UINT kToneStartMilliseconds = 500;
constexpr UINT kFolderChars = 260;
constexpr char16_t kWaveFolder[] = u"\\WaveFile\\";

IKVEndpoint* FirstEndpoint(CConsoleMgrBase* manager, const GUID* const* types, size_t count)
{
    IKVEndpoint* endpoint = nullptr;
    for (size_t i = 0; manager && i < count && !endpoint; ++i) endpoint = manager->FindEndpointByType(*types[i]);
    return endpoint;
}

// Play orders by layout number.
const std::vector<UINT> kLayoutOrders[] = {
    {2, 3},                      // stereo
    {2, 3, 7, 5},                // quad
    {2, 4, 3, 7, 5, 8},          // 5.1
    {2, 4, 3, 7, 6, 5, 8},       // 6.1
    {2, 4, 3, 10, 7, 5, 9, 8},   // 7.1
    {0, 1},                      // headphones
    {},                          // other
    {2, 3, 10, 9},               // 4.0 side
    {2, 4, 3, 10, 9, 8},         // 5.1 side
    {2, 4, 3, 10, 6, 9, 8},      // 6.1 side
};

}  // namespace

// The span views a vector of static lifetime, so callers may keep it. Layout 6 is in range but has
// an empty order, so like -1 or 10 it yields no pictures.
std::span<const UINT> LayoutTestOrder(int layout)
{
    if (layout < 0 || layout >= static_cast<int>(std::size(kLayoutOrders))) return {};
    return kLayoutOrders[layout];
}

void BuildPictureSequence(std::deque<UINT>& sequence, int layout, DWORD mask, int mode)
{
    sequence.clear();
    for (UINT picture : LayoutTestOrder(layout)) {
        // With a full mask the voice test of layout 2 lights 2, 4, 3, 7, 5, while its noise test
        // goes on to 8.
        if (picture == kPictureSubwoofer && mode != CSpeakerTestTones::kNoise) continue;
        const DWORD bit = kSpeakerPictureMaskBits[picture];
        if (bit && !(mask & bit)) continue;
        sequence.push_back(picture);
    }
}

void BuildSinglePictureSequence(std::deque<UINT>& sequence, int channel)
{
    sequence.clear();
    // A channel outside the pictures, such as the -1 of an unknown control, leaves the list empty,
    // so nothing is lit.
    if (channel >= 0 && channel < static_cast<int>(kSpeakerPictures)) sequence.push_back(static_cast<UINT>(channel));
    else if (channel == 20) sequence.push_back(kPictureFrontLeft);
    else if (channel == 21) sequence.push_back(kPictureFrontRight);
}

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
    WCHAR description[kFolderChars] = {};
    if (m_manager->GetDeviceApi()) {
        // The classic device: the manager's own device, by its GUID when it has one, else by its name.
        m_manager->GetEndpointGuid(0, &device);
        m_manager->GetEndpointId(0, description, kFolderChars, 0);
    } else {
        IKVEndpoint* endpoint = m_endpoints.firstEndpoint ? m_manager->GetEndpoint(0)
                                                          : FirstEndpoint(m_manager, m_endpoints.player, m_endpoints.playerCount);
        if (!m_manager->GetEndpointGuidOf(endpoint, &device)) return FALSE;
    }
    if (!m_player) m_player = std::make_unique<CPlayMChWav2>();
    WCHAR folder[kFolderChars] = {};
    if (!GetLauncherInstallFolder(folder, sizeof folder)) folder[0] = 0;
    // A player that fails to open is dropped at once, because the other methods take a non-null
    // m_player to mean one that can play.
    if (!m_player->Open(m_screen->GetSafeHwnd(), description[0] ? description : nullptr, &device, folder)) m_player.reset();
    return HasPlayer();
}

// The key is a layout number for noise and voice but a channel number for kOneChannel, which
// ignores mask. The waves are queued independently of m_sequence, so both have to come from the
// same layout and mask or the lit picture drifts from the sounding speaker.
void CSpeakerTestTones::Start(int key, Mode mode, DWORD mask, BOOL switch3D)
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
    // Nothing to play: the effects stay as the user set them.
    if (m_player->WaveQueue().empty()) return;
    SuspendEffects(switch3D);
    m_timer = m_screen->SetTimer(kToneStartTimer, kToneStartMilliseconds, nullptr);
}

namespace {

constexpr int kTonesStereoLayout = 0;
constexpr int kTonesHeadphoneLayout = 5;

BOOL Switches3D(int layout) { return layout == kTonesStereoLayout || layout == kTonesHeadphoneLayout; }

}  // namespace

void CSpeakerTestTones::StartSequence(int layout, Mode mode, DWORD mask)
{
    // Stopping first matters for more than silence. It restores the effects of the running test;
    // without that, SuspendEffects would find the reverb already off, record FALSE in m_reverbOff,
    // and the reverb would stay off after the test. It also unlights the old front picture before
    // the sequence is rebuilt.
    Stop();
    BuildPictureSequence(m_sequence, layout, mask, mode);
    Start(layout, mode, mask, Switches3D(layout));
    if (!m_sequence.empty()) SetPictureFrame(m_sequence.front(), 1);
}

void CSpeakerTestTones::StartPicture(UINT control, int layout)
{
    int channel = SpeakerPictureIndex(control);
    // The front pair of stereo and headphones plays the stereo waves.
    if (Switches3D(layout)) {
        // On layout 0 the front left picture queues wave 20, and BuildSinglePictureSequence turns
        // 20 back into the same picture for lighting.
        if (channel == kPictureFrontLeft) channel = 20;
        else if (channel == kPictureFrontRight) channel = 21;
    }
    Stop();
    BuildSinglePictureSequence(m_sequence, channel);
    Start(channel, kOneChannel, 0xFFFFFFFF, Switches3D(layout));
    if (!m_sequence.empty()) SetPictureFrame(m_sequence.front(), 1);
}

void CSpeakerTestTones::Stop()
{
    if (m_timer) m_screen->KillTimer(m_timer);
    m_timer = 0;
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
    // A window timer repeats until killed, and a second tick would call PlayNext again.
    m_screen->KillTimer(kToneStartTimer);
    m_timer = 0;
    if (m_player && !m_player->PlayNext()) RestoreEffects();
    return TRUE;
}

void CSpeakerTestTones::OnWaveDone()
{
    // Stop empties the sequence, so an end-of-wave message that arrives after it ends here and
    // starts nothing.
    if (m_sequence.empty()) return;
    SetPictureFrame(m_sequence.front(), 0);
    m_sequence.pop_front();
    if (!m_player) return;
    m_player->StopCurrent();
    // With {2, 4, 3} in the sequence, the end of the first wave unlights 2, leaves {4, 3}, and
    // lights 4 if the player goes on.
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

void CSpeakerTestTones::SuspendEffects(BOOL switch3D)
{
    if (switch3D) {
        // These start FALSE because Set3DProcessing leaves them alone when a state cannot be read,
        // and an unread switch must not be turned on afterwards.
        BOOL changedA = FALSE, changedB = FALSE;
        Set3DProcessing(FALSE, &changedA, &changedB, TRUE, TRUE);
        m_3dModeOff = changedA;
        m_3dOff = changedB;
    }
    BOOL changed = FALSE;
    SetReverbEnabled(FALSE, &changed);
    m_reverbOff = changed;
}

void CSpeakerTestTones::RestoreEffects()
{
    // Only what the test itself switched off comes back on.
    if (m_3dModeOff || m_3dOff) Set3DProcessing(TRUE, nullptr, nullptr, m_3dModeOff, m_3dOff);
    if (m_reverbOff) SetReverbEnabled(TRUE, nullptr);
    // Clearing the flags lets a second call do nothing, such as a Stop after the last wave has
    // already brought the effects back.
    m_3dModeOff = FALSE;
    m_3dOff = FALSE;
    m_reverbOff = FALSE;
}

BOOL CSpeakerTestTones::Set3DProcessing(BOOL on, BOOL* changedA, BOOL* changedB, BOOL switchA, BOOL switchB)
{
    if (!m_manager) return FALSE;
    if (IKVApi* device = m_manager->GetDeviceApi()) {
        CKIVAPN3D pn3d;
        if (pn3d.Attach(device)) {
            BOOL state = FALSE;
            if (switchA && SUCCEEDED(pn3d.GetMode12(&state))) {
                // Both sides are reduced to true or false before comparing, as a BOOL may hold any
                // nonzero value. With state 1 and on FALSE they differ, so the mode is switched
                // and reported as changed.
                const BOOL differs = (state != FALSE) != (on != FALSE);
                if (changedA) *changedA = differs;
                if (differs) pn3d.SetMode13(on);
            }
            if (switchB && SUCCEEDED(pn3d.IsEnabled(&state))) {
                const BOOL differs = (state != FALSE) != (on != FALSE);
                if (changedB) *changedB = differs;
                if (differs) pn3d.SetEnabled(on);
            }
        }
        pn3d.Detach();
        return TRUE;
    }
    BOOL changed = FALSE;
    const BOOL found = SetHolo3DEnabled(on, &changed);
    // The endpoint path has one 3D switch, so switchA and switchB play no part here and both flags
    // get the same answer; either one set is enough for RestoreEffects to switch it on again.
    if (changedA) *changedA = changed;
    if (changedB) *changedB = changed;
    return found;
}

BOOL CSpeakerTestTones::SetHolo3DEnabled(BOOL on, BOOL* changed)
{
    ComRef<IKVUpmixList> list;
    ComRef<IKVHOLO3> element;
    const BOOL found = m_endpoints.firstEndpoint
                           ? m_manager && FindHolo3DElementOn(m_manager->GetEndpoint(0), list, element)
                           : FindHolo3DElement(m_manager, m_endpoints.holo3d, m_endpoints.holo3dCount, list, element);
    if (!found) return FALSE;
    // The result tells only that the lookup succeeded. Whether the state had to change comes back
    // through changed, which stays untouched without an element or a readable state.
    if (element) {
        DWORD state = 0;
        if (SUCCEEDED(list->State(&state))) {
            const BOOL differs = (state != 0) != (on != FALSE);
            if (changed) *changed = differs;
            if (differs) {
                if (on) list->On();
                else list->Off();
            }
        }
    }
    return TRUE;
}

BOOL CSpeakerTestTones::SetReverbEnabled(BOOL on, BOOL* changed)
{
    if (!m_manager) return FALSE;
    IKVEndpoint* endpoint = m_endpoints.firstEndpoint ? m_manager->GetEndpoint(0) : m_manager->FindEndpointByType(KSNODETYPE_SPEAKER);
    if (!endpoint && !m_endpoints.firstEndpoint) endpoint = m_manager->FindEndpointByType(KSNODETYPE_HEADPHONES);
    CKIVAORBEnvironment reverb;
    DWORD state = 0;
    if (reverb.Init(m_manager->GetDeviceApi(), endpoint) && SUCCEEDED(reverb.CallFeature8(&state))) {
        const BOOL differs = (state != 0) != (on != FALSE);
        if (changed) *changed = differs;
        if (differs) reverb.SetEnabled67(on);
    }
    reverb.Detach();
    return TRUE;
}
