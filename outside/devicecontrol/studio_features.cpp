// The Studio's features: the feature list with its objects (effect slots, sources, MONITOR), their level
// controls and level parts, the rate item list, the effect-type list and the effect interface, on the
// adapter's simulated Studio state.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "outside/devicecontrol/feature_object.h"

namespace dcs {

namespace {

// Handed-out objects: theirs are the server's own.
struct IKVPart : IKVFeatureObject {
protected:
    // IKVPart adds no method to IKVFeatureObject. It is a type of its own so that a second
    // interface id can be tied to the same method layout. The protected destructor stops a delete
    // through the interface pointer, so an object's life goes by Release.
    ~IKVPart() = default;
};
// The five ids differ in the last byte alone, 06 to 0A. QueryInterface tells interfaces apart by
// these values, so a new id needs a byte not used here. kPartIid also goes out as data:
// Part::GetInfo writes it as the part's Id.
inline constexpr IID kPartIid{0x5C1A0D10, 0x0D0D, 0x4E5E, {0x80, 0x01, 0x44, 0x43, 0x53, 0x00, 0x00, 0x06}};
inline constexpr IID kItemListIid{0x5C1A0D10, 0x0D0D, 0x4E5E, {0x80, 0x01, 0x44, 0x43, 0x53, 0x00, 0x00, 0x07}};
inline constexpr IID kItemIid{0x5C1A0D10, 0x0D0D, 0x4E5E, {0x80, 0x01, 0x44, 0x43, 0x53, 0x00, 0x00, 0x08}};
inline constexpr IID kEffectTypesIid{0x5C1A0D10, 0x0D0D, 0x4E5E, {0x80, 0x01, 0x44, 0x43, 0x53, 0x00, 0x00, 0x09}};
inline constexpr IID kEffectIid{0x5C1A0D10, 0x0D0D, 0x4E5E, {0x80, 0x01, 0x44, 0x43, 0x53, 0x00, 0x00, 0x0A}};

} // namespace

} // namespace dcs

// These ties stand outside namespace dcs, which is why it is closed above and opened again below.
// The ids from the unnamed namespace are still reached here as members of dcs. IKVFeatureObject
// goes by IID_IKVSource, while IKVPart, derived from it, has its own id.
SPX_COM_IID(IKVFeatureList, IID_IKVFeatureList);
SPX_COM_IID(IKVFeatureObject, IID_IKVSource);
SPX_COM_IID(dcs::IKVPart, dcs::kPartIid);
SPX_COM_IID(IKVChannelLevel, IID_IKVChannelLevel);
SPX_COM_IID(IKVMonitorChannel, IID_IKVMonitorChannel);
SPX_COM_IID(IKVItemList, dcs::kItemListIid);
SPX_COM_IID(IKVItem, dcs::kItemIid);
SPX_COM_IID(IKVEffectTypes, dcs::kEffectTypesIid);
SPX_COM_IID(IKVEffect, dcs::kEffectIid);

namespace dcs {

namespace {

// Both MeterRange methods report this as the lower end. The MeterValue methods pass on what
// Studio().Meter gives and do not clamp to it themselves.
constexpr float kMeterFloorDb = -96.0f;
// A 3D place's scale and reference distance are fixed; their ranges are only reported.
constexpr float kPlaceScale = 1.0f;

// Copies the bits, not the number: the word 0x3F800000 comes back as 1.0f. A cast would turn the
// same word into about 1065353216.0f. The Studio's state holds floats in this raw form, so reads
// of a float word pass through here.
float FloatOfWord(DWORD raw)
{
    float value;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

// The reverse of FloatOfWord: 1.0f becomes 0x3F800000 and -96.0f becomes 0xC2C00000. A float must
// go through here before it is handed to Studio(), whose setters take raw words.
DWORD WordOf(float value)
{
    DWORD raw;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}

// An 8-bit text into a field, cut to end inside it.
void CopyText(char* field, size_t size, const std::string& text)
{
    // One place is kept for the closing zero, so a field of 128 takes at most 127 characters. The
    // size must be at least 1: with 0, size - 1 would wrap to the largest size_t and the copy
    // would not be limited.
    const size_t chars = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), chars);
    field[chars] = 0;
}

void CopyWide(WCHAR* field, size_t size, const std::u16string& text)
{
    // Here size counts WCHAR elements, not bytes, so callers give std::size of the field. A sizeof
    // would double the limit on this platform's two-byte WCHAR and let the copy run past the end.
    const size_t chars = std::min(text.size(), size - 1);
    std::copy(text.begin(), text.begin() + chars, field);
    field[chars] = 0;
}

GUID KindGuid(StudioKind kind)
{
    // Objects of one kind share an id, made by adding the kind's number to Data1: a kind with the
    // value 2 gives 5C1A0F02. Renumbering StudioKind would therefore change ids that clients see.
    // Which object it is shows in the record's Order, not in its Id.
    GUID id{0x5C1A0F00, 0x0D0D, 0x4E5E, {0x80, 0x03, 0x44, 0x43, 0x53, 0x00, 0x00, 0x00}};
    id.Data1 += static_cast<unsigned long>(kind);
    return id;
}

void FillInfo(FeatureInfo* info, const GUID& id, const std::string& name, const std::string& display, DWORD order)
{
    // The record is the caller's memory, so it is cleared first. Fields not set below, and the
    // rest of each text field after its closing zero, then read as zero and not as what was there
    // before.
    std::memset(info, 0, sizeof *info);
    info->Id = id;
    CopyText(info->Name, sizeof info->Name, name);
    CopyText(info->DisplayName, sizeof info->DisplayName, display);
    info->Active = 1;
    info->Order = order;
}

void FillTypeInfo(EffectTypeInfo* info, const EffectType& type)
{
    std::memset(info, 0, sizeof *info);
    info->Id = type.Id;
    CopyWide(info->DisplayName, std::size(info->DisplayName), type.DisplayName);
    CopyWide(info->TypeName, std::size(info->TypeName), type.TypeName);
    // The flags are the same for each type of the card's table: it can be loaded in a source and
    // in a slot alike, which agrees with StudioFeature::Accepts making no difference between the
    // two.
    info->Flags = KIVA_EFFECT_FOR_SOURCES | KIVA_EFFECT_FOR_SLOTS;
}

HRESULT RangeOut(const WordRange& range, float* min, float* max, float* step, float* def)
{
    // The four pointers are checked together before the first write, so a call with one null among
    // them leaves the other three targets as they were.
    if (!min || !max || !step || !def) return E_POINTER;
    *min = range.Min;
    *max = range.Max;
    *step = range.Step;
    *def = range.Default;
    return S_OK;
}

template <class I, class T>
HRESULT HandOut(T* object, IUnknown** out)
{
    *out = static_cast<I*>(object);
    return S_OK;
}

// Every object of this file hears its events on its adapter; a host's objects only those raised for it.
template <class Primary, class... Extra>
class StudioObjectBase : public FeatureObject<Primary, Extra...> {
public:
    // The tag decides whose events the object hears. Level controls, parts, effects and features
    // give the tag of their StudioObjects() entry. The lists, the rate item and MONITOR's channels
    // give 0, which leaves the events unfiltered.
    StudioObjectBase(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a, std::vector<UINT> events, DWORD tag)
        : FeatureObject<Primary, Extra...>(std::move(r), std::move(a), std::move(events)), tag_(tag)
    {}

protected:
    Audience Hears() override
    {
        // The base fills in the adapter and the event codes; this step adds the tag. An override
        // further down, as in FeatureList, has to start from this result, or the tag filter would
        // be lost.
        Audience audience = FeatureObject<Primary, Extra...>::Hears();
        audience.Tag = tag_;
        return audience;
    }
    // The this-> is needed because the base class depends on the template's parameters, so the
    // compiler does not look there for a plain Card(). The reference stays valid while the object
    // lives, since the object holds its adapter by shared_ptr.
    StudioState& Studio() { return this->Card().Studio(); }
    const DWORD tag_;
};

// ---- level controls ----

enum class LevelRole {
    Channel,  // channel 0 or 1 of a host
    Source,   // a source's own control (IKVSourceControl)
    Output,   // the host on one output channel: its mute there
    Send,     // one channel's send to a slot
};

// One class serves four roles. LevelWord, MuteWord, PanWord and SendWord turn the role into the
// number of a state word, and the public methods read or write that word of host_. An empty answer
// means that the role has no such control. No value is cached here, so two controls on one host
// agree, and a client may hold as many as it likes.
class LevelControl final : public StudioObjectBase<IKVChannelLevel> {
public:
    // host is an index into StudioObjects() and is used at once for the tag, without a check, so
    // it must be valid. Only the Send role reads slot; the others leave it at 0.
    LevelControl(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a, UINT host, LevelRole role, DWORD channel,
                 DWORD slot = 0)
        : StudioObjectBase(std::move(r), std::move(a), {KIVASPI_EVENT_FEATURE_CHANGE}, StudioObjects()[host].Tag()),
          host_(host), role_(role), channel_(channel), slot_(slot)
    {}

