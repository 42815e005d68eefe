/*
 * Keeps a local copy of the server's preset list and turns list indexes into the names the server
 * works with. Init obtains the preset feature, and Refresh must then fill the list before an index
 * means anything. Selecting, deleting and reading data look up the entry's stored name and pass it
 * to the server, while display names serve for showing, sorting and checking for duplicates.
 * Refresh, Sort and Delete can move entries, so an index taken before them must not be used
 * afterwards.
 */
#include "studio/shared/preset_list.h"

#include <algorithm>
#include <cstring>

#include "platform/base/wide_string.h"

namespace {

// IsValidPresetName refuses the angle brackets, so a name that passed it cannot be mistaken for
// this one.
constexpr WCHAR kCustomName[] = u"<Custom>";
constexpr WCHAR kForbiddenInName[] = u"/\\:*?\"<>|!";

// A whole, zero-filled name buffer from a text: at most 159 characters and the terminator.
void FillName(WCHAR (&buffer)[kPresetNameChars], const WCHAR* text)
{
    std::fill(std::begin(buffer), std::end(buffer), WCHAR{0});
    if (!text) return;
    const size_t length = WideLength(text, kPresetNameChars - 1);
    std::copy_n(text, length, buffer);
}

// All 160 characters are compared, including those behind the terminator, so both buffers must be
// zero-filled to the end; leftovers there would make equal names differ.
bool SameName(const WCHAR* a, const WCHAR* b) { return std::memcmp(a, b, kPresetNameChars * sizeof(WCHAR)) == 0; }

} // namespace

BOOL CPresetList::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    // The old state goes first, so a failed Init leaves an empty list and not the presets of the
    // previous device.
    Detach();
    if (!device && !endpoint) return FALSE;
    ComRef<IKVEQPresetsW> feature;
    const HRESULT hr = feature.Received(endpoint ? endpoint->GetFeature(IID_IKVEQPresetsW, feature.OutVoid())
                                                 : device->GetFeature(IID_IKVEQPresetsW, feature.OutVoid()));
    if (FAILED(hr) || !feature) return FALSE;
    preset_ = std::move(feature);
    SetFeature(preset_.Get());
    return CKIVABase::Init(device, endpoint);
}

void CPresetList::Detach()
{
    entries_.clear();
    preset_.Reset();
    userCount_ = 0;
    CKIVABase::Detach();
}

BOOL CPresetList::SetLanguage(WORD language)
{
    return preset_ && SUCCEEDED(preset_->SetLanguage(language)) ? TRUE : FALSE;
}

BOOL CPresetList::SetScope(UINT allModes, UINT count, const GUID* modes, UINT version, UINT a, UINT b)
{
    return preset_ && SUCCEEDED(preset_->SetPresetConfig(allModes, count, modes, version, a, b)) ? TRUE : FALSE;
}

BOOL CPresetList::SetEffectScope(const GUID& effect, DWORD objectType, DWORD objectValue, DWORD objectId,
                                 LPCWSTR objectName)
{
    return preset_ && SUCCEEDED(preset_->SetEffectScope(effect, objectType, objectValue, objectId, objectName)) ? TRUE
                                                                                                                : FALSE;
}

int CPresetList::Refresh(int flag)
{
    if (!flag) return static_cast<int>(entries_.size());
    entries_.clear();
    userCount_ = 0;
    // No count is asked for: the index rises until Enum fails. Without a feature the loop never
    // starts and the list stays empty.
    for (UINT index = 0; preset_; ++index) {
        UINT type = 0;
        WCHAR name[kPresetNameChars] = {};
        if (FAILED(preset_->Enum(index, &type, name))) break;
        auto entry = std::make_unique<PresetListEntry>();
        entry->type = type;
        // Guarantees an end to the text even if all 160 characters were filled; FillName then
        // clears whatever follows it, as SameName needs.
        name[kPresetNameChars - 1] = 0;
        FillName(entry->name, name);
        entry->displayName = GetDisplayName(entry->name);
        if (type != kFactoryPresetType) ++userCount_;
        entries_.push_back(std::move(entry));
    }
    Sort();
    return static_cast<int>(entries_.size());
}

BOOL CPresetList::GetEntry(UINT index, PresetListEntry* entry) const
{
    if (!entry) return FALSE;
    // Emptied before the index is checked, so a caller with an index out of range does not go on
    // showing an older name.
    entry->displayName.Empty();
    if (index >= entries_.size()) return FALSE;
    entry->displayName = entries_[index]->displayName;
    entry->type = entries_[index]->type;
    std::copy(std::begin(entries_[index]->name), std::end(entries_[index]->name), entry->name);
    return TRUE;
}

BOOL CPresetList::FindCurrentIndex(UINT* index) const
{
    if (!index || !preset_) return FALSE;
    WCHAR current[kPresetNameChars] = {};
    if (FAILED(preset_->GetActive(current))) return FALSE;
    // The custom state has no entry in the list: the index becomes 0xFFFFFFFF and the result is
    // FALSE.
    if (IsCustomName(current)) {
        *index = static_cast<UINT>(-1);
        return FALSE;
    }
    for (UINT i = 0; i < entries_.size(); ++i)
        if (SameName(entries_[i]->name, current)) {
            *index = i;
            break;
        }
    return TRUE;
}

