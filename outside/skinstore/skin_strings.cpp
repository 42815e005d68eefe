/*
 * Keeps the skin's strings in a table by language and id and serves them through C exports that
 * forward to one shared object. CallFunction chooses the language in which GetResourceByID then
 * looks, while the test interface edits the same table and collects the recorded calls. Every
 * method that touches the table, the language or the call list takes mutex_ first.
 */
#include "outside/skinstore/skin_strings.h"

#include "platform/base/wide_string.h"

SkinStrings::SkinStrings()
{
    // The logo names the consoles ask for, in the languages the skin ships.
    for (WORD language : {WORD(1033), WORD(1031)}) {
        strings_[{language, 9700}] = u"Digital Decoder";
        strings_[{language, 9701}] = u"Surround Decoder";
    }
}

SkinStrings& SkinStrings::Instance()
{
    // Built on first use, and once even if several threads arrive together.
    static SkinStrings strings;
    return strings;
}

int SkinStrings::GetResource(LPCWSTR name, UINT kind, UINT format, UINT id, UINT reserved1, UINT reserved2)
{
    std::lock_guard lock(mutex_);
    // A null name is logged as an empty string, since a string cannot be built from a null
    // pointer.
    calls_.push_back({"GetResource", {reinterpret_cast<UINT_PTR>(name), kind, format, id, reserved1, reserved2}, name ? name : u""});
    return 0;
}

int SkinStrings::GetResourceByID(UINT id, UINT kind, UINT format, WCHAR* buffer, UINT reserved1, UINT reserved2)
{
    std::lock_guard lock(mutex_);
    // Logged before the buffer is checked, so calls that get nothing are recorded too.
    calls_.push_back({"GetResourceByID", {id, kind, format, reinterpret_cast<UINT_PTR>(buffer), reserved1, reserved2}, {}});
    if (!buffer) return 0;
    auto it = strings_.find({language_, id});
    if (it == strings_.end()) {
        // An unknown id empties the buffer, so the caller does not read earlier text.
        buffer[0] = 0;
        return 0;
    }
    // The buffer must hold SKINSTORE_BUFFER_CHARS characters. The length returned is that of the
    // copy: a text of 400 gives 259.
    WideCopyBounded(buffer, SKINSTORE_BUFFER_CHARS, it->second.c_str());
    return static_cast<int>(WideLength(buffer));
}

int SkinStrings::CallFunction(UINT function, UINT_PTR p1, UINT_PTR p2, UINT_PTR p3)
{
    std::lock_guard lock(mutex_);
    calls_.push_back({"CallFunction", {function, p1, p2, p3, 0, 0}, {}});
    // The path is only tested for null and is not kept.
    if (function == SKINSTORE_SET_MODULE_PATH) return p1 ? 1 : 0;
    if (function != SKINSTORE_SET_LANGUAGE) return 0;
    // The language is accepted even if the table has no strings for it; lookups then find nothing.
    language_ = static_cast<WORD>(p1 & 0xFFFF);
    return 1;
}

void SkinStrings::SetString(WORD language, UINT id, const std::u16string& text)
{
    std::lock_guard lock(mutex_);
    strings_[{language, id}] = text;
}

void SkinStrings::RemoveString(WORD language, UINT id)
{
    std::lock_guard lock(mutex_);
    strings_.erase({language, id});
}

WORD SkinStrings::Language()
{
    std::lock_guard lock(mutex_);
    return language_;
}

std::vector<SkinstoreCall> SkinStrings::TakeCalls()
{
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
}

extern "C" int GetResource(LPCWSTR name, UINT kind, UINT format, UINT id, UINT reserved1, UINT reserved2)
{
    return SkinStrings::Instance().GetResource(name, kind, format, id, reserved1, reserved2);
}

extern "C" int GetResourceByID(UINT id, UINT kind, UINT format, WCHAR* buffer, UINT reserved1, UINT reserved2)
{
    return SkinStrings::Instance().GetResourceByID(id, kind, format, buffer, reserved1, reserved2);
}

extern "C" int CallFunction(UINT function, UINT_PTR p1, UINT_PTR p2, UINT_PTR p3)
{
    return SkinStrings::Instance().CallFunction(function, p1, p2, p3);
}

extern "C" ISkinstoreTest* SkinstoreTestInterface() { return &SkinStrings::Instance(); }