    // COM callers reach a method by its position in the table, so the unused slots have to stay
    // and answer E_NOTIMPL. The number given to DCS_ENTER is the method's position, counted from 3
    // after the three methods of IUnknown.
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT GetChannel(DWORD* channel) override
    {
        DCS_ENTER(4);
        if (!channel) return E_POINTER;
        if (role_ == LevelRole::Source) return E_NOTIMPL;  // it stands for the whole source
        *channel = channel_;
        return S_OK;
    }
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }
    HRESULT LevelRange(float* min, float* max, float* step, float* def) override
    {
        DCS_ENTER(7);
        // The role is settled before the pointers: an Output control answers E_NOTIMPL even when
        // they are null. For the other roles RangeOut does the pointer check.
        const std::optional<UINT> word = LevelWord();
        return word ? RangeOut(WordRangeOf(*word), min, max, step, def) : E_NOTIMPL;
    }
    HRESULT GetLevel(float* db) override
    {
        DCS_ENTER(8);
        const std::optional<UINT> word = LevelWord();
        return word ? GetFloat(*word, db) : E_NOTIMPL;
    }
    HRESULT SetLevel(float db) override
    {
        DCS_ENTER(9, Arg(db));
        const std::optional<UINT> word = LevelWord();
        // The level goes on as float bits and is not compared with the range here; whatever
        // Studio().Set decides about it is the answer to the client.
        return word ? Studio().Set(host_, *word, WordOf(db)) : E_NOTIMPL;
    }
    HRESULT MuteCaps(DWORD* caps) override
    {
        DCS_ENTER(10);
        if (!caps) return E_POINTER;
        // A Send has no mute word, so this answer matches the E_NOTIMPL that GetMute and SetMute
        // give for the same role. The three must change together.
        if (role_ == LevelRole::Send) return E_NOTIMPL;
        *caps = 1;
        return S_OK;
    }
    HRESULT UnusedSlot11() override { return E_NOTIMPL; }
    HRESULT GetMute(BOOL* mute) override
    {
        DCS_ENTER(12);
        if (!mute) return E_POINTER;
        DWORD raw = 0;
        HRESULT hr = E_NOTIMPL;
        if (role_ == LevelRole::Output) {
            hr = Studio().Get(host_, kHostChannelMutes, &raw);
            // The host keeps its mutes on the output channels as bits of one word, bit n for
            // channel n. With the word at binary 1010, channel 3 gives 1 (muted) and channel 2
            // gives 0. If the read failed, the shifted value goes unused, as *mute is written on
            // success alone.
            raw = (raw >> channel_) & 1;
        } else if (const std::optional<UINT> word = MuteWord()) {
            hr = Studio().Get(host_, *word, &raw);
        }
        if (SUCCEEDED(hr)) *mute = raw ? TRUE : FALSE;
        return hr;
    }
    HRESULT SetMute(BOOL mute) override
    {
        DCS_ENTER(13, Arg(DWORD(mute)));
        // The word is shared by the host's output channels, so the change is passed as one channel
        // and its state. Reading the word here and writing it back whole could undo a mute set on
        // another channel in between.
        if (role_ == LevelRole::Output) return Studio().SetChannelMute(host_, channel_, mute != FALSE);
        const std::optional<UINT> word = MuteWord();
        // A BOOL may be any nonzero number; it is brought to 1 so that the stored word is 0 or 1.
        return word ? Studio().Set(host_, *word, mute ? 1 : 0) : E_NOTIMPL;
    }
    // The control is its own meter.
    HRESULT GetMeter(IUnknown** meter) override
    {
        DCS_ENTER(14);
        if (!meter) return E_POINTER;
        *meter = nullptr;
        if (role_ != LevelRole::Channel && role_ != LevelRole::Source) return E_NOTIMPL;
        // This object exists already and the client holds references to it, so the second pointer
        // handed out needs a reference of its own. HandOut does not fit here, because it passes on
        // the reference of a newly made object.
        AddRef();
        *meter = static_cast<IKVChannelLevel*>(this);
        return S_OK;
    }
    HRESULT MeterRange(float* min, float* max, float* step) override
    {
        DCS_ENTER(15);
        if (!min || !max || !step) return E_POINTER;
        if (role_ != LevelRole::Channel && role_ != LevelRole::Source) return E_NOTIMPL;
        *min = kMeterFloorDb;
        *max = 0.0f;
        *step = 0.1f;
        return S_OK;
    }
    HRESULT MeterValue(float* db) override
    {
        DCS_ENTER(16);
        if (!db) return E_POINTER;
        if (role_ == LevelRole::Channel) {
            *db = Studio().Meter(host_, channel_);
        } else if (role_ == LevelRole::Source) {
            *db = std::max(Studio().Meter(host_, 0), Studio().Meter(host_, 1));
        } else {
            return E_NOTIMPL;
        }
        return S_OK;
    }
    HRESULT UnusedSlot17() override { return E_NOTIMPL; }
    HRESULT SourceRange(float* min, float* max, float* step, float* def) override
    {
        DCS_ENTER(18);
        if (role_ != LevelRole::Source) return E_NOTIMPL;
        // This is the word that LevelRange, GetLevel and SetLevel also use for a Source, so a
        // level set in slot 9 is read back in slot 19 as well as in slot 8. Here the other roles
        // are turned away first.
        return RangeOut(WordRangeOf(kHostVolume), min, max, step, def);
    }
    HRESULT SourceValue(float* db) override
    {
        DCS_ENTER(19);
        if (role_ != LevelRole::Source) return E_NOTIMPL;
        return GetFloat(kHostVolume, db);
    }
    HRESULT UnusedSlot20() override { return E_NOTIMPL; }
    HRESULT UnusedSlot21() override { return E_NOTIMPL; }
    HRESULT UnusedSlot22() override { return E_NOTIMPL; }
    HRESULT UnusedSlot23() override { return E_NOTIMPL; }
    HRESULT Has3D(BOOL* supported) override
    {
        DCS_ENTER(24);
        if (!supported) return E_POINTER;
        if (role_ != LevelRole::Source) return E_NOTIMPL;
        *supported = Placed() ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT PositionRanges(SourcePosition* min, SourcePosition* max, SourcePosition* step, SourcePosition* def) override
    {
        DCS_ENTER(25);
        if (!min || !max || !step || !def) return E_POINTER;
        if (!Placed()) return E_NOTIMPL;
        // The order of these pointers, of `values` in the lambda and of `fixed` below must be the
        // same: minimum, maximum, step, default. For which = 1, max gets Azimuth from r.Max and
        // Scale from fixed[1], 1000. Moving an entry in one of the three would mix up the records
        // without an error.
        SourcePosition* records[] = {min, max, step, def};
        for (int which = 0; which < 4; ++which) {
            auto pick = [which](UINT word) {
                const WordRange& r = WordRangeOf(word);
                const float values[] = {r.Min, r.Max, r.Step, r.Default};
                return values[which];
            };
            SourcePosition& p = *records[which];
            p = {};
            p.Mask = KIVA_POSITION_ALL;
            p.Azimuth = pick(kHostAzimuth);
            p.Elevation = pick(kHostElevation);
            p.Distance = pick(kHostDistance);
            p.Spread = pick(kHostSpread);
            const float fixed[] = {0.1f, 1000.0f, 0.1f, kPlaceScale};
            p.Scale = p.Reference = fixed[which];
        }
        return S_OK;
    }
    HRESULT GetPosition(SourcePosition* position) override
    {
        DCS_ENTER(26);
        if (!position) return E_POINTER;
        if (!Placed()) return E_NOTIMPL;
        // The record is built locally and copied out at the end, so the caller does not see it
        // half filled.
        SourcePosition p{};
        p.Mask = KIVA_POSITION_ALL;
        DWORD raw = 0;
        Studio().Get(host_, kHostAzimuth, &raw);
        p.Azimuth = FloatOfWord(raw);
        Studio().Get(host_, kHostElevation, &raw);
        p.Elevation = FloatOfWord(raw);
        Studio().Get(host_, kHostDistance, &raw);
        p.Distance = FloatOfWord(raw);
        Studio().Get(host_, kHostSpread, &raw);
        p.Spread = FloatOfWord(raw);
        // These two are not stored per host. The value is the one PositionRanges gives as their
        // default.
        p.Scale = p.Reference = kPlaceScale;
        *position = p;
        return S_OK;
    }
    // Writes the fields the mask names; the scale and the reference distance are the server's.
    HRESULT SetPosition(SourcePosition position) override
    {
        DCS_ENTER(27, Arg(position.Mask));
        if (!Placed()) return E_NOTIMPL;
        // The named fields are gathered and handed over in one SetWords call, so a move in azimuth
        // and distance is one change to the state and not two. A field whose bit is clear keeps
        // its stored value. A mask that names just the scale or the reference distance leaves the
        // list empty.
        std::vector<std::pair<UINT, DWORD>> words;
        if (position.Mask & KIVA_POSITION_AZIMUTH) words.push_back({kHostAzimuth, WordOf(position.Azimuth)});
        if (position.Mask & KIVA_POSITION_ELEVATION) words.push_back({kHostElevation, WordOf(position.Elevation)});
        if (position.Mask & KIVA_POSITION_DISTANCE) words.push_back({kHostDistance, WordOf(position.Distance)});
        if (position.Mask & KIVA_POSITION_SPREAD) words.push_back({kHostSpread, WordOf(position.Spread)});
        return Studio().SetWords(host_, words);
    }
    HRESULT UnusedSlot28() override { return E_NOTIMPL; }
    HRESULT PanRange(float* min, float* max, float* step, float* def) override
    {
        DCS_ENTER(29);
        const std::optional<UINT> word = PanWord();
        return word ? RangeOut(WordRangeOf(*word), min, max, step, def) : E_NOTIMPL;
    }
    HRESULT GetPan(float* pan) override
    {
        DCS_ENTER(30);
        const std::optional<UINT> word = PanWord();
        return word ? GetFloat(*word, pan) : E_NOTIMPL;
    }
    HRESULT SetPan(float pan) override
    {
        DCS_ENTER(31, Arg(pan));
        const std::optional<UINT> word = PanWord();
        return word ? Studio().Set(host_, *word, WordOf(pan)) : E_NOTIMPL;
    }
    // Defined after Part, because it creates Part objects while Part in turn creates LevelControl
    // objects; each needs the other's full class.
    HRESULT GetPart(UINT index, IUnknown** part, DWORD* value) override;
    HRESULT UnusedSlot33() override { return E_NOTIMPL; }
    HRESULT IndexedRange(UINT index, float* min, float* max, float* step, float* def) override
    {
        DCS_ENTER(34, Arg(DWORD(index)));
        const std::optional<UINT> word = SendWord(index);
        // A missing word is E_INVALIDARG in the three indexed methods, not E_NOTIMPL as in the
        // rest of the class, since here it is mostly the index that decides. A slot's control
        // gives the same answer, for any index, as it has no sends.
        return word ? RangeOut(WordRangeOf(*word), min, max, step, def) : E_INVALIDARG;
    }
    HRESULT GetIndexed(UINT index, float* value) override
    {
        DCS_ENTER(35, Arg(DWORD(index)));
        const std::optional<UINT> word = SendWord(index);
        return word ? GetFloat(*word, value) : E_INVALIDARG;
    }
    HRESULT SetIndexed(UINT index, float value) override
    {
        DCS_ENTER(36, Arg(DWORD(index)) + " " + Arg(value));
        const std::optional<UINT> word = SendWord(index);
        return word ? Studio().Set(host_, *word, WordOf(value)) : E_INVALIDARG;
    }

protected:
    void* More(REFIID iid) override
    {
        // The source control shares the method table of IKVChannelLevel, so the same pointer
        // serves both ids. A channel, output or send control gives null here, and a client can use
        // that to tell which control stands for the whole source.
        return iid == IID_IKVSourceControl && role_ == LevelRole::Source ? static_cast<IKVChannelLevel*>(this) : nullptr;
    }

private:
    bool IsSlot() const { return StudioObjects()[host_].Kind == StudioKind::Slot; }
    // MIDI is the one kind with a 3D place, and there just its own control has it, not its two
    // channels. The three position methods and Has3D go by this test, so they agree.
    bool Placed() const { return role_ == LevelRole::Source && StudioObjects()[host_].Kind == StudioKind::Midi; }
    std::optional<UINT> LevelWord() const
    {
        switch (role_) {
        // The left and right words must stay next to each other in the host's word numbers:
        // channel 0 reaches the left word and channel 1 the one after it. The mute and pan words
        // below depend on the same layout, and channel_ must be 0 or 1 for this role.
        case LevelRole::Channel: return kHostLevelLeft + channel_;
        case LevelRole::Source: return kHostVolume;
        // channel_ plays no part for a Send: the two controls of a pair reach the same word, so a
        // level set through one is read through the other. SendWord reaches it too; index 3 there
        // and slot_ 2 here both come to kHostSend1 + 2.
        case LevelRole::Send: return kHostSend1 + slot_;
        case LevelRole::Output: break;
        }
        return std::nullopt;
    }
    std::optional<UINT> MuteWord() const
    {
        if (role_ == LevelRole::Channel) return kHostMuteLeft + channel_;
        if (role_ == LevelRole::Source) return kHostMute;
        return std::nullopt;
    }
    std::optional<UINT> PanWord() const
    {
        if (role_ == LevelRole::Channel) return kHostPanLeft + channel_;
        if (role_ == LevelRole::Source) return kHostPan;
        return std::nullopt;
    }
    // Index i (1 to 4) is the send to slot i - 1; 0 is no send. Slots send nowhere.
    std::optional<UINT> SendWord(UINT index) const
    {
        if (IsSlot() || (role_ != LevelRole::Channel && role_ != LevelRole::Source)) return std::nullopt;
        // Zero is refused before the subtraction below, which on an unsigned index would otherwise
        // step to the word in front of the first send.
        if (index < 1 || index > kSendCount) return std::nullopt;
        return kHostSend1 + index - 1;
    }
    HRESULT GetFloat(UINT word, float* value)
    {
        if (!value) return E_POINTER;
        // *value is written on success alone, so a failed read leaves the caller's float as it
        // was.
        DWORD raw = 0;
        const HRESULT hr = Studio().Get(host_, word, &raw);
        if (SUCCEEDED(hr)) *value = FloatOfWord(raw);
        return hr;
    }

    const UINT host_;
    const LevelRole role_;
    const DWORD channel_;
    const DWORD slot_;
};

// ---- level parts ----

// One output channel of a host (type 6, its level control is the host's mute there), or one slot's sends of a
// source (type 3, a pair list of the two channels' sends).
class Part final : public StudioObjectBase<IKVPart>, public IKVPairList {
public:
    // What `which` means depends on the type: an output channel for KIVA_FEATURE_CHANNEL_LEVELS, a
    // slot number from 0 for KIVA_FEATURE_SEND_PAIRS. GetPart is where the two are matched up.
    Part(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a, UINT host, DWORD type, DWORD which)
        : StudioObjectBase(std::move(r), std::move(a), {KIVASPI_EVENT_FEATURE_CHANGE}, StudioObjects()[host].Tag()),
          host_(host), type_(type), which_(which)
    {}

