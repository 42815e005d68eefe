/*
 * Shows one skinned window whose controls answer each other, so that a script can exercise the
 * framework without a console. Open creates the window, applies the theme section and writes the
 * first volume text; from then on the message map routes the button, the scroll bar and the dial
 * to handlers that reach other controls through util_. The volume is not stored in a member:
 * handlers pass the new value to ShowVolume, which updates the label and the bar's text together.
 */
#include "tools/uishot/framework_probe.h"

#include "console/framework/theme_util.h"
#include "platform/base/wide_string.h"
#include "platform/mfc/string.h"
#include "platform/win32/user32/user32.h"

namespace {

constexpr UINT kSpeakers = 20001;
constexpr UINT kVolumeLabel = 3713;
constexpr UINT kVolume = 8854;
constexpr UINT kPicture = 38021;
constexpr UINT kSpeakersOn = 101;
constexpr UINT kSpeakersOff = 102;
constexpr UINT kResetVolume = 103;

class ProbeWindow : public CWnd, public UiShotWindow {
public:
    ProbeWindow() : util_(&engine_) {}
    ~ProbeWindow() override
    {
        // Detached first, while the window still exists; m_hWnd is null when Open could not create
        // it.
        util_.Detach();
        if (m_hWnd) DestroyWindow();
    }
    HWND Window() const override { return m_hWnd; }

    bool Open(std::string* error)
    {
        if (!CreateEx(0, kDialogClassName, u"Framework probe", WS_POPUP | WS_VISIBLE, 0, 0, 640, 500, nullptr, nullptr)) {
            *error = "the probe window could not be made";
            return false;
        }
        if (!util_.ApplyTheme(this, u"Probe\\Screen", 1033, TRUE) || !engine_.IsLoaded()) {
            *error = "the skin engine did not dress the probe (is Skinwork built in build/theme?)";
            return false;
        }
        ShowVolume(0);
        return true;
    }

protected:
    void OnSpeakers()
    {
        CMenu menu;
        menu.CreatePopupMenu();
        // The button's check is the only record of the speakers' state, and the menu's tick is
        // derived from it each time: checked ticks the first item, unchecked the second.
        const bool on = util_.GetButtonCheck(kSpeakers) != 0;
        menu.AppendMenu(MF_STRING | (on ? MF_CHECKED : 0), kSpeakersOn, u"Speakers &on");
        menu.AppendMenu(MF_STRING | (on ? 0 : MF_CHECKED), kSpeakersOff, u"Speakers o&ff");
        menu.AppendMenu(MF_SEPARATOR);
        menu.AppendMenu(MF_STRING, kResetVolume, u"&Reset volume...");
        // The choice comes back as the return value and is handled on the spot; a value outside
        // the three commands changes nothing.
        switch (util_.ShowButtonMenu(this, &menu, kSpeakers, FALSE, FALSE)) {
        case kSpeakersOn:
            util_.SetButtonCheck(kSpeakers, TRUE);
            break;
        case kSpeakersOff:
            util_.SetButtonCheck(kSpeakers, FALSE);
            break;
        case kResetVolume:
            if (::MessageBoxW(m_hWnd, u"Set the volume back to 0?", u"Framework probe", MB_YESNO | MB_ICONQUESTION) == IDYES) {
                ZonScrollBarWP bar;
                if (util_.AttachControl(bar, kVolume)) bar.SetPos(0);
                // Writes the text directly, even when the bar could not be attached.
                ShowVolume(0);
            }
            break;
        default:
            break;
        }
    }
    LRESULT OnVolume(WPARAM object, LPARAM)
    {
        ZonScrollBarWP bar;
        // The message carries the sender's interface pointer in its WPARAM, so the wrapper is
        // attached to that and not looked up by id.
        bar.Attach(reinterpret_cast<IThemeControl*>(object));
        ShowVolume(static_cast<int>(bar.GetPos()));
        return 0;
    }
    LRESULT OnKnob(WPARAM, LPARAM request)
    {
        ThmPictureCtrlWP picture;
        // A null request is ignored. The division is cut to a whole frame number, so position 57
        // picks frame 5.
        if (request && util_.AttachPicture(picture, kPicture))
            picture.SetFrame(static_cast<int>(reinterpret_cast<const ThmDialRequest*>(request)->position / 10));
        return 0;
    }
    DECLARE_MESSAGE_MAP()

private:
    // Position 40 gives "Volume 40" in the label and "40 %" on the bar; the doubled percent sign
    // prints as one.
    void ShowVolume(int position)
    {
        CString text;
        text.Format(u"Volume %d", position);
        util_.SetLabelText(kVolumeLabel, text, TRUE);
        text.Format(u"%d %%", position);
        ZonScrollBarWP bar;
        if (util_.AttachControl(bar, kVolume)) bar.SetValueText(text);
    }

    // Must stay declared before util_, whose constructor takes its address: members are built in
    // this order and destroyed in reverse, so the engine outlives the utility.
    ThemeEngineWP engine_;
    CThemeUtil util_;
};

BEGIN_MESSAGE_MAP(ProbeWindow, CWnd)
    ON_COMMAND(kSpeakers, OnSpeakers)
    ON_MESSAGE(WM_ZONSCROLL_B201, OnVolume)
    ON_REGISTERED_MESSAGE(g_msgKnobCtrlScroll, OnKnob)
END_MESSAGE_MAP()

}  // namespace

int OpenFrameworkProbe(const UiShotContinuation& rest, std::string* error)
{
    auto window = std::make_unique<ProbeWindow>();
    if (!window->Open(error)) return 1;
    return rest(*window);
}
