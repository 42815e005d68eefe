/*
 * Turns typed calls on buttons, labels and scroll bars into command codes sent to one engine
 * control. Attach stores a borrowed pointer; after that a call packs its arguments, text pointers
 * included, into two LONG_PTR values and hands them to the control's Command. State changes read
 * the whole bit word first and write it back, so unrelated bits survive. Many setters drop the
 * command's own result, so their TRUE means a control was attached, not that it accepted the
 * value.
 */
#include "console/framework/zon_control_wp.h"

#include "platform/base/wide_string.h"
#include "platform/win32/files.h"

namespace {
LONG_PTR Text(LPCWSTR text) { return reinterpret_cast<LONG_PTR>(text); }

// The control's text of that code into the buffer, cut to fit; false when it gives none.
bool CopyText(ZonControlWP& control, UINT code, WCHAR* buffer, int length)
{
    // The control answers with a pointer to its text packed in the return value, so 0 means no
    // text and leaves the buffer untouched.
    const auto* text = reinterpret_cast<LPCWSTR>(control.Command(code, 0, 0));
    if (!text || !buffer || length <= 0) return false;
    WideCopyBounded(buffer, static_cast<size_t>(length), text);
    return true;
}
}  // namespace

BOOL ZonControlWP::Attach(const ThemeControlRef& ref)
{
    // Only a VT_BYREF reference carries a control pointer; another type clears control_, dropping
    // an earlier attachment. No reference count is taken, so the control must outlive this
    // wrapper's use of it.
    control_ = ref.vt == VT_BYREF ? static_cast<IThemeControl*>(ref.byref) : nullptr;
    return control_ ? TRUE : FALSE;
}

BOOL ZonControlWP::Attach(IThemeControl* control)
{
    control_ = control;
    return control_ ? TRUE : FALSE;
}

// The null check here lets callers that pass the result straight on skip their own; an unattached
// wrapper yields 0.
LONG_PTR ZonControlWP::Command(UINT code, LONG_PTR p1, LONG_PTR p2) { return control_ ? control_->Command(code, p1, p2) : 0; }

UINT ZonControlWP::GetId() { return static_cast<UINT>(Command(ZON_GET_ID, 0, 0)); }

// For example, bits 0x201 with bit 0x200 switched off give 0x001, which is written; switching it
// off again gives the same word and is skipped unless alwaysWrite.
BOOL ZonControlWP::SetStateBit(DWORD bit, BOOL on, BOOL redraw, bool alwaysWrite)
{
    if (!control_) return 0;
    const DWORD bits = static_cast<DWORD>(control_->Command(ZON_GET_STATE, 0, 0));
    const DWORD wanted = on ? (bits | bit) : (bits & ~bit);
    if (wanted != bits || alwaysWrite) control_->Command(ZON_SET_STATE, static_cast<LONG_PTR>(wanted), redraw);
    return TRUE;
}

BOOL ZonButtonWP::SetCheck(BOOL checked)
{
    if (!control_) return 0;
    control_->Command(checked ? ZON_BUTTON_SET_CHECKED : ZON_BUTTON_SET_UNCHECKED, 0, 0);
    return TRUE;
}

LONG_PTR ZonButtonWP::GetCheck() { return Command(ZON_BUTTON_GET_CHECK, 0, 0); }

BOOL ZonButtonWP::SetCaption(LPCWSTR text)
{
    if (!control_) return 0;
    control_->Command(ZON_SET_CAPTION, Text(text), 0);
    return TRUE;
}

BOOL ZonButtonWP::SetText30(LPCWSTR text)
{
    if (!control_) return 0;
    control_->Command(ZON_SET_TEXT30, Text(text), 0);
    return TRUE;
}

BOOL ZonLabelWP::SetText(LPCWSTR text, BOOL redraw)
{
    if (!control_) return 0;
    control_->Command(ZON_LABEL_SET_TEXT, Text(text), redraw);
    return TRUE;
}

LONG_PTR ZonLabelWP::Command5(LPCWSTR path, BOOL redraw) { return Command(ZON_LABEL_BITMAP, Text(path), redraw); }

LONG_PTR ZonLabelWP::GetValueC() { return Command(ZON_GET_FONT, 0, 0); }

BOOL ZonScrollBarWP::SetRange(int minimum, int maximum)
{
    if (!control_) return 0;
    control_->Command(ZON_SCROLL_SET_RANGE, minimum, maximum);
    return TRUE;
}