    HRESULT GetInfo(FeatureInfo* info) override
    {
        DCS_ENTER(3);
        if (!info) return E_POINTER;
        // The slot number is used directly as an index into StudioObjects(), so the effect slots
        // have to stay the first entries there, in slot order. Otherwise a send part would carry
        // another object's name.
        const std::string name = type_ == KIVA_FEATURE_CHANNEL_LEVELS ? OutputChannelName(which_)
                                                                      : StudioObjects()[which_].Name;
        FillInfo(info, kPartIid, name, name, which_);
        return S_OK;
    }
    HRESULT GetType(DWORD* type) override
    {
        DCS_ENTER(4);
        if (!type) return E_POINTER;
        *type = type_;
        return S_OK;
    }
    HRESULT GetFlags(DWORD* flags) override
    {
        DCS_ENTER(5);
        if (!flags) return E_POINTER;
        *flags = KIVA_FEATURE_FLAG_PART;
        return S_OK;
    }
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT UnusedSlot4() override { return E_NOTIMPL; }
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }
    // The part's own objects: its level (type 6), or the two channels' sends (type 3; also the pair list's).
    HRESULT GetCount(DWORD* count) override
    {
        DCS_ENTER(7);
        if (!count) return E_POINTER;
        *count = type_ == KIVA_FEATURE_SEND_PAIRS ? 2 : 1;
        return S_OK;
    }
    // value: what the walk of the parts gave with it.
    HRESULT GetSubObject(UINT value, IUnknown** level) override
    {
        DCS_ENTER(8, Arg(DWORD(value)));
        if (!level) return E_POINTER;
        *level = nullptr;
        // For sends, value is the channel, 0 or 1. For an output part it must repeat the channel
        // the part was made for: a part of channel 4 accepts 4 and refuses 0. The value GetPart
        // gives along with an output part is the one that fits.
        if (type_ == KIVA_FEATURE_SEND_PAIRS) return Send(value, level);
        if (value != which_) return E_INVALIDARG;
        return HandOut<IKVChannelLevel>(new LevelControl(runtime_, adapter_, host_, LevelRole::Output, which_), level);
    }
    HRESULT GetItem(UINT index, IUnknown** item) override
    {
        // GetSubObject has the same slot number, 8, in the other interface; the word "pair" in the
        // arguments keeps the two calls apart.
        DCS_ENTER(8, "pair " + Arg(DWORD(index)));
        if (!item) return E_POINTER;
        *item = nullptr;
        // There is no type check here. More gives out the pair list for send parts alone, so
        // which_ is a slot number when a client gets to this method.
        return Send(index, item);
    }
    HRESULT GetEffectPlaces(DWORD*) override { return E_NOTIMPL; }
    HRESULT GetFixed(UINT, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetEffect(UINT, IUnknown**) override { return E_NOTIMPL; }
    HRESULT UnusedSlot12() override { return E_NOTIMPL; }
    HRESULT Accepts(UINT, GUID, DWORD*) override { return E_NOTIMPL; }
    HRESULT LoadEffect(UINT, GUID, IUnknown**) override { return E_NOTIMPL; }
    HRESULT UnloadEffect(UINT) override { return E_NOTIMPL; }
    HRESULT ReadProperty(GUID, UINT, void*) override { return E_NOTIMPL; }

    // One reference count and one QueryInterface for both interfaces.
    HRESULT QueryInterface(REFIID iid, void** object) override { return StudioObjectBase::QueryInterface(iid, object); }
    ULONG AddRef() override { return StudioObjectBase::AddRef(); }
    ULONG Release() override { return StudioObjectBase::Release(); }

protected:
    void* More(REFIID iid) override
    {
        // The cast has to be made before the pointer becomes a void*. IKVPairList is the second
        // base and lies at another address inside the object, so a plain `this` would lead the
        // client into the wrong method table.
        return iid == IID_IKVPairList && type_ == KIVA_FEATURE_SEND_PAIRS ? static_cast<IKVPairList*>(this) : nullptr;
    }

private:
    HRESULT Send(UINT channel, IUnknown** out)
    {
        if (channel > 1) return KIVA_E_NO_MORE_ITEMS;
        // The control gets host_ and, as its slot, which_. It keeps the Send role, so it has a
        // level but no mute, pan, meter or parts.
        return HandOut<IKVChannelLevel>(new LevelControl(runtime_, adapter_, host_, LevelRole::Send, channel, which_), out);
    }
    const UINT host_;
    const DWORD type_;
    const DWORD which_;
};

HRESULT LevelControl::GetPart(UINT index, IUnknown** part, DWORD* value)
{
    DCS_ENTER(32, Arg(DWORD(index)));
    if (!part || !value) return E_POINTER;
    *part = nullptr;
    if (role_ != LevelRole::Channel && role_ != LevelRole::Source) return E_NOTIMPL;
    // The output channels first, then (for a source) one send part per slot.
    const UINT outputs = static_cast<UINT>(std::size(kOutputChannels));
    // For a slot the walk ends after the output channels, since slots have no sends.
    const UINT sends = IsSlot() ? 0 : kSendCount;
    if (index < outputs) {
        *value = kOutputChannels[index];
        return HandOut<IKVPart>(new Part(runtime_, adapter_, host_, KIVA_FEATURE_CHANNEL_LEVELS, *value), part);
    }
    if (index < outputs + sends) {
        *value = index - outputs;
        return HandOut<IKVPart>(new Part(runtime_, adapter_, host_, KIVA_FEATURE_SEND_PAIRS, *value), part);
    }
    return KIVA_E_NO_MORE_ITEMS;
}

// ---- MONITOR's channels ----

class MonitorChannel final : public StudioObjectBase<IKVMonitorChannel> {
public:
    // It registers for no event codes. The channel is fixed when the object is made, so after a
    // change of speakers the client has to ask the MONITOR feature for new channel objects to
    // follow it.
    MonitorChannel(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a, DWORD channel)
        : StudioObjectBase(std::move(r), std::move(a), {}, 0), channel_(channel)
    {}
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT GetChannel(DWORD* channel) override
    {
        DCS_ENTER(4);
        if (!channel) return E_POINTER;
        *channel = channel_;
        return S_OK;
    }
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }
    HRESULT UnusedSlot7() override { return E_NOTIMPL; }
    HRESULT UnusedSlot8() override { return E_NOTIMPL; }
    HRESULT UnusedSlot9() override { return E_NOTIMPL; }
    HRESULT UnusedSlot10() override { return E_NOTIMPL; }
    HRESULT UnusedSlot11() override { return E_NOTIMPL; }
    HRESULT UnusedSlot12() override { return E_NOTIMPL; }
    HRESULT UnusedSlot13() override { return E_NOTIMPL; }
    HRESULT HasMeter(DWORD* present) override
    {
        DCS_ENTER(14);
        if (!present) return E_POINTER;
        *present = 1;
        return S_OK;
    }
    HRESULT MeterRange(float* min, float* max) override
    {
        DCS_ENTER(15);
        if (!min || !max) return E_POINTER;
        *min = kMeterFloorDb;
        *max = 0.0f;
        return S_OK;
    }
    HRESULT MeterValue(float* db) override
    {
        DCS_ENTER(16);
        if (!db) return E_POINTER;
        *db = Studio().Meter(MonitorObject(), channel_);
        return S_OK;
    }

private:
    const DWORD channel_;
};

