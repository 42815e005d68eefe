/*
 * Connects a Studio window to the theme engine. LoadTheme picks a language, passes it to the
 * resource object and has the engine apply a section to the window; the attach methods then look
 * up controls by id in that same engine, so they come after it. Close ends the engine session, and
 * the destructor calls it too.
 */
#include "studio/shared/theme_host.h"

#include <algorithm>
#include <cstring>

#include "console/framework/text_utilities.h"
#include "platform/mfc/module_state.h"
#include "platform/mfc/string.h"

namespace {
constexpr WORD kDefaultLanguage = 1033;
}  // namespace

CThemeHost::~CThemeHost() { Close(); }

BOOL CThemeHost::LoadTheme(CWnd* window, LPCWSTR resourcePath, LPCWSTR section, DWORD flags)
{
    ThemeApplyRequest request;
    // Fields not set below stay zero, and the zeros also terminate the section name.
    std::memset(&request, 0, sizeof request);
    request.size = sizeof request;
    request.window = window;
    request.instance = AfxGetInstanceHandle();
    request.flags = flags;
    if (section) {
        // Longer names are cut to leave room for the terminating zero; the length counts
        // characters, hence the factor in the copy.
        const size_t length = std::min<size_t>(std::char_traits<char16_t>::length(section), std::size(request.section) - 1);
        std::memcpy(request.section, section, length * sizeof(WCHAR));
    }
    LANGID language = 0;
    // The order matters: a null path skips the version lookup, and a lookup that succeeds with
    // language 0 still falls back to the default.
    if (!resourcePath || GetFileVersionLanguage(resourcePath, &language) != 0 || language == 0) language = kDefaultLanguage;
    language_ = language;
    request.language = language;
    resources_.SetLanguage(language);
    resources_.SetModulePath(resourcePath);

    VARIANT in;
    VariantInit(&in);
    in.vt = VT_BYREF;
    // The variant carries only the address of the local request, which therefore has to live until
    // the engine call returns.
    in.byref = &request;
    VARIANT out;
    VariantInit(&out);
    engine_.ApplyThemeVariant(&out, &in);
    // An untouched result is still VT_EMPTY, so an engine that answers nothing counts as a
    // refusal; only an unsigned 0 is success.
    return out.vt == VT_UINT && out.uintVal == 0 ? TRUE : FALSE;
}

int CThemeHost::Close()
{
    engine_.CloseSession();
    return 0;
}

BOOL CThemeHost::AttachButton(ZonButtonWP* button, UINT id)
{
    if (button) button->Attach(engine_.GetControl(id));
    return 1;
}

BOOL CThemeHost::AttachScrollBar(ZonScrollBarWP* slider, UINT id)
{
    if (slider) slider->Attach(engine_.GetControl(id));
    return 1;
}

BOOL CThemeHost::AttachLabel(ZonLabelWP* label, UINT id, UINT stringId)
{
    if (!label) return 1;
    // Attached before the text is set, since SetText acts on the attached control.
    label->Attach(engine_.GetControl(id));
    if (stringId) {
        CString text;
        text.LoadString(stringId);
        label->SetText(text, FALSE);
    }
    return 1;
}

BOOL CThemeHost::SetButtonTextRes(ZonButtonWP* button, UINT stringId)
{
    if (!button || !stringId) return 1;
    CString text;
    text.LoadString(stringId);
    button->SetCaption(text);
    button->SetText30(text);
    return 1;
}

BOOL CThemeHost::GetControlObject(LONG_PTR* object, UINT id)
{
    const ThemeControlRef ref = engine_.GetControl(id);
    if (object) *object = reinterpret_cast<LONG_PTR>(ref.byref);
    return 1;
}

BOOL CThemeHost::LoadResource(LPCWSTR name, UINT id)
{
    resources_.GetResource(name, 2, 0, id, 0, 0);
    return 1;
}

CWnd* CThemeHost::GetContainerWindow() { return engine_.GetContainerWindow(0); }