BOOL CPresetList::GetCurrentDisplayName(CString* name) const
{
    if (!name || !preset_) return FALSE;
    WCHAR current[kPresetNameChars] = {};
    if (FAILED(preset_->GetActive(current)) || IsCustomName(current)) return FALSE;
    for (const auto& entry : entries_)
        if (SameName(entry->name, current)) {
            *name = entry->displayName;
            break;
        }
    return TRUE;
}

BOOL CPresetList::Select(UINT index)
{
    if (index >= entries_.size() || !preset_) return FALSE;
    return SUCCEEDED(preset_->SetActive(entries_[index]->name)) ? TRUE : FALSE;
}

BOOL CPresetList::SelectCustom()
{
    if (!preset_) return FALSE;
    WCHAR name[kPresetNameChars];
    FillName(name, kCustomName);
    return SUCCEEDED(preset_->SetActive(name)) ? TRUE : FALSE;
}

BOOL CPresetList::Delete(UINT index)
{
    if (index >= entries_.size() || !preset_) return FALSE;
    // The server deletes first; if it refuses, the local entry and the count stay as they were.
    if (FAILED(preset_->Delete(entries_[index]->name))) return FALSE;
    if (entries_[index]->type != kFactoryPresetType && userCount_) --userCount_;
    entries_.erase(entries_.begin() + index);
    // The deleted preset may have been the active one, so the custom state is made active. Its
    // result is ignored because the deletion itself has already succeeded.
    SelectCustom();
    return TRUE;
}

BOOL CPresetList::IsNameUnused(LPCWSTR name, int* type) const
{
    // A null name is compared as an empty text.
    const std::u16string_view wanted = name ? std::u16string_view(name) : std::u16string_view();
    for (const auto& entry : entries_)
        if (WideEqualNoCase(entry->displayName.Str(), wanted)) {
            if (type) *type = static_cast<int>(entry->type);
            return FALSE;
        }
    return TRUE;
}

BOOL CPresetList::IsCustomName(const WCHAR* name)
{
    WCHAR custom[kPresetNameChars];
    FillName(custom, kCustomName);
    return name && SameName(name, custom) ? TRUE : FALSE;
}

BOOL CPresetList::Save(LPCWSTR displayName, UINT size, const void* data)
{
    if (!preset_) return FALSE;
    WCHAR display[kPresetDisplayChars + 1] = {};
    // Longer names are cut to 128 characters; the buffer has one more for the terminator.
    if (displayName) std::copy_n(displayName, WideLength(displayName, kPresetDisplayChars), display);
    WCHAR stored[kPresetNameChars] = {};
    // The server returns the name it stored the preset under; later Select and Delete calls must
    // use that one, not the display name.
    if (FAILED(preset_->Save(data, size, kUserPresetType, display, stored))) return FALSE;
    stored[kPresetNameChars - 1] = 0;
    // A display name already listed, whatever its case, gets no second entry. A new one goes to
    // the end, out of order until Sort or Refresh runs.
    if (IsNameUnused(display, nullptr)) {
        auto entry = std::make_unique<PresetListEntry>();
        FillName(entry->name, stored);
        entry->type = kUserPresetType;
        entry->displayName = display;
        ++userCount_;
        entries_.push_back(std::move(entry));
    }
    return TRUE;
}

BOOL CPresetList::GetPresetData(UINT index, int* size, void* buffer) const
{
    if (index >= entries_.size() || !size || !preset_) return FALSE;
    UINT needed = 0;
    // A negative size counts as 0; cast directly, -1 would claim a buffer of 4294967295 bytes.
    const HRESULT hr = preset_->GetData(static_cast<UINT>(std::max(*size, 0)), buffer, &needed, entries_[index]->type,
                                        entries_[index]->name);
    if (FAILED(hr)) return FALSE;
    *size = static_cast<int>(needed);
    return TRUE;
}

CString CPresetList::GetDisplayName(const WCHAR* name) const
{
    WCHAR display[kPresetDisplayChars] = {};
    if (!preset_ || !name || FAILED(preset_->GetName(name, display))) return CString();
    display[kPresetDisplayChars - 1] = 0;
    return CString(display);
}

void CPresetList::Sort()
{
    const size_t count = entries_.size();
    for (size_t i = 0; i < count; ++i)
        for (size_t j = 1; j + i < count; ++j) {
            // Each pass carries the greatest entry to the end, so the next pass can stop one
            // earlier. The types 2 "b", 1 "z", 2 "A" become 1 "z", 2 "A", 2 "b" in the first pass.
            // Equal entries are not swapped and keep their order.
            const PresetListEntry& a = *entries_[j - 1];
            const PresetListEntry& b = *entries_[j];
            if (b.type < a.type ||
                (b.type == a.type && WideCompareNoCase(b.displayName.Str(), a.displayName.Str()) < 0))
                std::swap(entries_[j - 1], entries_[j]);
        }
}

BOOL IsValidPresetName(const CString& name)
{
    std::u16string text = name.Str();
    const size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos) return FALSE;
    // For "  Hall  " the first letter is at 2 and the last at 5, which gives a length of 4. Inner
    // spaces stay, and only the trimmed text is measured and searched.
    text = text.substr(first, text.find_last_not_of(u' ') - first + 1);
    if (text.size() > kPresetDisplayChars) return FALSE;
    return text.find_first_of(kForbiddenInName) == std::u16string::npos ? TRUE : FALSE;
}