// ---- the effect loaded in a host ----

// Bound to one load of one type: once the host's effect is unloaded or replaced, every call gives E_FAIL.
class EffectObject final : public StudioObjectBase<IKVEffect> {
public:
    // type is the Studio's effect number, which starts at 1, while EffectTypes() is indexed from
    // 0: type 3 takes entry 2. A type of 0 means no effect and must be stopped by the caller, as
    // GetEffect and LoadEffect do. effect_ is a reference, so the table entry must outlive the
    // object.
    EffectObject(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a, UINT host, UINT type, UINT loads)
        : StudioObjectBase(std::move(r), std::move(a), {KIVASPI_EVENT_EFFECT_PARAMETER}, StudioObjects()[host].Tag()),
          host_(host), type_(type), loads_(loads), effect_(EffectTypes()[type - 1])
    {}

    HRESULT GetTypeInfo(EffectTypeInfo* info) override
    {
        DCS_ENTER(3);
        if (!info) return E_POINTER;
        if (!Current()) return E_FAIL;
        FillTypeInfo(info, effect_);
        return S_OK;
    }
    HRESULT GetProperty(GUID property, UINT size, void* value) override
    {
        DCS_ENTER(4, GuidToString(property) + " " + Arg(DWORD(size)));
        if (!value) return E_POINTER;
        if (!Current()) return E_FAIL;
        // The option flag enables the effect's controls in a source's strip.
        if (property != KIVA_PROPERTY_EFFECT_OPTION || size < sizeof(DWORD)) return E_INVALIDARG;
        const DWORD on = 1;
        std::memcpy(value, &on, sizeof on);
        return S_OK;
    }
    HRESULT On() override
    {
        DCS_ENTER(5);
        // There is no Current() test in front, here or in Off, GetMix and SetMix. type_ and loads_
        // go along with the call, so the comparison can be made where the state is used; an effect
        // replaced between a separate test and the call would slip through.
        return Studio().SwitchEffect(host_, type_, loads_, true);
    }
    HRESULT Off() override
    {
        DCS_ENTER(6);
        return Studio().SwitchEffect(host_, type_, loads_, false);
    }
    HRESULT FirstIndex(DWORD* index) override
    {
        DCS_ENTER(7);
        if (!index) return E_POINTER;
        if (!Current()) return E_FAIL;
        *index = 0;
        return S_OK;
    }
    HRESULT MixRange(float* min, float* max, float* step, float* def) override
    {
        DCS_ENTER(8);
        if (!min || !max || !step || !def) return E_POINTER;
        if (!Current()) return E_FAIL;
        // The mix is an ordinary entry of the parameter list, found by MixIndex(). SetMix and
        // SetValue with that index therefore change the same stored value, and the mix is counted
        // in GetCount as well.
        const EffectParam& mix = effect_.Params[effect_.MixIndex()];
        *min = mix.Min;
        *max = mix.Max;
        *step = mix.Step;
        *def = mix.Default;
        return S_OK;
    }
    HRESULT GetMix(float* mix) override
    {
        DCS_ENTER(9);
        if (!mix) return E_POINTER;
        DWORD raw = 0;
        const HRESULT hr = Studio().GetParam(host_, type_, loads_, effect_.MixIndex(), &raw);
        if (SUCCEEDED(hr)) *mix = FloatOfWord(raw);
        return hr;
    }
    HRESULT SetMix(float mix) override
    {
        DCS_ENTER(10, Arg(mix));
        // The last argument is false for a single value, here and in SetValue. WriteAll gives
        // true, which stands for the one reload event in place of events per value.
        return Studio().SetParams(host_, type_, loads_, {{effect_.MixIndex(), WordOf(mix)}}, false);
    }
    HRESULT GetBlock(GUID block, UINT size, void* buffer) override
    {
        DCS_ENTER(11, GuidToString(block) + " " + Arg(DWORD(size)));
        if (!buffer) return E_POINTER;
        if (!Current()) return E_FAIL;
        if (block != effect_.Block || size < effect_.BlockSize()) return E_INVALIDARG;
        // The block is a list of 32-bit words: its own size in bytes, then the indexes of the
        // parameters it covers. Three indexes make four words, 16 bytes. BlockSize() must not
        // exceed what is gathered here, because the copy below takes its length from it.
        std::vector<DWORD> words{effect_.BlockSize()};
        words.insert(words.end(), effect_.BlockIndices.begin(), effect_.BlockIndices.end());
        std::memcpy(buffer, words.data(), effect_.BlockSize());
        return S_OK;
    }
    HRESULT GetCount(DWORD* count) override
    {
        DCS_ENTER(12);
        if (!count) return E_POINTER;
        if (!Current()) return E_FAIL;
        *count = effect_.Count();
        return S_OK;
    }
    HRESULT IsHidden(UINT index, DWORD* hidden) override
    {
        DCS_ENTER(13, Arg(DWORD(index)));
        if (!hidden) return E_POINTER;
        const HRESULT hr = Check(index);
        if (hr == S_OK) *hidden = 0;
        return hr;
    }
    HRESULT GetRange(UINT index, KVParamRange* range) override
    {
        DCS_ENTER(14, Arg(DWORD(index)));
        if (!range) return E_POINTER;
        const HRESULT hr = Check(index);
        if (hr != S_OK) return hr;
        // The limits pass through ParamWord with the parameter itself, so they go out as words of
        // that parameter's type, as its values do. A client needs Type to read either of them.
        const EffectParam& param = effect_.Params[index];
        *range = {param.Type, ParamWord(param, param.Min), ParamWord(param, param.Max), ParamWord(param, param.Step), 0};
        return S_OK;
    }
    HRESULT GetDefault(UINT index, DWORD* value, DWORD* type, UINT) override
    {
        DCS_ENTER(15, Arg(DWORD(index)));
        if (!value || !type) return E_POINTER;
        const HRESULT hr = Check(index);
        if (hr != S_OK) return hr;
        *value = ParamDefault(effect_.Params[index]);
        *type = effect_.Params[index].Type;
        return S_OK;
    }
    HRESULT GetName(UINT index, char name[128]) override
    {
        DCS_ENTER(16, Arg(DWORD(index)));
        if (!name) return E_POINTER;
        const HRESULT hr = Check(index);
        // The length is written out because an array parameter is really a pointer: sizeof name
        // would give the size of that pointer, not 128. ValueText does the same with its 256
        // WCHARs.
        if (hr == S_OK) CopyText(name, 128, effect_.Params[index].Name);
        return hr;
    }
    // The name with its unit.
    HRESULT GetAltName(UINT index, char name[128]) override
    {
        DCS_ENTER(17, Arg(DWORD(index)));
        if (!name) return E_POINTER;
        const HRESULT hr = Check(index);
        if (hr != S_OK) return hr;
        const EffectParam& param = effect_.Params[index];
        // An empty unit leaves the bare name. With a name "Decay" and a unit "s" the text is
        // "Decay (s)". Unit is read without a null check, so a parameter without one needs an
        // empty string in the table.
        CopyText(name, 128, *param.Unit ? std::string(param.Name) + " (" + param.Unit + ")" : param.Name);
        return S_OK;
    }
    HRESULT ValueText(UINT index, DWORD value, DWORD type, WCHAR text[256]) override
    {
        DCS_ENTER(18, Arg(DWORD(index)) + " " + Arg(value));
        if (!text) return E_POINTER;
        const HRESULT hr = Check(index);
        if (hr != S_OK) return hr;
        const EffectParam& param = effect_.Params[index];
        // The value is the client's and need not be the current one, so a client can ask for the
        // text of a setting before making it. It must still have the parameter's type and be one
        // the parameter accepts.
        if (type != param.Type || !ParamAccepts(param, value)) return E_INVALIDARG;
        CopyWide(text, 256, ParamText(param, value));
        return S_OK;
    }
    HRESULT GetValue(UINT index, DWORD* value, DWORD* type, UINT) override
    {
        DCS_ENTER(19, Arg(DWORD(index)));
        if (!value || !type) return E_POINTER;
        const HRESULT hr = Check(index);
        if (hr != S_OK) return hr;
        const HRESULT read = Studio().GetParam(host_, type_, loads_, index, value);
        if (SUCCEEDED(read)) *type = effect_.Params[index].Type;
        return read;
    }
    HRESULT SetValue(UINT index, DWORD value, DWORD type) override
    {
        DCS_ENTER(20, Arg(DWORD(index)) + " " + Arg(value));
        const HRESULT hr = Check(index);
        if (hr != S_OK) return hr;
        // Just the type is compared here; whether the value itself is acceptable is left to
        // SetParams.
        if (type != effect_.Params[index].Type) return E_INVALIDARG;
        return Studio().SetParams(host_, type_, loads_, {{index, value}}, false);
    }
    HRESULT ReadAll(UINT count, UINT size, void* buffer, UINT* written) override
    {
        DCS_ENTER(21, Arg(DWORD(count)) + " " + Arg(DWORD(size)));
        if (!Current()) return E_FAIL;
        const UINT needed = RecordSize();
        // The size is reported before the buffer is looked at. A client can pass a null buffer to
        // learn how much it needs: the call answers E_POINTER, but *written is set.
        if (written) *written = needed;
        if (!buffer) return E_POINTER;
        if (count != effect_.Count() || size < needed) return E_INVALIDARG;
        // The record is put together here and copied out after the last parameter was read. If the
        // effect is replaced halfway and GetParam fails, the client's buffer has not been touched.
        std::vector<BYTE> record(needed);
        const DWORD countWord = count;
        std::memcpy(record.data(), &countWord, sizeof countWord);
        for (UINT i = 0; i < count; ++i) {
            KVParamValue entry{i, 0, effect_.Params[i].Type};
            const HRESULT hr = Studio().GetParam(host_, type_, loads_, i, &entry.Value);
            if (FAILED(hr)) return hr;
            // The entries start right after the four-byte count. Copying by memcpy makes no demand
            // on how the buffer is aligned.
            std::memcpy(record.data() + sizeof(DWORD) + i * sizeof entry, &entry, sizeof entry);
        }
        std::memcpy(buffer, record.data(), needed);
        return S_OK;
    }
    // Every entry checked before any is written; then one reload event.
    HRESULT WriteAll(UINT count, UINT size, const void* buffer) override
    {
        DCS_ENTER(22, Arg(DWORD(count)) + " " + Arg(DWORD(size)));
        if (!buffer) return E_POINTER;
        if (!Current()) return E_FAIL;
        if (count != effect_.Count() || size < RecordSize()) return E_INVALIDARG;
        const auto* bytes = static_cast<const BYTE*>(buffer);
        DWORD countWord = 0;
        std::memcpy(&countWord, bytes, sizeof countWord);
        // The count comes twice, as an argument and as the first word of the record, and both must
        // equal the effect's own. A record saved from a type with another number of parameters is
        // refused here.
        if (countWord != count) return E_INVALIDARG;
        std::vector<std::pair<UINT, DWORD>> values;
        for (UINT i = 0; i < count; ++i) {
            KVParamValue entry;
            std::memcpy(&entry, bytes + sizeof(DWORD) + i * sizeof entry, sizeof entry);
            // Entries may come in any order, as each carries its index. That index is from the
            // client's buffer, so its bound is tested before it is used to reach into Params.
            if (entry.Index >= count || entry.Type != effect_.Params[entry.Index].Type) return E_INVALIDARG;
            values.push_back({entry.Index, entry.Value});
        }
        return Studio().SetParams(host_, type_, loads_, values, true);
    }

private:
    bool Current()
    {
        UINT loads = 0;
        // The type alone is not enough: if the same type is unloaded and loaded again, the type
        // matches but the load count does not, and the old object stays dead. The call on the left
        // fills loads before && goes on to compare it.
        return Studio().Effect(host_, &loads) == type_ && loads == loads_;
    }
    HRESULT Check(UINT index)
    {
        // A lost effect comes before a bad index: on an object whose effect is gone, any index
        // gives E_FAIL. E_INVALIDARG thus tells the client that the effect is still there.
        if (!Current()) return E_FAIL;
        return index < effect_.Count() ? S_OK : E_INVALIDARG;
    }
    // One count word and then one entry per parameter. With entries of 12 bytes, five parameters
    // take 4 + 5 * 12 = 64 bytes. ReadAll and WriteAll share this size, so a record read by one
    // fits the other.
    UINT RecordSize() const { return static_cast<UINT>(sizeof(DWORD) + effect_.Count() * sizeof(KVParamValue)); }

