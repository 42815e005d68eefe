#pragma once
// What the mixer screens' tests share: the screen opened over the simulated card, the level and change
// messages its window gets counted, its menus picked and read, and the card's controls as the audio
// service holds them (a second client's view) and as another program changes them.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "console/leisure/tests/leisure_screen_fixture.h"
#include "platform/base/wide_string.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/win32/user32/menu.h"

namespace leisure_test {

constexpr UINT WM_MIXER_CEPVOLUME_NOTIFY = WM_APP + 901;
constexpr UINT WM_MIXER_PART_CHANGE = WM_APP + 910;
// Another program: its own process and event context.
inline const cardaudio::ChangeSource kElsewhere{4242, {0x1234, 0x5678, 0x9ABC, {1, 2, 3, 4, 5, 6, 7, 8}}};

inline int g_partNotes = 0;
inline int g_volumeNotes = 0;
inline WNDPROC g_mixerProc = nullptr;
inline LRESULT MixerCountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_MIXER_PART_CHANGE) ++g_partNotes;
    if (message == WM_MIXER_CEPVOLUME_NOTIFY) ++g_volumeNotes;
    return CallWindowProcW(g_mixerProc, hwnd, message, wParam, lParam);
}

class MixerScreenTest : public LeisureScreenTest {
protected:
    // The screen (its window found by one of its controls), its window's notifications counted.
    HWND OpenMixer(UINT screen, UINT control)
    {
        StartServer();
        if (HasFatalFailure()) return nullptr;
        Open(true);
        if (HasFatalFailure()) return nullptr;
        screen_ = GoTo(screen, control);
        if (screen_) {
            g_partNotes = g_volumeNotes = 0;
            g_mixerProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(screen_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MixerCountingProc)));
        }
        return screen_;
    }
    SkinControlData* Control(UINT id) { return driver_.Control(screen_, id); }
    bool Shown(UINT id) { return (Control(id)->state & ZON_STATE_VISIBLE) != 0; }
    bool Enabled(UINT id) { return (Control(id)->state & ZON_STATE_ENABLED) != 0; }
    // Clicks a button whose menu picks the item named (an empty name dismisses it); the items it offered.
    std::vector<TrackedMenuItem> Menu(UINT button, const std::u16string& pick)
    {
        TakeTrackedMenus();
        if (pick.empty()) driver_.DismissMenu();
        else driver_.PickMenuItem(pick);
        EXPECT_TRUE(driver_.Click(screen_, button)) << button;
        Pump();
        const std::vector<TrackedMenuRecord> menus = TakeTrackedMenus();
        if (menus.size() != 1) {
            ADD_FAILURE() << menus.size() << " menus from " << button;
            return {};
        }
        return menus[0].items;
    }
    static std::vector<std::u16string> Texts(const std::vector<TrackedMenuItem>& items)
    {
        std::vector<std::u16string> texts;
        for (const TrackedMenuItem& item : items) texts.push_back(item.text);
        return texts;
    }

    static cardaudio::ControlState Card(int control)
    {
        cardaudio::ControlState state{};
        EXPECT_TRUE(cardaudio::CardAudio::Get().Control(control, &state)) << control;
        return state;
    }
    static const cardaudio::NamedControls& Named() { return cardaudio::CardAudio::Get().Named(); }
    static std::u16string EndpointId(cardaudio::EndpointIndex index)
    {
        cardaudio::EndpointInfo info;
        cardaudio::CardAudio::Get().Endpoint(index, &info);
        return info.Id;
    }
    // The slider position of a level: linear in amplitude over the control's range, the loudest channel.
    static int Position(const cardaudio::ControlState& c)
    {
        float peak = c.MinDb;
        for (UINT ch = 0; ch < c.Channels; ++ch) peak = std::max(peak, c.Level[ch]);
        const double amin = std::pow(10.0, c.MinDb / 20.0), amax = std::pow(10.0, c.MaxDb / 20.0);
        return static_cast<int>((std::pow(10.0, peak / 20.0) - amin) * 100.0 / (amax - amin) + 0.5);
    }
    static std::u16string Percent(int position) { return Utf8ToUtf16Lossy(std::to_string(position) + "%"); }

    HWND screen_ = nullptr;
};

}  // namespace leisure_test
