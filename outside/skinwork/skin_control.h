#pragma once
// The engine's controls. Buttons, labels, sliders and plain areas are command objects; dials,
// pictures, toolbars and transitions are child windows of the skinned window. Every control keeps
// its state and the requests it was given, and can be acted on as a user would.
#include <memory>
#include <string>
#include <vector>

#include "outside/skinwork/skin_section.h"
#include "outside/skinwork/theme_engine_api.h"
#include "platform/mfc/wnd.h"
#include "platform/win32/resources.h"

struct ControlRequest {
    UINT code;  // control command, or the window message for window-based controls
    LONG_PTR p1;
    LONG_PTR p2;
    LONG_PTR result;
};

// What a control is and holds; tests read it through the engine's side door (plain data, so it can
// be read from any module).
struct SkinControlData {
    UINT id = 0;
    SkinControlKind kind = SkinControlKind::Area;
    RECT rect{};
    HWND owner = nullptr;
    DWORD state = ZON_STATE_VISIBLE | ZON_STATE_ENABLED;
    bool checked = false;
    DWORD lights = 0;  // a button's state value above its selection bit (bit 1: the feature's light)
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    LONG_PTR step = 0;
    std::u16string text;  // label text, or the caption of a button
    std::u16string secondaryText;
    std::u16string valueText;
    std::u16string bitmapPath;
    HBITMAP image = nullptr;  // a label's own copy of the bitmap it was given, or of its file once asked for
    int redraws = 0;
    std::vector<ControlRequest> requests;
};

class SkinControl : public IThemeControl, public SkinControlData {
public:
    SkinControl(const SkinControlDesc& desc, HWND owner);
    virtual ~SkinControl();
    LONG_PTR Command(UINT code, LONG_PTR p1, LONG_PTR p2) override;

    // A user's actions; false when the control cannot take them (wrong kind, hidden or disabled). A click
    // on a button, a check box or a label reaches the owner as WM_COMMAND with the control's id. A drag
    // moves a slider's thumb: the owner hears WM_ZONSCROLL_B202 while it moves (Track) and WM_ZONSCROLL_B201
    // once it is let go (Settle); Drag is both.
    bool Click(bool doubleClick);
    bool Drag(int position);
    bool Track(int position);
    bool Settle();

    bool Usable() const { return (state & ZON_STATE_VISIBLE) && (state & ZON_STATE_ENABLED); }
    bool Clickable() const { return kind == SkinControlKind::Button || kind == SkinControlKind::CheckBox || kind == SkinControlKind::Label; }
    bool IsScrollBar() const { return kind == SkinControlKind::Slider; }

private:
    LONG_PTR Handle(UINT code, LONG_PTR p1, LONG_PTR p2);
    // The owner paints the control again.
    void Invalidate() const;
    void SetImage(HBITMAP bitmap);
    // The child window over the control, made when first asked for.
    CWnd* AreaWindow();

    std::unique_ptr<CWnd> area_;
    struct DeleteBitmap {
        void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
    };
    std::unique_ptr<HBITMAP__, DeleteBitmap> ownedImage_;
};

// A toolbar's item as the toolbar keeps it.
struct SkinToolBarItem {
    UINT command = 0;
    DWORD style = 0;
    bool hasBitmap = false;
    std::u16string text;
};

// A tab of a tab strip as the strip keeps it.
struct SkinTabItem {
    std::u16string text;
    HWND page = nullptr;
    LONG_PTR values[3] = {};
};

struct SkinWindowData {
    UINT id = 0;
    SkinControlKind kind = SkinControlKind::Dial;
    RECT rect{};
    HWND owner = nullptr;
    HWND window = nullptr;
    int position = 0;
    int minimum = 0;
    int maximum = 100;
    bool enabled = true;
    int mode = 0;
    LPARAM frame = 0;
    PictureRecord pictureRecord{};  // a picture's record of command 1
    LPARAM toolbarValue = 0;
    std::vector<SkinToolBarItem> items;  // in the order given
    std::vector<WPARAM> toolbarCallbacks;
    std::vector<TransitionRequest> transitions;  // copies of the requests the control was given
    std::vector<SkinTabItem> tabs;               // in strip order
    int selected = -1;                           // the selected tab (-1: none)
    int layouts = 0;                             // layouts asked for (tab command 10)
    std::vector<ControlRequest> requests;
};

class SkinWindowControl : public CWnd, public SkinWindowData {
public:
    SkinWindowControl(const SkinControlDesc& desc, HWND owner);
    ~SkinWindowControl() override;
    bool Create();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // A user turns a dial: the owner hears "WM_KNOBCTRL_SCROLL" with the position and the bits.
    bool Turn(int position, DWORD bits);
    // A user clicks the toolbar's item with that command: the command reaches the window the toolbar's
    // callback names (else the owner) as WM_COMMAND.
    bool ClickItem(UINT command);
    // A user clicks the picture (shown and enabled): its owner hears WM_COMMAND with its id.
    bool ClickPicture();
    // A user clicks the tab of that index: it is selected and the parent hears "WM_TABCTRL_CALLBACK".
    bool ClickTab(int index);

private:
    LRESULT DialRequest(WPARAM wParam, ThmDialRequest* request);
    LRESULT TabRequest(WPARAM command, LPARAM value);
    LRESULT TabCommand(WPARAM command, LPARAM value);
    // The selected tab's page shown over the page area, every other page hidden.
    void ShowSelectedPage();
    LRESULT PictureRequest(WPARAM command, LPARAM value);
    LRESULT MeterRequest(WPARAM command, LPARAM value);
    void Notify(DWORD bits);
    // The mouse as a person uses it: a dial turns by drag (the pointer follows the mouse around the dial's
    // centre) and by the wheel; the toolbar's item clicks on release inside it. True when it was the control's.
    bool Mouse(UINT message, WPARAM wParam, LPARAM lParam);
    bool tracking_ = false;  // the mouse went down on the control and has not come up
};

// Registers the window classes of the window-based controls (once per process).
void RegisterSkinWindowClasses();
UINT KnobMessage();
UINT ToolBarCallbackMessage();
UINT TabCallbackMessage();