    const UINT host_;
    const UINT type_;
    const UINT loads_;
    const EffectType& effect_;
};

// ---- effect slots, sources and MONITOR ----

class StudioFeature final : public StudioObjectBase<IKVFeatureObject> {
public:
    // object is an index into StudioObjects(), not checked here. The lists that create features
    // supply it, and it is also the host number given to the controls, the effects and Studio().
    StudioFeature(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a, UINT object)
        : StudioObjectBase(std::move(r), std::move(a), EventsOf(object), StudioObjects()[object].Tag()),
          object_(object), entry_(StudioObjects()[object])
    {}

    HRESULT GetInfo(FeatureInfo* info) override
    {
        DCS_ENTER(3);
        if (!info) return E_POINTER;
        FillInfo(info, KindGuid(entry_.Kind), entry_.Name, entry_.DisplayName, entry_.Id);
        return S_OK;
    }
    HRESULT GetType(DWORD* type) override
    {
        DCS_ENTER(4);
        if (!type) return E_POINTER;
        *type = entry_.Type;
        return S_OK;
    }
    HRESULT GetFlags(DWORD* flags) override
    {
        DCS_ENTER(5);
        if (!flags) return E_POINTER;
        // ObjectFlags writes *flags itself when the test profile has a value for the object. The
        // object's own flags are the answer when it returns false. GetCount below works the same
        // way.
        if (!runtime_->ObjectFlags(object_, flags)) *flags = entry_.Flags;
        return S_OK;
    }
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }
    // A slot's two channels; a source's two channels and its own control; MONITOR's speakers.
    HRESULT GetCount(DWORD* count) override
    {
        DCS_ENTER(7);
        if (!count) return E_POINTER;
        // A count set by the test profile changes this answer alone. GetSubObject still goes by
        // what the object really has, so a walk can end earlier or later than the count says.
        if (runtime_->ObjectCount(object_, count)) return S_OK;
        *count = static_cast<DWORD>(entry_.Kind == StudioKind::Monitor ? Speakers().size()
                                    : entry_.Kind == StudioKind::Slot  ? 2
                                                                      : 3);
        return S_OK;
    }
    HRESULT GetSubObject(UINT index, IUnknown** object) override
    {
        DCS_ENTER(8, Arg(DWORD(index)));
        if (!object) return E_POINTER;
        *object = nullptr;
        if (entry_.Kind == StudioKind::Monitor) {
            // The speakers are worked out anew on each call, so the number from an earlier
            // GetCount may no longer hold after a change of configuration. The index is checked
            // against the list of now.
            const std::vector<DWORD> speakers = Speakers();
            if (index >= speakers.size()) return KIVA_E_NO_MORE_ITEMS;
            return HandOut<IKVMonitorChannel>(new MonitorChannel(runtime_, adapter_, speakers[index]), object);
        }
        if (index < 2)
            return HandOut<IKVChannelLevel>(new LevelControl(runtime_, adapter_, object_, LevelRole::Channel, index), object);
        // Index 2 is the source's own control, made with channel 0 as a filler, since GetChannel
        // refuses in that role. For a slot the walk ends at index 2.
        if (index == 2 && entry_.Kind != StudioKind::Slot)
            return HandOut<IKVChannelLevel>(new LevelControl(runtime_, adapter_, object_, LevelRole::Source, 0), object);
        return KIVA_E_NO_MORE_ITEMS;
    }
    HRESULT GetEffectPlaces(DWORD* places) override
    {
        DCS_ENTER(9);
        if (!places) return E_POINTER;
        *places = IsHost() ? 1 : 0;
        return S_OK;
    }
    HRESULT GetFixed(UINT place, DWORD* fixed) override
    {
        DCS_ENTER(10, Arg(DWORD(place)));
        if (!fixed) return E_POINTER;
        if (!Place(place)) return E_INVALIDARG;
        *fixed = 0;
        return S_OK;
    }
    HRESULT GetEffect(UINT place, IUnknown** effect) override
    {
        DCS_ENTER(11, Arg(DWORD(place)));
        if (!effect) return E_POINTER;
        *effect = nullptr;
        if (!Place(place)) return E_INVALIDARG;
        UINT loads = 0;
        // The type and its load count come from one call, so they belong together. Taken in two
        // calls, they could describe different loads, and the new object would be dead from the
        // start.
        const UINT type = Studio().Effect(object_, &loads);
        if (type == 0) return E_FAIL;
        return HandOut<IKVEffect>(new EffectObject(runtime_, adapter_, object_, type, loads), effect);
    }
    HRESULT UnusedSlot12() override { return E_NOTIMPL; }
    HRESULT Accepts(UINT place, GUID type, DWORD* accepted) override
    {
        DCS_ENTER(13, Arg(DWORD(place)) + " " + GuidToString(type));
        if (!accepted) return E_POINTER;
        if (!Place(place)) return E_INVALIDARG;
        HRESULT answer = S_OK;
        if (runtime_->Acceptance(object_, type, &answer, accepted)) return answer;
        *accepted = EffectTypeNumber(type) != 0 ? 1 : 0;
        return S_OK;
    }
    HRESULT LoadEffect(UINT place, GUID type, IUnknown** effect) override
    {
        DCS_ENTER(14, Arg(DWORD(place)) + " " + GuidToString(type));
        // effect may be null; the load is then done without handing out an object.
        if (effect) *effect = nullptr;
        if (!Place(place)) return E_INVALIDARG;
        const UINT number = EffectTypeNumber(type);
        // The number 0 has two sources. GUID_NULL asks for an unload and goes on with 0, as
        // UnloadEffect does; any other type without a number is a mistake of the caller and leaves
        // the host unchanged.
        if (number == 0 && type != GUID_NULL) return E_INVALIDARG;
        const HRESULT hr = Studio().LoadEffect(object_, number);
        // Three cases end here: a failed load, an unload, which has no effect to hand out, and a
        // caller that wants no object. In the last two the answer is the success of the load
        // itself.
        if (FAILED(hr) || number == 0 || !effect) return hr;
        UINT loads = 0;
        // Another load may have come between: the object is for what the host holds now.
        const UINT now = Studio().Effect(object_, &loads);
        if (now == 0) return E_FAIL;
        return HandOut<IKVEffect>(new EffectObject(runtime_, adapter_, object_, now, loads), effect);
    }
    HRESULT UnloadEffect(UINT place) override
    {
        DCS_ENTER(15, Arg(DWORD(place)));
        if (!Place(place)) return E_INVALIDARG;
        return Studio().LoadEffect(object_, 0);
    }
    HRESULT ReadProperty(GUID property, UINT size, void* buffer) override
    {
        DCS_ENTER(16, GuidToString(property) + " " + Arg(DWORD(size)));
        if (!buffer) return E_POINTER;
        // The three conditions share one answer: a different property, an object that is not the
        // MIDI source, or a buffer too small for the record. A larger buffer is accepted.
        if (property != KIVA_PROPERTY_MIDI_INFO || entry_.Kind != StudioKind::Midi || size < sizeof(KVMidiInfo))
            return E_INVALIDARG;
        KVMidiInfo info{};
        info.Valid = 1;
        for (UINT channel = 0; channel < std::size(info.Names); ++channel) {
            std::string given;
            // The test profile's name wins over the channel's own, channel by channel. Either text
            // is cut to the field's length. Since the loop runs to the size of Names, the record's
            // layout decides how many channels are filled in.
            const bool replaced = runtime_->MidiInstrumentName(channel, &given);
            CopyText(info.Names[channel], sizeof info.Names[channel], replaced ? given.c_str() : MidiInstrument(channel));
        }
        std::memcpy(buffer, &info, sizeof info);
        return S_OK;
    }