BOOL ZonScrollBarWP::GetRange(int* minimum, int* maximum)
{
    // The control writes through both pointers, so neither may be null.
    if (!control_ || !minimum || !maximum) return 0;
    control_->Command(ZON_SCROLL_GET_RANGE, reinterpret_cast<LONG_PTR>(minimum), reinterpret_cast<LONG_PTR>(maximum));
    return TRUE;
}

LONG_PTR ZonScrollBarWP::GetPos() { return Command(ZON_SCROLL_GET_POS, 0, 0); }

BOOL ZonScrollBarWP::SetPos(int position)
{
    if (!control_) return 0;
    control_->Command(ZON_SCROLL_SET_POS, position, 0);
    return TRUE;
}

LONG_PTR ZonScrollBarWP::SetStep(LONG_PTR value) { return Command(ZON_SCROLL_STEP, value, 0); }

LONG_PTR ZonScrollBarWP::SetValueText(LPCWSTR text) { return text ? Command(ZON_SCROLL_VALUE_TEXT, Text(text), 0) : 0; }

BOOL ZonControlWP::GetRect(RECT* rect)
{
    if (!control_) return 0;
    // Zeroed beforehand so that a control which writes nothing leaves an empty rectangle rather
    // than the caller's old values.
    if (rect) *rect = RECT{};
    control_->Command(ZON_GET_RECT, reinterpret_cast<LONG_PTR>(rect), 0);
    return TRUE;
}

BOOL ZonControlWP::SetPlacement24(LONG x, LONG y, LONG width, LONG height, LONG flags)
{
    if (!control_) return 0;
    // Lives on this stack frame, so its address is good only while the command runs.
    ZonPlacement placement{x, y, width, height, flags};
    control_->Command(ZON_PLACEMENT, reinterpret_cast<LONG_PTR>(&placement), 0);
    return TRUE;
}

BOOL ZonControlWP::GetStateFlag4() { return (Command(ZON_GET_STATE, 0, 0) & ZON_STATE_ENABLED) ? TRUE : FALSE; }

LONG_PTR ZonButtonWP::Command0(LONG_PTR value) { return Command(ZON_BUTTON_SET_VALUE, value, 0); }

LONG_PTR ZonButtonWP::SetFile0B(LPCWSTR path)
{
    // The attribute lookup serves as the existence test; a directory passes it too.
    if (!control_ || !path || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return 0;
    return control_->Command(ZON_BUTTON_FILE, Text(path), 0);
}

BOOL ZonButtonWP::GetText14(WCHAR* buffer, int length)
{
    if (!control_) return 0;
    // The copy's result is dropped, so TRUE can come back with the buffer unchanged when the
    // control has no text.
    CopyText(*this, ZON_GET_TEXT, buffer, length);
    return TRUE;
}

BOOL ZonLabelWP::Command12(LONG_PTR pointer, LONG_PTR value)
{
    if (!control_ || !pointer || !value) return 0;
    control_->Command(ZON_TEXT_12, pointer, value);
    return TRUE;
}

LONG_PTR ZonLabelWP::Command3(LONG_PTR a, LONG_PTR b) { return a ? Command(ZON_LABEL_COMMAND_3, a, b) : 0; }

HBITMAP ZonLabelWP::GetImage() { return reinterpret_cast<HBITMAP>(Command(ZON_GET_IMAGE, 0, 0)); }

BOOL ZonLabelWP::GetText14(WCHAR* buffer, int length)
{
    if (!control_) return 0;
    CopyText(*this, ZON_GET_TEXT, buffer, length);
    return TRUE;
}

LONG_PTR ZonLabelWP::Command2A(LONG_PTR value) { return Command(ZON_COMMAND_2A, value, 0); }

BOOL ZonScrollBarWP::GetText12(WCHAR* buffer, int length) { return CopyText(*this, ZON_TEXT_12, buffer, length) ? TRUE : FALSE; }

// Inverted and unconditional: on with bits 0x204 writes 0x004, off with 0x004 writes 0x204, and an
// unchanged word is still sent.
BOOL ZonScrollBarWP::SetStateFlag200Off(BOOL on, BOOL redraw)
{
    if (!control_) return 0;
    const DWORD bits = static_cast<DWORD>(control_->Command(ZON_GET_STATE, 0, 0));
    control_->Command(ZON_SET_STATE, static_cast<LONG_PTR>(on ? (bits & ~ZON_STATE_200) : (bits | ZON_STATE_200)), redraw);
    return TRUE;
}
