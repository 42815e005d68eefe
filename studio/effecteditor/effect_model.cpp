/*
 * Holds the effects editor's link to one effect object and the effect loaded in it, and turns
 * parameter values into whole dial positions and back. AttachDevice gathers the effect types,
 * AttachEffectObject takes the object to edit, and GetCurrentEffect fills effect_, on which the
 * parameter, mix, block and snapshot methods work. Parameter groups come from the effect's map
 * block, whose words are parameter indexes found through the offset tables. While a test effect
 * runs on a wave source, parameter and mix writes go to it as well. Detach undoes the test set-up
 * before it releases the objects.
 */
#include "studio/effecteditor/effect_model.h"

#include <array>
#include <cmath>
#include <cstring>

#include "console/framework/kiva_interfaces.h"
#include "platform/base/wide_string.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/text.h"
#include "platform/win32/user32/user32.h"
#include "studio/shared/kiva_feature_list.h"
#include "studio/shared/kvsd_manager.h"

namespace {

constexpr UINT kPlace = 0;
constexpr DWORD kSlotObjectType = KIVA_FEATURE_EFFECT_SLOT;
constexpr DWORD kWaveObjectType = KIVA_FEATURE_WAVE;
constexpr DWORD kSourceObjectType = 23;
// Sizes of the buffers for names and value texts. The calls that fill them are not told the size,
// so neither may shrink below what an effect can write.
constexpr size_t kNameBytes = 128;
constexpr size_t kValueTextChars = 256;

// Display slots of each type's basic group (byte offsets into its parameter map block), in code order.
const std::array<std::vector<size_t>, 10> kBasicSlots{{
    {32, 8, 20},
    {12, 16, 20, 24},
    {12, 16, 20, 24, 8},
    {4, 8},
    {4, 8, 12, 16},
    {4, 8, 12, 16, 24},
    {8, 4, 12, 16, 20},
    {4, 8, 12, 20, 16, 24, 32, 28, 36, 40},
    {4, 8, 16, 12},
    {4, 16, 28, 20, 8, 12, 24},
}};
// Twenty-two offsets, a count that GetDefaultGroupCount repeats as a number. An offset divided by
// four gives the word to read: slot 3 is offset 16, so word 4 of the block holds that parameter's
// index.
const std::vector<size_t> kReverbAdvancedSlots{32, 8, 20, 16, 28, 24, 116, 112, 120, 44, 4,
                                               12, 36, 80, 84, 52, 48, 40, 92, 88, 100, 96};
// Offsets of the five lock parameters, words 14 to 18 of the block. GetLockState and SetLockGroup
// index with them without a bounds test, so the reverb's block has to be at least 76 bytes long.
constexpr std::array<size_t, 5> kReverbLockStates{56, 60, 64, 68, 72};
constexpr size_t kReverbLockManaged = 6;  // advanced slots 0 to 5
constexpr size_t kDistortionFieldA = 16;
constexpr size_t kDistortionFieldB = 20;
constexpr size_t kFlangerWaveform = 8;

// Copies the bits instead of converting the number: the word 0x3F800000 becomes 1.0f. WordOf is
// the way back.
float FloatOf(DWORD word)
{
    float value = 0;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

DWORD WordOf(float value)
{
    DWORD word = 0;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// A bound or value as a real: reals as their bits, integer types converted.
float RealOf(DWORD word, DWORD type)
{
    return type == KIVA_PARAM_REAL ? FloatOf(word) : static_cast<float>(static_cast<LONG>(word));
}

// The name may fill its array without a terminator, hence the bounded length. One wide character
// per byte is room enough, as a double-byte character takes two bytes and gives one. A failed
// conversion yields an empty string.
CString AnsiText(const char* text, size_t capacity)
{
    const size_t length = strnlen(text, capacity);
    if (length == 0) return CString();
    std::u16string wide(length, u'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), wide.data(), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return CString(wide);
}

const char16_t* TypeWord(int code)
{
    const EffectTypeDescription* type = FindEffectType(code);
    return type ? type->Word : u"";
}

}  // namespace

CEffectModel::CEffectModel() { clsid = CLSID_StudioEffectEditor; }

// The qualified call names this class's own Detach, which stops the test routing and test effect
// while the objects they need are still held.
CEffectModel::~CEffectModel() { CEffectModel::Detach(); }

// Either argument will do, and the endpoint wins when both are given. If no feature list can be
// had, the method returns S_OK with nothing attached and both type lists empty.
HRESULT CEffectModel::AttachDevice(ComRef<IKVApi> device, ComRef<IKVEndpoint> endpoint)
{
    if (!device && !endpoint) return E_FAIL;
    Detach();
    CPresetList::Detach();
    CKIVAFeatureList features;
    if (!features.Init(device.Get(), endpoint.Get()) || !features.List()) {
        endpoint.Reset();
        device.Reset();
        return S_OK;
    }
    // The preset list's own start detaches the model: it goes first.
    CPresetList::Init(endpoint ? nullptr : device.Get(), endpoint.Get());
    if (endpoint) {
        endpoint_ = std::move(endpoint);
        device.Reset();
    } else {
        device_ = std::move(device);
    }
    ComRef<IUnknown> enumerator;
    if (FAILED(enumerator.Received(features.List()->GetEffectTypes(enumerator.Out()))) || !enumerator) return E_FAIL;
    GUID lastSlot = GUID_NULL, lastSource = GUID_NULL;
    // The list ends at the first index that fails. Only neighbouring duplicates are dropped, by
    // comparing with the last id kept: A, A, B gives A, B, while A, B, A would keep all three. A
    // type flagged for both uses goes into both lists.
    for (UINT index = 0;; ++index) {
        EffectTypeInfo record{};
        if (FAILED(CallMethod(enumerator.Get(), 4, index, &record))) break;
        if ((record.Flags & KIVA_EFFECT_FOR_SLOTS) && record.Id != lastSlot) {
            slotTypes_.push_back(record);
            lastSlot = record.Id;
        }
        if ((record.Flags & KIVA_EFFECT_FOR_SOURCES) && record.Id != lastSource) {
            sourceTypes_.push_back(record);
            lastSource = record.Id;
        }
    }
    return S_OK;
}

// Only the object is taken here. effect_ is not refreshed, so GetCurrentEffect has to follow
// before the parameter methods speak of the new object's effect.
HRESULT CEffectModel::AttachEffectObject(ComRef<IUnknown> object, HWND window)
{
    if (!object) return E_FAIL;
    object_ = std::move(object);
    objectWrapper_.Detach();
    objectCookie_ = 0;
    objectWrapper_.AttachObject(object_.Get());
    objectCookie_ = objectWrapper_.Advise(&CEffectModel::EffectObjectEventCallback, this);
    window_ = window;
    return S_OK;
}

void CEffectModel::Detach()
{
    // Routing is stopped first. When only routing was active it also drops testObject_, so
    // StopTestEffect finds nothing to do; the other way round, StopTestEffect would clear the
    // effect place of an object on which no test effect was loaded.
    StopTestRouting();
    StopTestEffect();
    endpoint_.Reset();
    device_.Reset();
    // The registration goes before the object it listens to.
    objectWrapper_.Detach();
    objectCookie_ = 0;
    object_.Reset();
    effect_.Reset();
    slotTypes_.clear();
    sourceTypes_.clear();
    snapshot_.clear();
    reverbMap_.clear();
}

HRESULT CEffectModel::EffectObjectEventCallback(ULONG code, ULONG subcode, ULONG data, void* context)
{
    // The call comes in from outside this module, so the module's MFC state is made current for
    // its duration.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* model = static_cast<CEffectModel*>(context);
    if (!model || code != KIVASPI_EVENT_FEATURE_CHANGE || subcode != KIVA_P1_EFFECT_LOADED) return E_FAIL;
    // Posted: the server's thread never waits for the panel.
    ::PostMessageW(model->window_, WM_EFFECT_OBJECT_EVENT, subcode, static_cast<LPARAM>(data));
    return S_OK;
}

HRESULT CEffectModel::GetObjectKind(int* kind)
{
    if (!object_ || !kind) return E_FAIL;
    DWORD type = 0;
    if (FAILED(CallMethod(object_.Get(), 4, &type))) return E_FAIL;
    *kind = type == kSlotObjectType ? kSlotEffectKind : kSourceEffectKind;
    return S_OK;
}

HRESULT CEffectModel::GetObjectInfo(DWORD* type, DWORD* value, FeatureInfo* info)
{
    if (!object_ || !type || !value || !info) return E_FAIL;
    if (FAILED(CallMethod(object_.Get(), 4, type))) return E_FAIL;
    if (FAILED(CallMethod(object_.Get(), 5, value))) return E_FAIL;
    if (FAILED(CallMethod(object_.Get(), 3, info))) return E_FAIL;
    return S_OK;
}

CString CEffectModel::GetObjectName()
{
    FeatureInfo info{};
    if (!object_ || FAILED(CallMethod(object_.Get(), 3, &info))) return CString();
    return AnsiText(info.DisplayName, sizeof info.DisplayName);
}

// fixed starts at 1, so a call that fails counts as an effect that cannot be changed.
BOOL CEffectModel::CanChangeEffect()
{
    DWORD fixed = 1;
    return object_ && SUCCEEDED(CallMethod(object_.Get(), 10, kPlace, &fixed)) && fixed == 0;
}

BOOL CEffectModel::AcceptsEffect(const GUID& type)
{
    DWORD accepted = 0;
    if (!object_ || FAILED(CallMethod(object_.Get(), 13, kPlace, type, &accepted))) return FALSE;
    return accepted ? TRUE : FALSE;
}

// Appends to out without clearing it, so the caller passes an empty vector for a fresh list. Types
// the object does not accept are left out, and an unknown kind fails.
HRESULT CEffectModel::ListEffectTypes(int kind, std::vector<EffectTypeEntry>* out)
{
    const std::vector<EffectTypeInfo>* list = kind == kSourceEffectKind ? &sourceTypes_
                                              : kind == kSlotEffectKind ? &slotTypes_
                                                                        : nullptr;
    if (!list || !out) return E_FAIL;
    for (const EffectTypeInfo& record : *list) {
        if (!AcceptsEffect(record.Id)) continue;
        // WideLength is given each array's size, which bounds the length of a name that fills its
        // array.
        out->push_back({record.Id,
                        std::u16string(record.DisplayName, WideLength(record.DisplayName, std::size(record.DisplayName))),
                        std::u16string(record.TypeName, WideLength(record.TypeName, std::size(record.TypeName))),
                        record.Flags});
    }
    return S_OK;
}

// effect_ is emptied before anything is tried, so a failure to fetch the effect leaves the
// parameter methods failing and not working on the former one. If only the description cannot be
// read, effect_ is kept although the result is E_FAIL.
HRESULT CEffectModel::GetCurrentEffect(EffectTypeInfo* out)
{
    effect_.Reset();
    if (!object_ || !out) return E_FAIL;
    ComRef<IUnknown> effect;
    if (FAILED(effect.Received(CallMethod(object_.Get(), 11, kPlace, effect.Out()))) || !effect) return E_FAIL;
    effect_ = std::move(effect);
    *out = EffectTypeInfo{};
    return SUCCEEDED(CallMethod(effect_.Get(), 3, out)) ? S_OK : E_FAIL;
}

// The place is cleared before the new type is loaded, and the result of clearing is not looked at.
// The new effect's pointer is released on return; effect_ still holds the former one until
// GetCurrentEffect is called.
HRESULT CEffectModel::LoadEffect(const GUID& type)
{
    if (!object_) return E_FAIL;
    CallMethod(object_.Get(), 15, kPlace);
    ComRef<IUnknown> loaded;
    return loaded.Received(CallMethod(object_.Get(), 14, kPlace, type, loaded.Out()));
}

HRESULT CEffectModel::SetEffectOn(BOOL on)
{
    if (!effect_) return E_FAIL;
    return CallMethod(effect_.Get(), on ? 5 : 6);
}

int CEffectModel::CurrentCode()
{
    EffectTypeInfo info{};
    if (!effect_ || FAILED(CallMethod(effect_.Get(), 3, &info))) return -1;
    return EffectTypeCodeOfName(info.TypeName, std::size(info.TypeName));
}

HRESULT CEffectModel::GetParamCount(int* count)
{
    DWORD n = 0;
    if (!effect_ || !count) return E_FAIL;
    const HRESULT hr = CallMethod(effect_.Get(), 12, &n);
    if (SUCCEEDED(hr)) *count = static_cast<int>(n);
    return hr;
}

// Succeeds for any index from 0 up while an effect is held. Each piece that cannot be read leaves
// its field of info as the caller passed it, so info should come in with usable defaults.
HRESULT CEffectModel::GetParamInfo(int index, EffectParamInfo* info)
{
    if (index == -1 || index < 0 || !effect_ || !info) return E_FAIL;
    const UINT i = static_cast<UINT>(index);
    DWORD hidden = 0;
    if (SUCCEEDED(CallMethod(effect_.Get(), 13, i, &hidden))) info->hidden = hidden ? TRUE : FALSE;
    std::array<char, kNameBytes> name{};
    // The name is asked for by call 16 and, if that fails, by call 17. The comma expression wipes
    // the buffer in between, so nothing left by the first try can end up in the name.
    if (SUCCEEDED(CallMethod(effect_.Get(), 16, i, name.data())) ||
        SUCCEEDED(CallMethod(effect_.Get(), 17, i, (name.fill('\0'), name.data()))))
        info->name = AnsiText(name.data(), name.size());
    KVParamRange range{};
    if (SUCCEEDED(CallMethod(effect_.Get(), 14, i, &range))) {
        info->type = static_cast<int>(range.Type);
        info->minimum = RealOf(range.Min, range.Type);
        info->maximum = RealOf(range.Max, range.Type);
        info->step = RealOf(range.Step, range.Type);
    }
    DWORD value = 0, type = 0;
    if (SUCCEEDED(CallMethod(effect_.Get(), 15, i, &value, &type, 0u))) info->defaultValue = RealOf(value, type);
    return S_OK;
}

// The inverse of SetParamValue. position is written before the text is fetched, so it may have
// changed even when the method returns E_FAIL, and a text that cannot be had is a failure even if
// the caller passed no text pointer.
HRESULT CEffectModel::GetParamValue(int index, const EffectParamInfo& info, int* position, CString* text)
{
    if (!effect_ || index < 0 || !position) return E_FAIL;
    DWORD value = 0, type = 0;
    if (FAILED(CallMethod(effect_.Get(), 19, static_cast<UINT>(index), &value, &type, 0u))) return E_FAIL;
    const double step = info.step != 0.0f ? info.step : 1.0;
    // Division of reals can land just beside a whole number: 0.7f / 0.1f is about 6.9999998, which
    // a plain cast would cut to 6. Reals therefore go through RoundPosition, while integer types
    // are divided and cut.
    if (type == KIVA_PARAM_REAL) *position = RoundPosition(FloatOf(value) / step);
    else *position = static_cast<int>(static_cast<double>(static_cast<LONG>(value)) / step);
    std::array<WCHAR, kValueTextChars> buffer{};
    if (FAILED(CallMethod(effect_.Get(), 18, static_cast<UINT>(index), value, type, buffer.data()))) return E_FAIL;
    if (text) *text = CString(std::u16string(buffer.data(), WideLength(buffer.data(), buffer.size())));
    return S_OK;
}

// Position times step gives the value: 7 with a step of 0.5 is 3.5, sent as the bits of a float
// for a real parameter and cut to a whole number for an integer or switch. info has to be that of
// the same index, as its type and step decide the word.
HRESULT CEffectModel::SetParamValue(int index, const EffectParamInfo& info, int position)
{
    if (!effect_ || index < 0) return E_FAIL;
    const double value = static_cast<double>(position) * info.step;
    DWORD word = 0;
    if (info.type == KIVA_PARAM_REAL) word = WordOf(static_cast<float>(value));
    else if (info.type == KIVA_PARAM_INTEGER || info.type == KIVA_PARAM_SWITCH) word = static_cast<DWORD>(static_cast<LONG>(value));
    const DWORD type = static_cast<DWORD>(info.type);
    if (FAILED(CallMethod(effect_.Get(), 20, static_cast<UINT>(index), word, type))) return E_FAIL;
    // Set as soon as the edited effect has taken the value. If the test effect then refuses it,
    // the method returns E_FAIL although the edited effect has already changed.
    modified_ = TRUE;
    if (testEffect_ && FAILED(CallMethod(testEffect_.Get(), 20, static_cast<UINT>(index), word, type))) return E_FAIL;
    return S_OK;
}

// Copies the raw word and type from the edited effect to the test effect, so no rounding to steps
// comes in. Having no test effect is a success, not an error.
HRESULT CEffectModel::MirrorParam(int index)
{
    if (!testEffect_ || !effect_) return S_OK;
    DWORD value = 0, type = 0;
    if (index < 0 || FAILED(CallMethod(effect_.Get(), 19, static_cast<UINT>(index), &value, &type, 0u))) return E_FAIL;
    return SUCCEEDED(CallMethod(testEffect_.Get(), 20, static_cast<UINT>(index), value, type)) ? S_OK : E_FAIL;
}

HRESULT CEffectModel::GetParamBlock(const GUID& block, UINT size, void* buffer)
{
    if (!effect_) return E_FAIL;
    return CallMethod(effect_.Get(), 11, block, size, buffer);
}

HRESULT CEffectModel::GetValueText(int index, DWORD value, DWORD type, CString* text)
{
    std::array<WCHAR, kValueTextChars> buffer{};
    if (!effect_ || index < 0 || FAILED(CallMethod(effect_.Get(), 18, static_cast<UINT>(index), value, type, buffer.data())))
        return E_FAIL;
    if (text) *text = CString(std::u16string(buffer.data(), WideLength(buffer.data(), buffer.size())));
    return S_OK;
}

// Also keeps the range and step in members, which SetMix and GetMix use later, so it has to be
// called first for each effect. A range of 0 to 1 with a step of 0.01 gives positions 0 to 100.
HRESULT CEffectModel::GetMixRange(int* minimum, int* maximum)
{
    if (!effect_) return E_FAIL;
    float low = 0, high = 0, step = 0, fourth = 0;
    const HRESULT hr = CallMethod(effect_.Get(), 8, &low, &high, &step, &fourth);
    if (FAILED(hr)) return hr;
    mixMin_ = low;
    mixMax_ = high;
    mixStep_ = step;
    mixFourth_ = fourth;
    const double divisor = step != 0.0f ? step : 1.0;
    if (minimum) *minimum = RoundPosition(low / divisor);
    if (maximum) *maximum = RoundPosition(high / divisor);
    return hr;
}

HRESULT CEffectModel::GetMix(int* position)
{
    float mix = 0;
    if (!effect_ || !position || FAILED(CallMethod(effect_.Get(), 9, &mix))) return E_FAIL;
    // A step of 0 is replaced by 1 in the member itself, so the division below is defined and
    // later calls see 1 too.
    if (mixStep_ == 0.0f) mixStep_ = 1.0f;
    *position = RoundPosition(mix / static_cast<double>(mixStep_));
    return S_OK;
}

// Takes a percentage, not a position in mix steps: for a range of 0 to 1, 25 is written as 0.25.
// The width is the one that the last GetMixRange stored. Unlike SetParamValue, a refusal by the
// test effect does not change the result.
HRESULT CEffectModel::SetMix(int percent)
{
    if (!effect_) return E_FAIL;
    // The range's width, not its position: a mix range that does not start at 0 is written as if it did.
    const float value = static_cast<float>(static_cast<double>(mixMax_ - mixMin_) * percent * 0.01);
    const HRESULT hr = CallMethod(effect_.Get(), 10, value);
    if (FAILED(hr)) return hr;
    modified_ = TRUE;
    if (testEffect_) CallMethod(testEffect_.Get(), 10, value);
    return hr;
}

// Keys have the form word, colon, suffix, and count as stored when ReadString returns 0. For an
// unknown code the word is empty, so the key begins with the colon.
BOOL CEffectModel::IsKeyStored(int code, const CString& suffix)
{
    const CString key = CString(TypeWord(code)) + u":" + suffix;
    return ReadString(key, nullptr) == 0 ? TRUE : FALSE;
}

// Both reads have to succeed for the mix to be shown; GetMixRange also leaves the range members
// ready for SetMix. Types with Band EQ in their name show the mix only when their Mix key is
// stored.
BOOL CEffectModel::IsMixShown()
{
    if (!effect_) return FALSE;
    int low = 0, high = 0, mix = 0;
    if (FAILED(GetMixRange(&low, &high)) || FAILED(GetMix(&mix))) return FALSE;
    EffectTypeInfo info{};
    if (FAILED(CallMethod(effect_.Get(), 3, &info))) return FALSE;
    const std::u16string name(info.TypeName, WideLength(info.TypeName, std::size(info.TypeName)));
    if (name.find(u"Band EQ") != std::u16string::npos && !IsKeyStored(EFFECT_TYPE_BANDEQ, u"Mix")) return FALSE;
    return TRUE;
}

HRESULT CEffectModel::IsGroupAvailable(BOOL basic, BOOL* available)
{
    if (!effect_ || !available) return E_FAIL;
    *available = FALSE;
    const int code = CurrentCode();
    if (!IsKeyStored(code, basic ? u"Param1" : u"AdvanceParam1"))
        *available = GetParamFromBlock(basic, code, 0) != -1 ? TRUE : FALSE;
    return S_OK;
}

HRESULT CEffectModel::GetGroupCount(BOOL basic, int* count)
{
    if (!count) return E_FAIL;
    const int code = CurrentCode();
    for (int n = 0; n < kMaxGroupSlots; ++n) {
        CString suffix;
        suffix.Format(basic ? u"Param%d" : u"AdvanceParam%d", n);
        if (!IsKeyStored(code, suffix)) {
            *count = GetDefaultGroupCount(basic, code);
            return S_OK;
        }
    }
    *count = kMaxGroupSlots;
    return S_OK;
}

// Turns a slot of the basic or advanced group into a parameter index. It fails when a key is
// stored for the slot, when the slot is past the end of the group's table or when the block cannot
// be read.
HRESULT CEffectModel::GetGroupParam(BOOL basic, int slot, int* index)
{
    if (!index) return E_FAIL;
    const int code = CurrentCode();
    CString suffix;
    suffix.Format(basic ? u"Param%d" : u"AdvanceParam%d", slot);
    if (IsKeyStored(code, suffix)) return E_FAIL;
    *index = GetParamFromBlock(basic, code, slot);
    return *index == -1 ? E_FAIL : S_OK;
}

// Each call fetches the block again. Only the reverb's is kept, in reverbMap_, and IsLockedParam
// and GetLockState depend on that copy: until a reverb block has been read they fail. A failed
// read empties words but leaves the kept copy alone.
BOOL CEffectModel::ReadBlock(int code, std::vector<DWORD>* words)
{
    const EffectTypeDescription* type = FindEffectType(code);
    if (!effect_ || !type) return FALSE;
    words->assign(type->BlockSize / sizeof(DWORD), 0);
    if (FAILED(CallMethod(effect_.Get(), 11, *type->Block, type->BlockSize, static_cast<void*>(words->data())))) {
        words->clear();
        return FALSE;
    }
    if (code == EFFECT_TYPE_REVERB) reverbMap_ = *words;
    return TRUE;
}

// Takes two steps: the table gives a byte offset for the slot, and the block's word at that offset
// is the parameter index. For the reverb's basic slot 1 the offset is 8, so word 2 is returned.
// Only the reverb has an advanced group; -1 stands for no parameter.
int CEffectModel::GetParamFromBlock(BOOL basic, int code, int slot)
{
    if (!effect_ || code < EFFECT_TYPE_REVERB || code > EFFECT_TYPE_COMPRESSOR || slot < 0) return -1;
    if (!basic && code != EFFECT_TYPE_REVERB) return -1;
    std::vector<DWORD> words;
    if (!ReadBlock(code, &words)) return -1;
    const std::vector<size_t>& slots = basic ? kBasicSlots[static_cast<size_t>(code - EFFECT_TYPE_REVERB)] : kReverbAdvancedSlots;
    if (static_cast<size_t>(slot) >= slots.size()) return -1;
    const size_t field = slots[static_cast<size_t>(slot)] / sizeof(DWORD);
    return field < words.size() ? static_cast<int>(words[field]) : -1;
}

int CEffectModel::GetDefaultGroupCount(BOOL basic, int code)
{
    // 3 and 22 are the lengths of the reverb's two tables and have to follow any change to them;
    // other types take the length from their table.
    if (code == EFFECT_TYPE_REVERB) return basic ? 3 : 22;
    if (code < EFFECT_TYPE_REVERB || code > EFFECT_TYPE_COMPRESSOR) return 0;
    return static_cast<int>(kBasicSlots[static_cast<size_t>(code - EFFECT_TYPE_REVERB)].size());
}

// Tells whether index is the parameter that the block names at offset: offset 16 is word 4, and if
// that word holds 3, only index 3 succeeds. The type name is tested first, so an effect of another
// type is refused before its block is read. If the description cannot be had, the block alone
// decides.
HRESULT CEffectModel::IsBlockField(LPCWSTR word, int code, size_t offset, int index)
{
    if (!effect_) return E_FAIL;
    EffectTypeInfo info{};
    if (SUCCEEDED(CallMethod(effect_.Get(), 3, &info))) {
        const std::u16string name(info.TypeName, WideLength(info.TypeName, std::size(info.TypeName)));
        if (name.find(word) == std::u16string::npos) return E_FAIL;
    }
    std::vector<DWORD> words;
    if (!ReadBlock(code, &words) || offset / sizeof(DWORD) >= words.size()) return E_FAIL;
    return static_cast<int>(words[offset / sizeof(DWORD)]) == index ? S_OK : E_FAIL;
}

HRESULT CEffectModel::IsDistortionFieldA(int index) { return IsBlockField(u"Distort", EFFECT_TYPE_DISTORTION, kDistortionFieldA, index); }
HRESULT CEffectModel::IsDistortionFieldB(int index) { return IsBlockField(u"Distort", EFFECT_TYPE_DISTORTION, kDistortionFieldB, index); }
HRESULT CEffectModel::IsFlangerWaveform(int index) { return IsBlockField(u"Flanger", EFFECT_TYPE_FLANGER, kFlangerWaveform, index); }

// Looks index up among the first six advanced slots, that is words 8, 2, 5, 4, 7 and 6 of the kept
// reverb map. It does not read the block itself, so one of the methods that use ReadBlock must
// have run for the reverb before.
HRESULT CEffectModel::IsLockedParam(int index)
{
    if (!effect_ || reverbMap_.empty() || reverbMap_[0] == 0) return E_FAIL;
    for (size_t slot = 0; slot < kReverbLockManaged; ++slot) {
        const size_t field = kReverbAdvancedSlots[slot] / sizeof(DWORD);
        if (field < reverbMap_.size() && static_cast<int>(reverbMap_[field]) == index) return S_OK;
    }
    return E_FAIL;
}

// Gives two separate answers. The result says whether index is one of the five lock parameters,
// while locked and first are filled in for any index once the opening test has passed. first is
// the parameter of advanced slot 0, by which a page knows whether it carries the button.
HRESULT CEffectModel::GetLockState(int index, BOOL* locked, int* first)
{
    if (!effect_ || reverbMap_.empty() || reverbMap_[0] == 0 || !locked || !first) return E_FAIL;
    *locked = FALSE;
    *first = static_cast<int>(reverbMap_[kReverbAdvancedSlots[0] / sizeof(DWORD)]);
    HRESULT result = E_FAIL;
    for (size_t offset : kReverbLockStates)
        if (static_cast<int>(reverbMap_[offset / sizeof(DWORD)]) == index) result = S_OK;
    // One lock parameter at 1 is enough to report the group as locked, and the search stops there.
    // A parameter that cannot be read is passed over.
    for (size_t offset : kReverbLockStates) {
        DWORD value = 0, type = 0;
        const UINT parameter = reverbMap_[offset / sizeof(DWORD)];
        if (FAILED(CallMethod(effect_.Get(), 19, parameter, &value, &type, 0u))) continue;
        const int state = type == KIVA_PARAM_REAL ? RoundPosition(FloatOf(value)) : static_cast<int>(static_cast<LONG>(value));
        if (state == 1) {
            *locked = TRUE;
            break;
        }
    }
    return result;
}

HRESULT CEffectModel::SetLockGroup(int value)
{
    if (!effect_) return E_FAIL;
    EffectTypeInfo info{};
    if (SUCCEEDED(CallMethod(effect_.Get(), 3, &info))) {
        const std::u16string name(info.TypeName, WideLength(info.TypeName, std::size(info.TypeName)));
        if (name.find(u"Reverb") == std::u16string::npos) return E_FAIL;
    }
    // The block is read afresh here, so this works without an earlier read and renews reverbMap_
    // as well.
    std::vector<DWORD> words;
    if (!ReadBlock(EFFECT_TYPE_REVERB, &words)) return E_FAIL;
    for (size_t offset : kReverbLockStates) {
        const int parameter = static_cast<int>(words[offset / sizeof(DWORD)]);
        EffectParamInfo param;
        GetParamInfo(parameter, &param);
        const double step = param.step != 0.0f ? param.step : 1.0;
        // Going through SetParamValue marks the effect as modified and carries each of the five
        // values to the test effect too.
        SetParamValue(parameter, param, static_cast<int>(value / step));
    }
    return S_OK;
}

// The difference of two counts from the effect: 30 in all with a first of 2 gives 28. Both are
// unsigned, so without the comparison a first above the total would wrap to a huge count.
HRESULT CEffectModel::SnapshotCount(DWORD* count)
{
    DWORD total = 0, first = 0;
    if (!effect_ || FAILED(CallMethod(effect_.Get(), 12, &total)) || FAILED(CallMethod(effect_.Get(), 7, &first))) return E_FAIL;
    // No entries, or fewer than none: nothing to keep (and Cancel has nothing to put back).
    if (total <= first) return E_FAIL;
    *count = total - first;
    return S_OK;
}

// The old snapshot goes first and the new one is stored only after a successful read, so a failure
// leaves snapshot_ empty and RestoreSnapshot refuses to run.
HRESULT CEffectModel::TakeSnapshot()
{
    snapshot_.clear();
    DWORD n = 0;
    if (FAILED(SnapshotCount(&n))) return E_FAIL;
    // Room for n entries and one more DWORD. RestoreSnapshot checks against the same formula, so
    // the two have to change together.
    std::vector<BYTE> buffer(n * sizeof(KVParamValue) + sizeof(DWORD), 0);
    UINT written = 0;
    if (FAILED(CallMethod(effect_.Get(), 21, static_cast<UINT>(n), static_cast<UINT>(buffer.size()),
                          static_cast<void*>(buffer.data()), &written)))
        return E_FAIL;
    snapshot_ = std::move(buffer);
    return S_OK;
}

HRESULT CEffectModel::RestoreSnapshot()
{
    if (!effect_ || snapshot_.empty()) return E_FAIL;
    DWORD n = 0;
    // The count is asked for again and has to give the size saved earlier. A snapshot that no
    // longer fits the current effect is thrown away and not written.
    if (FAILED(SnapshotCount(&n)) || n * sizeof(KVParamValue) + sizeof(DWORD) != snapshot_.size()) {
        snapshot_.clear();
        return E_FAIL;
    }
    const HRESULT hr = CallMethod(effect_.Get(), 22, static_cast<UINT>(n), static_cast<UINT>(snapshot_.size()),
                                  static_cast<const void*>(snapshot_.data()));
    // A snapshot serves once: it is dropped whether the write succeeded or not, and another
    // restore needs a new TakeSnapshot.
    snapshot_.clear();
    return hr;
}

// A pointer that the caller already holds is left as it is, so source must point to null or to a
// valid interface. A pointer obtained here carries a reference that the caller has to release.
HRESULT CEffectModel::GetEffectNotifySource(INotifySource** source)
{
    if (!source) return E_FAIL;
    if (*source) return S_OK;
    if (!effect_) return E_FAIL;
    return SUCCEEDED(effect_->QueryInterface(IID_INotifySource, reinterpret_cast<void**>(source))) && *source ? S_OK : E_FAIL;
}

// A wave object wins wherever it stands in the list and ends the search. Failing that, the first
// suitable object of type 23 is used, one whose first sub-object is missing, cannot tell its type
// or has type 0 or 1. With a suitable 23 first and a wave object third, the wave object is
// returned.
HRESULT CEffectModel::FindTestObject(ComRef<IUnknown>* out)
{
    CKIVAFeatureList features;
    if (!features.Init(device_.Get(), endpoint_.Get()) || !features.List()) return E_FAIL;
    ComRef<IUnknown> candidate;
    for (UINT index = 0;; ++index) {
        ComRef<IUnknown> object;
        if (FAILED(object.Received(features.List()->GetFeatureAt(index, object.Out()))) || !object) break;
        DWORD type = 0;
        if (FAILED(CallMethod(object.Get(), 4, &type))) continue;
        if (type == kWaveObjectType) {
            *out = std::move(object);
            return S_OK;
        }
        if (type != kSourceObjectType || candidate) continue;
        ComRef<IUnknown> sub;
        DWORD subType = 0;
        if (FAILED(sub.Received(CallMethod(object.Get(), 8, 0u, sub.Out()))) || !sub ||
            FAILED(CallMethod(sub.Get(), 4, &subType)) || subType == 0 || subType == 1)
            candidate = std::move(object);
    }
    if (!candidate) return E_FAIL;
    *out = std::move(candidate);
    return S_OK;
}

// Loads the edited type on the test object and keeps the description of what was there, for
// StopTestEffect to put back. An earlier test effect is stopped first, as there is only one set of
// members to remember it.
HRESULT CEffectModel::StartTestEffect(const EffectTypeInfo& effect)
{
    if (!device_ && !endpoint_) return E_FAIL;
    StopTestEffect();
    DWORD ownType = 0;
    // If the edited object is the wave object itself, its effect is already in the wave's path. No
    // second one is loaded, and testEffect_ stays empty, so nothing is mirrored.
    if (object_ && SUCCEEDED(CallMethod(object_.Get(), 4, &ownType)) && ownType == kWaveObjectType) return S_OK;
    ComRef<IUnknown> test;
    if (FAILED(FindTestObject(&test))) return E_FAIL;
    ComRef<IUnknown> loaded;
    if (SUCCEEDED(loaded.Received(CallMethod(test.Get(), 11, kPlace, loaded.Out()))) && loaded) {
        CallMethod(loaded.Get(), 3, &savedTestEffect_);
        CallMethod(test.Get(), 15, kPlace);
    }
    ComRef<IUnknown> edited;
    if (FAILED(edited.Received(CallMethod(test.Get(), 14, kPlace, effect.Id, edited.Out()))) || !edited) {
        // The wave source gets back what it had.
        if (savedTestEffect_.Id != GUID_NULL) {
            ComRef<IUnknown> back;
            back.Received(CallMethod(test.Get(), 14, kPlace, savedTestEffect_.Id, back.Out()));
        }
        savedTestEffect_ = EffectTypeInfo{};
        return E_FAIL;
    }
    testObject_ = std::move(test);
    testEffect_ = std::move(edited);
    return S_OK;
}

// Clears the test object's place and loads the type that was there before, if any. The former
// effect comes back by its type only; no parameter values are put back. The references are dropped
// even when clearing fails, and E_FAIL without a test object just means that nothing was running.
HRESULT CEffectModel::StopTestEffect()
{
    if (!testObject_) return E_FAIL;
    HRESULT hr = CallMethod(testObject_.Get(), 15, kPlace);
    if (SUCCEEDED(hr) && savedTestEffect_.Id != GUID_NULL) {
        ComRef<IUnknown> back;
        back.Received(CallMethod(testObject_.Get(), 14, kPlace, savedTestEffect_.Id, back.Out()));
    }
    savedTestEffect_ = EffectTypeInfo{};
    testEffect_.Reset();
    testObject_.Reset();
    return SUCCEEDED(hr) ? S_OK : E_FAIL;
}

// Looks for the test object's send to the edited slot in three stages: a sub-object of type 0 or 1
// that offers IKVChannelLevel, a send part whose Order equals the slot's, and in it an item of
// kind 0 or 1. Only a full match changes a level.
HRESULT CEffectModel::StartTestRouting(const EffectTypeInfo&)
{
    if (!device_ && !endpoint_) return E_FAIL;
    StopTestRouting();
    ComRef<IUnknown> test;
    if (FAILED(FindTestObject(&test))) return E_FAIL;
    DWORD count = 0;
    CallMethod(test.Get(), 7, &count);
    ComRef<IKVChannelLevel> level;
    for (UINT i = 0; i < count && !level; ++i) {
        ComRef<IUnknown> sub;
        DWORD channel = 0;
        if (FAILED(sub.Received(CallMethod(test.Get(), 8, i, sub.Out()))) || !sub || FAILED(CallMethod(sub.Get(), 4, &channel)))
            return E_FAIL;
        if (channel == 0 || channel == 1) sub->QueryInterface(IID_IKVChannelLevel, level.OutVoid());
    }
    if (!level) return E_FAIL;
    FeatureInfo slot{};
    if (!object_ || FAILED(CallMethod(object_.Get(), 3, &slot))) return E_FAIL;
    for (UINT index = 0;; ++index) {
        ComRef<IUnknown> part;
        DWORD value = 0;
        if (FAILED(part.Received(level->GetPart(index, part.Out(), &value))) || !part) break;
        DWORD type = 0;
        FeatureInfo info{};
        if (FAILED(CallMethod(part.Get(), 4, &type)) || type != KIVA_FEATURE_SEND_PAIRS) continue;
        if (FAILED(CallMethod(part.Get(), 3, &info)) || info.Order != slot.Order) continue;
        ComRef<IKVPairList> pairs;
        if (FAILED(part->QueryInterface(IID_IKVPairList, pairs.OutVoid())) || !pairs) continue;
        DWORD items = 0;
        pairs->GetCount(&items);
        for (UINT k = 0; k < items; ++k) {
            ComRef<IUnknown> item;
            DWORD kind = 0;
            if (FAILED(item.Received(pairs->GetItem(k, item.Out()))) || !item || FAILED(CallMethod(item.Get(), 4, &kind)) ||
                (kind != 0 && kind != 1))
                continue;
            // The wave source's send to this slot: kept, then full.
            const UINT send = slot.Order + 1;
            // The old level is read before it is changed, and a failed read ends the method,
            // because StopTestRouting could not put it back. For a slot whose Order is 2 the index
            // used is 3.
            float state = 0;
            if (FAILED(level->GetIndexed(send, &state))) return E_FAIL;
            routingIndex_ = send;
            routingState_ = state;
            level->SetIndexed(send, 0.0f);
            routingLevel_ = std::move(level);
            routingItem_ = std::move(item);
            testObject_ = std::move(test);
            return S_OK;
        }
    }
    return E_FAIL;
}

// routingItem_ doubles as the sign that routing is active. Without it no level is written and
// testObject_ stays, so calling this twice does no harm and the result is S_OK either way.
HRESULT CEffectModel::StopTestRouting()
{
    if (routingItem_ && routingLevel_) routingLevel_->SetIndexed(routingIndex_, routingState_);
    const BOOL routed = routingItem_ ? TRUE : FALSE;
    routingLevel_.Reset();
    routingItem_.Reset();
    // The test object is the test effect's while one is loaded on it.
    if (routed && !testEffect_) testObject_.Reset();
    return S_OK;
}