private:
    // Static because it runs while the base class is still being constructed, before object_ and
    // entry_ are set. MONITOR listens for the speaker configuration because its sub-objects are
    // made from it; the hosts listen for changes of rate, feature and effect parameter.
    static std::vector<UINT> EventsOf(UINT object)
    {
        if (StudioObjects()[object].Kind == StudioKind::Monitor) return {KIVASPI_EVENT_ACTIVITY_SPKCFG};
        return {KIVASPI_EVENT_SAMPLE_RATE, KIVASPI_EVENT_FEATURE_CHANGE, KIVASPI_EVENT_EFFECT_PARAMETER};
    }
    bool IsHost() const { return entry_.Kind != StudioKind::Monitor; }
    // A host has a single effect place, number 0; MONITOR has none and refuses any number. This
    // agrees with GetEffectPlaces, and the methods that take a place call it before they touch the
    // state.
    bool Place(UINT place) const { return IsHost() && place == 0; }
    // The speakers of the current configuration, as output channel indexes.
    std::vector<DWORD> Speakers()
    {
        std::vector<DWORD> channels;
        const DWORD mask = SpeakerMask();
        // Bits 0 to 17 are tried in rising order, so the list is sorted. A mask of binary 110011
        // gives 0, 1, 4, 5, and sub-object 2 of MONITOR is then channel 4. Higher bits are
        // ignored.
        for (DWORD channel = 0; channel < 18; ++channel)
            if (mask & (1u << channel)) channels.push_back(channel);
        return channels;
    }

    const UINT object_;
    const StudioObject& entry_;
};

