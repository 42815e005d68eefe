#pragma once
// One line of text drawn as a web link: blue, underlined while the pointer is over the text, with the
// hand cursor; a click on the text tells the parent as a command.
#include "platform/mfc/wnd.h"
#include "platform/win32/user32/gdi.h"

class CHyperlinkCtrl : public CWnd {
public:
    static constexpr WCHAR kClassName[] = u"KV_HYPERLINK_CTRL_U";
    static constexpr UINT_PTR kHoverTimer = 1971;
    static constexpr UINT kHoverMilliseconds = 1000;

    using Colour = DWORD;  // 0x00BBGGRR

    CHyperlinkCtrl() = default;
    ~CHyperlinkCtrl() override;

    // A visible child of the parent with that text, rectangle (the parent's client coordinates) and id.
    BOOL Create(LPCWSTR text, const RECT& rect, CWnd* parent, UINT id);
    void SetText(LPCWSTR text);
    void SetColor(Colour colour) { colour_ = colour; }
    void SetDrawFormat(DWORD format) { format_ = format; }
    void SetFont(HFONT font);

    const RECT& HotRect() const { return hot_; }
    bool Hovering() const { return hovering_; }
    // Where a text of that size lies in the client area: centred for a format of DT_CENTER alone (a half
    // pixel left over goes right and down), else at the top left.
    static RECT PlaceText(SIZE text, const RECT& client, DWORD format);

protected:
    LRESULT OnCreateMessage(WPARAM, LPARAM);
    LRESULT OnMouseMove(WPARAM, LPARAM);
    LRESULT OnButtonDown(WPARAM, LPARAM);
    LRESULT OnButtonUp(WPARAM, LPARAM);
    LRESULT OnTimerMessage(WPARAM, LPARAM);
    LRESULT OnDestroyMessage(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void MeasureHotRect();
    bool OverText(POINT point) const;
    void DropUnderlineFont();

    RECT hot_{};
    HCURSOR hand_ = nullptr;
    HFONT underline_ = nullptr;
    HFONT font_ = nullptr;
    Colour colour_ = 0x00FF0000;  // pure blue
    bool pressed_ = false;
    bool hovering_ = false;
    UINT id_ = 0;
    UINT_PTR timer_ = 0;
    DWORD format_ = DT_WORDBREAK;
};
