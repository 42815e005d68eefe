#pragma once
// The test tones of the speaker and headphone pages: a sequence of speaker pictures in playing order, the
// waves queued on the test-tone player, the first started by a 500 ms timer and each next one when the
// library tells the end of the last; while they play, the card's reverb (and on some outputs its 3D
// processing: the classic device's two switches, or an endpoint's HOLO 3D) is switched off and switched
// back on afterwards, only where the test itself switched it off.
#include <deque>
#include <memory>
#include <span>

#include "console/framework/play_mch_wav2.h"
#include "console/framework/theme_util.h"
#include "console/framework/speaker_layout_pictures.h"
#include "platform/mfc/wnd.h"

class CConsoleMgrBase;

// The picture index of a picture's control id; -1 for other ids.
int SpeakerPictureIndex(UINT control);
// A layout's speaker pictures in the order its noise and voice sequences play them: clockwise from front
// left, the subwoofer last; empty for layouts without a sequence.
std::span<const UINT> LayoutTestOrder(int layout);
// The pictures a voice (or noise) test of the layout lights in turn: the places whose bit is clear in the
// physical mask are left out, the subwoofer is lit only by the noise test; the list is emptied first.
void BuildPictureSequence(std::deque<UINT>& sequence, int layout, DWORD mask, int mode);
// The picture of one channel (20 and 21 stand for the front left and right); the list is emptied first.
void BuildSinglePictureSequence(std::deque<UINT>& sequence, int channel);
// The timer that starts the first wave.
constexpr UINT_PTR kToneStartTimer = 1050;

// The screen's endpoint whose HOLO 3D a test switches, and the player's endpoint: the first of the types
// that the manager has.
struct TestToneEndpoints {
    const GUID* const* holo3d;
    size_t holo3dCount;
    const GUID* const* player;
    size_t playerCount;
    // The manager's first endpoint for all three instead.
    BOOL firstEndpoint = FALSE;
};

class CSpeakerTestTones {
public:
    enum Mode { kNoise = 0, kVoice = 1, kOneChannel = 2 };

    CSpeakerTestTones(CWnd* screen, CThemeUtil* theme, const TestToneEndpoints& endpoints);
    ~CSpeakerTestTones();
    CSpeakerTestTones(const CSpeakerTestTones&) = delete;
    CSpeakerTestTones& operator=(const CSpeakerTestTones&) = delete;

    void SetManager(CConsoleMgrBase* manager) { m_manager = manager; }
    // Opens the player on the endpoint's device with the library of the launcher's folder; FALSE (and no
    // player) when any of it is missing.
    BOOL OpenPlayer();
    void DeletePlayer() { m_player.reset(); }
    BOOL HasPlayer() const { return m_player != nullptr; }
    CPlayMChWav2* Player() const { return m_player.get(); }

    // The pictures in playing order; the front one sounds now.
    std::deque<UINT>& Sequence() { return m_sequence; }
    // Queues the waves (a layout's noise or voice sequence over the mask, or one channel), switches the
    // effects off and arms the start timer; nothing without a player or when nothing was queued.
    void Start(int key, Mode mode, DWORD mask, BOOL switch3D);
    // A layout's voice or noise test over the mask, or one speaker picture's (by its control id): any test
    // running stops, the sequence is built and queued, its first picture lit. Stereo and headphones switch
    // the 3D processing off too.
    void StartSequence(int layout, Mode mode, DWORD mask);
    void StartPicture(UINT control, int layout);
    // Ends a test: the timer, the highlight, the player's queue; the effects back.
    void Stop();
    // Timer 1050 starts the first wave (the effects come back when it cannot); FALSE for other timers.
    BOOL OnTimer(UINT_PTR id);
    // A wave ended: its picture back to normal, the next wave and picture; the effects back after the last.
    void OnWaveDone();
    // Frame 1 highlights; the picture is shown. Other indices are ignored.
    void SetPictureFrame(UINT index, int frame);
    void RestoreEffects();

private:
    void SuspendEffects(BOOL switch3D);
    // With the classic device those of its two 3D switches asked for (A the mode, B the processing), else
    // the HOLO 3D of the first endpoint of the list; FALSE without a manager.
    BOOL Set3DProcessing(BOOL on, BOOL* changedA, BOOL* changedB, BOOL switchA, BOOL switchB);
    BOOL SetHolo3DEnabled(BOOL on, BOOL* changed);
    BOOL SetReverbEnabled(BOOL on, BOOL* changed);

    CWnd* m_screen;
    CThemeUtil* m_theme;
    TestToneEndpoints m_endpoints;
    CConsoleMgrBase* m_manager = nullptr;
    std::unique_ptr<CPlayMChWav2> m_player;
    std::deque<UINT> m_sequence;
    UINT_PTR m_timer = 0;
    BOOL m_3dModeOff = FALSE;
    BOOL m_3dOff = FALSE;
    BOOL m_reverbOff = FALSE;
};