// ---- the rate list ----

class RateItem final : public StudioObjectBase<IKVItem> {
public:
    RateItem(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : StudioObjectBase(std::move(r), std::move(a), {KIVASPI_EVENT_SAMPLE_RATE}, 0)
    {}
    HRESULT GetState(DWORD* state) override
    {
        DCS_ENTER(3);
        if (!state) return E_POINTER;
        *state = 0;
        return S_OK;
    }
    HRESULT ValueAt(UINT index, DWORD* value) override
    {
        DCS_ENTER(4, Arg(DWORD(index)));
        if (!value) return E_POINTER;
        if (index >= std::size(kRateHertz)) return KIVA_E_NO_MORE_ITEMS;
        *value = kRateHertz[index];
        return S_OK;
    }
    HRESULT GetCurrent(DWORD* value) override
    {
        DCS_ENTER(5);
        if (!value) return E_POINTER;
        DWORD code = 0;
        const HRESULT hr = Card().GetDword(kRate, &code);
        if (FAILED(hr)) return hr;
        *value = kRateHertz[code - 1];
        return S_OK;
    }
    HRESULT SetCurrent(DWORD value) override
    {
        DCS_ENTER(6, Arg(value));
        const auto at = std::find(std::begin(kRateHertz), std::end(kRateHertz), value);
        if (at == std::end(kRateHertz)) return E_INVALIDARG;
        // The reverse of GetCurrent: a rate found as the third entry has offset 2 and is stored as
        // code 3. The rate must match an entry exactly; a frequency between two entries is refused
        // above and nothing is stored.
        return Card().SetDword(kRate, static_cast<DWORD>(at - std::begin(kRateHertz)) + 1);
    }
};

class ItemList final : public StudioObjectBase<IKVItemList> {
public:
    ItemList(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : StudioObjectBase(std::move(r), std::move(a), {KIVASPI_EVENT_SAMPLE_RATE}, 0)
    {}
    HRESULT GetItem(UINT index, IUnknown** item) override
    {
        DCS_ENTER(3, Arg(DWORD(index)));
        if (!item) return E_POINTER;
        *item = nullptr;
        // The list has one item, the sample rate, so a walk gets index 0 and then the end.
        if (index > 0) return KIVA_E_NO_MORE_ITEMS;
        return HandOut<IKVItem>(new RateItem(runtime_, adapter_), item);
    }
    HRESULT UnusedSlot4() override { return E_NOTIMPL; }
    HRESULT Activate(UINT index) override
    {
        DCS_ENTER(5, Arg(DWORD(index)));
        // Item 0 can be chosen without any effect on the card; the call merely confirms that the
        // index exists.
        return index == 0 ? S_OK : E_INVALIDARG;
    }
};

class EffectTypeList final : public StudioObjectBase<IKVEffectTypes> {
public:
    EffectTypeList(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : StudioObjectBase(std::move(r), std::move(a), {}, 0)
    {}
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT TypeAt(UINT index, EffectTypeInfo* info) override
    {
        DCS_ENTER(4, Arg(DWORD(index)));
        if (!info) return E_POINTER;
        // A copy taken once per call, so the size test and the read see the same list even if the
        // test profile is changed meanwhile. A list that is not empty replaces the card's types
        // entirely and is not mixed with them.
        const std::vector<EffectTypeInfo> records = runtime_->EffectTypeRecords();
        if (!records.empty()) {
            if (index >= records.size()) return KIVA_E_NO_MORE_ITEMS;
            *info = records[index];
            return S_OK;
        }
        if (index >= EffectTypes().size()) return KIVA_E_NO_MORE_ITEMS;
        // The index here starts at 0, while the Studio's effect numbers start at 1: the entry at
        // index 2 is the type that loads as number 3.
        FillTypeInfo(info, EffectTypes()[index]);
        return S_OK;
    }
};

// ---- the list ----

class FeatureList final : public StudioObjectBase<IKVFeatureList> {
public:
    // The widest audience of the classes here: seven event codes and tag 0, so one registration on
    // the list hears of changes in any of its objects.
    FeatureList(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : StudioObjectBase(std::move(r), std::move(a),
                           {KIVASPI_EVENT_ACTIVITY_MODE, KIVASPI_EVENT_DEVICE_REMOVED, KIVASPI_EVENT_ACTIVITY_SPKCFG,
                            KIVASPI_EVENT_SAMPLE_RATE, KIVASPI_EVENT_FEATURE_CHANGE, KIVASPI_EVENT_EFFECT_PARAMETER,
                            KIVASPI_EVENT_BUSY},
                           0)
    {}
    HRESULT GetFeatureAt(UINT index, IUnknown** feature) override
    {
        DCS_ENTER(3, Arg(DWORD(index)));
        // Slots 3 and 4 give the same answer through ObjectAt; they differ in the slot number
        // passed to DCS_ENTER.
        return ObjectAt(index, feature);
    }
    HRESULT FeatureAt(UINT index, IUnknown** feature) override
    {
        DCS_ENTER(4, Arg(DWORD(index)));
        return ObjectAt(index, feature);
    }
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }
    HRESULT GetItemList(IUnknown** list) override
    {
        DCS_ENTER(7);
        if (!list) return E_POINTER;
        return HandOut<IKVItemList>(new ItemList(runtime_, adapter_), list);
    }
    HRESULT UnusedSlot8() override { return E_NOTIMPL; }
    HRESULT GetEffectTypes(IUnknown** enumerator) override
    {
        DCS_ENTER(9);
        if (!enumerator) return E_POINTER;
        return HandOut<IKVEffectTypes>(new EffectTypeList(runtime_, adapter_), enumerator);
    }

protected:
    // The mode events of the card reach the list from the card's next adapter too (a removed card come back).
    Audience Hears() override
    {
        Audience audience = StudioObjectBase::Hears();
        // The first Card() is the adapter and the second its description. The card is named by its
        // instance id and not by the adapter, because a returning card gets a new Adapter object
        // while the id stays the same.
        audience.ModeCard = Card().Card().InstanceId;
        return audience;
    }

private:
    HRESULT ObjectAt(UINT index, IUnknown** feature)
    {
        if (!feature) return E_POINTER;
        *feature = nullptr;
        // The test order holds indexes into StudioObjects(). With an order of 5, 0 the client
        // finds object 5 at index 0, object 0 at index 1, and then the end. An empty order means
        // the full list in its own order.
        const std::vector<UINT> order = runtime_->FeatureOrder();
        if (!order.empty()) {
            if (index >= order.size()) return KIVA_E_NO_MORE_ITEMS;
            return HandOut<IKVFeatureObject>(new StudioFeature(runtime_, adapter_, order[index]), feature);
        }
        if (index >= StudioObjects().size()) return KIVA_E_NO_MORE_ITEMS;
        return HandOut<IKVFeatureObject>(new StudioFeature(runtime_, adapter_, index), feature);
    }
};

} // namespace

IUnknown* CreateFeatureList(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter)
{
    // The cast fixes which interface the returned pointer stands for. The caller receives the new
    // object's reference and must release it; until then the list keeps the runtime and the
    // adapter alive through its shared_ptrs.
    return static_cast<IKVFeatureList*>(new FeatureList(std::move(runtime), std::move(adapter)));
}

} // namespace dcs
