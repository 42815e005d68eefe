/*
 * Answers questions about a loaded effect by fetching its info object and reading the record or
 * option from it. The type code is not in the record: it is found by searching the type name for
 * the table's words, and the code then leads to the display string. Each query fetches the info
 * object anew, so nothing is cached between calls.
 */
#include "studio/shared/effect_types.h"

#include <string_view>

#include "console/framework/kiva_base.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/com/guid_string.h"
#include "platform/mfc/string.h"
#include "platform/win32/text.h"

namespace {

constexpr UINT kEffectPlace = 0;

// The effect-info object of an effect object's place 0.
ComRef<IUnknown> EffectInfoOf(IUnknown* effect)
{
    ComRef<IUnknown> info;
    // Reset also drops a pointer that a failed call may have left, so callers need only test for
    // null.
    if (!effect || FAILED(info.Received(CallMethod(effect, 11, kEffectPlace, info.Out()))) || !info) info.Reset();
    return info;
}

} // namespace

int EffectTypeCodeOfName(const WCHAR* typeName, size_t capacity)
{
    if (!typeName) return 0;
    const std::u16string_view name(typeName, WideLength(typeName, capacity));
    // The word may stand anywhere in the name, in exactly this case: "Stereo Reverb 2" gives 4096,
    // "reverb" gives 0. No row has code 0, so 0 is free to mean no match.
    for (const EffectTypeDescription& type : kEffectTypeTable)
        if (name.find(type.Word) != std::u16string_view::npos) return type.Code;
    return 0;
}

const EffectTypeDescription* FindEffectType(int code)
{
    for (const EffectTypeDescription& type : kEffectTypeTable)
        if (type.Code == code) return &type;
    return nullptr;
}

std::u16string EffectTypeDisplayString(int code)
{
    const EffectTypeDescription* type = FindEffectType(code);
    CString text;
    if (!type || !text.LoadString(type->DisplayString)) return {};
    return text.GetString();
}

// Without an info object *info is left untouched; otherwise it is cleared before the call, so no
// field of an earlier record remains.
BOOL GetEffectTypeInfo(IUnknown* effect, EffectTypeInfo* info)
{
    const ComRef<IUnknown> object = EffectInfoOf(effect);
    if (!object || !info) return FALSE;
    *info = EffectTypeInfo{};
    return SUCCEEDED(CallMethod(object.Get(), 3, info)) ? TRUE : FALSE;
}

int GetEffectTypeCode(IUnknown* effect)
{
    EffectTypeInfo info{};
    if (!GetEffectTypeInfo(effect, &info)) return -1;
    return EffectTypeCodeOfName(info.TypeName, std::size(info.TypeName));
}

std::u16string GetEffectDisplayName(IUnknown* effect)
{
    EffectTypeInfo info{};
    if (!GetEffectTypeInfo(effect, &info)) return {};
    const int code = EffectTypeCodeOfName(info.TypeName, std::size(info.TypeName));
    if (code != 0) {
        std::u16string text = EffectTypeDisplayString(code);
        // A known type whose string cannot be loaded falls through to the record's own name.
        if (!text.empty()) return text;
    }
    return std::u16string(info.DisplayName, WideLength(info.DisplayName, std::size(info.DisplayName)));
}

DWORD GetEffectOptionFlag(IUnknown* effect)
{
    if (!effect) return 0;
    const ComRef<IUnknown> object = EffectInfoOf(effect);
    if (!object) return 1;
    DWORD value = 0;
    if (FAILED(CallMethod(object.Get(), 4, KIVA_PROPERTY_EFFECT_OPTION, static_cast<UINT>(sizeof value), &value)))
        return 1;
    return value;
}

std::string GetEffectGuidText(IUnknown* effect)
{
    EffectTypeInfo info{};
    if (!GetEffectTypeInfo(effect, &info)) return {};
    // 38 characters and the terminator; StringFromGUID2 returns 0 when the buffer is too small.
    WCHAR wide[39] = {};
    if (StringFromGUID2(info.Id, wide, static_cast<int>(std::size(wide))) == 0) return {};
    char text[39] = {};
    const int written = WideCharToMultiByte(CP_ACP, 0, wide, -1, text, static_cast<int>(sizeof text), nullptr, nullptr);
    if (written <= 0) return {};
    return std::string(text);
}
