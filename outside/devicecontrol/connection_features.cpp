// The card's connections: its jacks (with the multi-function line/digital input), the S/PDIF output and
// inputs, and the winmm mixer's line levels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "outside/devicecontrol/feature_object.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/win32/registry_api.h"
#include "platform/ks/ks_guids.h"
#include "platform/win32/text.h"
#include "platform/winmm/mmsystem.h"

namespace dcs {

// Jacks and the S/PDIF output and inputs are handed out; theirs are the server's own.
inline constexpr IID kJackIid{0x5C1A0D10, 0x0D0D, 0x4E5E, {0x80, 0x01, 0x44, 0x43, 0x53, 0x00, 0x00, 0x03}};
// These differ from kJackIid only in the last byte, which keeps the three interfaces apart in
// QueryInterface.
inline constexpr IID kSpdifOutputIid{0x5C1A0D10, 0x0D0D, 0x4E5E, {0x80, 0x01, 0x44, 0x43, 0x53, 0x00, 0x00, 0x04}};
inline constexpr IID kSpdifInputIid{0x5C1A0D10, 0x0D0D, 0x4E5E, {0x80, 0x01, 0x44, 0x43, 0x53, 0x00, 0x00, 0x05}};
} // namespace dcs

SPX_COM_IID(IKVJackEnum, IID_KIVAJackEnum);
SPX_COM_IID(IKVJack, dcs::kJackIid);
SPX_COM_IID(IKVJackInfo, IID_KIVAJackInfo);
SPX_COM_IID(IKVJackFunction, IID_KIVAJackFunction);
SPX_COM_IID(IKVJackRecord, IID_KIVAJackRecord);
SPX_COM_IID(IKVSpdif, IID_KIVASpdif);
SPX_COM_IID(IKVSpdifOutput, dcs::kSpdifOutputIid);
SPX_COM_IID(IKVSpdifInput, dcs::kSpdifInputIid);
SPX_COM_IID(IKVMixerAccess, IID_IKVMixerAccess);

namespace dcs {

namespace {

// ---- jacks ----

// How a jack knows it is plugged.
enum class Sense {
    Endpoint,  // while its endpoint is active
    Plug,      // by its own plug state (the card's test hook), its endpoint aside
};

// Flow and Type together name the owning endpoint: JackObject::Endpoint() looks them up among the
// card's endpoints, and JacksOn() goes the other way, from an endpoint to its jacks.
struct JackRow {
    UINT Flow;    // of the owning endpoint
    GUID Type;    // its node type
    DWORD Flags;  // KIVA_JACK_SENSING for a speaker jack, KIVA_JACK_HEADPHONE
    DWORD Mask;   // channel mask; 0: none that counts
    Sense How;
};

// Front, Rear, Center/LFE, Side, Headphone, Mic, Digital Out, Line In / Digital In (kMultiFunctionJack).
const JackRow kJacks[] = {
    {0, KSNODETYPE_SPEAKER, KIVA_JACK_SENSING, 0x3, Sense::Endpoint},
    {0, KSNODETYPE_SPEAKER, KIVA_JACK_SENSING, 0x30, Sense::Plug},
    {0, KSNODETYPE_SPEAKER, KIVA_JACK_SENSING, 0xC, Sense::Plug},
    {0, KSNODETYPE_SPEAKER, KIVA_JACK_SENSING, 0x600, Sense::Plug},
    {0, KSNODETYPE_HEADPHONES, KIVA_JACK_HEADPHONE, 0x3, Sense::Endpoint},
    {1, KSNODETYPE_MICROPHONE, 0, 0, Sense::Endpoint},
    {0, KSNODETYPE_SPDIF_INTERFACE, 0, 0, Sense::Endpoint},
    {1, KSNODETYPE_LINE_CONNECTOR, 0, 0, Sense::Endpoint},
};
// The row number is the jack's index for clients, and the multi-function jack has to stay last:
// JackList hides it by shortening the count by one.
static_assert(std::size(kJacks) == kMultiFunctionJack + 1);

const std::vector<UINT> kJackEvents{KIVASPI_EVENT_JACK};

// What the plain jacks and the multi-function jack share; Extra adds the latter's further
// interfaces. Everything here is driven by the row of kJacks that index_ selects, so an index must
// be within that table.
template <class... Extra> class JackObject : public FeatureObject<IKVJack, IKVJackInfo, Extra...> {
    using Base = FeatureObject<IKVJack, IKVJackInfo, Extra...>;

public:
    JackObject(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a, UINT index)
        : Base(std::move(r), std::move(a), kJackEvents), index_(index)
    {}
    HRESULT Describe(DWORD* unused, JackDescription** description) override
    {
        // The number is the method's place in its interface, counted after the three methods of
        // IUnknown, which is why the first one is 3. GetDwordAt and SetDwordAt take the same
        // number.
        DCS_ENTER(3, "jack " + Arg(DWORD(index_)));
        if (!description) return E_POINTER;
        if (unused) *unused = 0;
        auto* record = static_cast<JackDescription*>(CoTaskMemAlloc(sizeof(JackDescription)));
        if (!record) return E_OUTOFMEMORY;
        // Clears the fields not set below as well, so the caller never sees leftover heap
        // contents. The record comes from CoTaskMemAlloc and is the caller's to free with
        // CoTaskMemFree.
        std::memset(record, 0, sizeof *record);
        const JackRow& row = kJacks[index_];
        record->Size = sizeof *record;
        record->Flags = row.Flags;
        // A zero mask tells the client to ignore ChannelMask, as for the microphone and digital
        // output rows.
        record->MaskValid = row.Mask ? 1 : 0;
        record->ChannelMask = row.Mask;
        *description = record;
        return S_OK;
    }
    HRESULT EndpointId(DWORD* unused, LPWSTR* id) override
    {
        DCS_ENTER(4, "jack " + Arg(DWORD(index_)));
        if (!id) return E_POINTER;
        *id = nullptr;
        if (unused) *unused = 0;
        const std::optional<size_t> endpoint = Endpoint();
        // The card may have no endpoint of this flow and node type; then id stays null, as set
        // above.
        if (!endpoint) return E_FAIL;
        const std::u16string& text = this->Card().Card().Endpoints[*endpoint].Id;
        *id = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
        // The block has room for the terminator, so an id of 10 characters takes 22 bytes. The
        // caller frees it with CoTaskMemFree.
        if (!*id) return E_OUTOFMEMORY;
        std::memcpy(*id, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
        return S_OK;
    }
    HRESULT GetSensedState(DWORD* plugged) override
    {
        DCS_ENTER(3, "sensed " + Arg(DWORD(index_)));
        if (!plugged) return E_POINTER;
        *plugged = Plugged() ? 1 : 0;
        return S_OK;
    }

protected:
    // The position in the card's own endpoint list, which is also the index EndpointState() is
    // given. If several endpoints share flow and type, the first one counts.
    std::optional<size_t> Endpoint()
    {
        const JackRow& row = kJacks[index_];
        const std::vector<CardEndpoint>& endpoints = this->Card().Card().Endpoints;
        for (size_t i = 0; i < endpoints.size(); ++i)
            if (endpoints[i].Flow == row.Flow && endpoints[i].Type == row.Type) return i;
        return std::nullopt;
    }
    // The four speaker jacks have one endpoint between them, whose state cannot tell them apart.
    // So only the front jack follows it, and the rear, centre and side jacks have plug states of
    // their own. A jack whose endpoint the card lacks reads as unplugged.
    bool Plugged()
    {
        if (kJacks[index_].How == Sense::Plug) return this->Card().JackPlugged(index_);
        const std::optional<size_t> endpoint = Endpoint();
        return endpoint && this->Card().EndpointState(*endpoint) == kEndpointActive;
    }
    const UINT index_;
};

class Jack final : public JackObject<> {
public:
    using JackObject::JackObject;
};

// The line input that can be switched to a digital input (function 0 line, 1 digital), on some cards to a
// digital output too (2).
class MultiFunctionJack final : public JackObject<IKVJackFunction, IKVJackRecord> {
public:
    MultiFunctionJack(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : JackObject(std::move(r), std::move(a), kMultiFunctionJack)
    {}
    HRESULT DescribeFunction(UINT function, DWORD* flags, DWORD* kind) override
    {
        DCS_ENTER(3, "function " + Arg(DWORD(function)));
        if (!flags || !kind) return E_POINTER;
        static constexpr DWORD kFunctions[] = {KIVA_JACK_FUNCTION_LINE, KIVA_JACK_FUNCTION_DIGITAL,
                                               KIVA_JACK_FUNCTION_DIGITAL_OUT};
        static constexpr DWORD kKinds[] = {KIVA_JACK_KIND_LINE, KIVA_JACK_KIND_DIGITAL, 0};
        // The card's count limits the functions and the table's size caps that count, so the
        // arrays are not read past their end. With JackFunctions 2, functions 0 and 1 are
        // described and 2 is refused.
        if (function >= std::min<UINT>(Card().Card().JackFunctions, std::size(kFunctions))) return E_INVALIDARG;
        *flags = kFunctions[function];
        *kind = kKinds[function];
        return S_OK;
    }
    HRESULT GetSelected(DWORD* function) override { return GetDwordAt(4, kJackFunction, function); }
    HRESULT Select(UINT function) override
    {
        // Refuses a function this card's jack lacks before anything is stored; GetSelected reads
        // the same kJackFunction value back.
        if (function >= Card().Card().JackFunctions) return E_INVALIDARG;
        return SetDwordAt(5, kJackFunction, function);
    }
};

// Hands out jacks by index until KIVA_E_NO_MORE_ITEMS, so a client can enumerate without asking
// for a count. Each call makes a new object.
class JackList final : public FeatureObject<IKVJackEnum> {
public:
    JackList(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : FeatureObject(std::move(r), std::move(a), kJackEvents)
    {}
    HRESULT GetJack(UINT index, IUnknown** jack) override
    {
        DCS_ENTER(3, Arg(DWORD(index)));
        if (!jack) return E_POINTER;
        *jack = nullptr;
        // Without a multi-function jack the count is kMultiFunctionJack itself, 7, so indices 0 to
        // 6 remain and the last row is never handed out.
        const UINT count = Card().Card().JackFunctions ? UINT(std::size(kJacks)) : kMultiFunctionJack;
        if (index >= count) return KIVA_E_NO_MORE_ITEMS;
        // Only this jack has the function and record interfaces, so it needs its own class. The
        // casts to IKVJack choose which base supplies the IUnknown, since a jack object has
        // several interfaces.
        if (index == kMultiFunctionJack)
            *jack = static_cast<IKVJack*>(new MultiFunctionJack(runtime_, adapter_));
        else
            *jack = static_cast<IKVJack*>(new Jack(runtime_, adapter_, index));
        return S_OK;
    }
};

// ---- S/PDIF ----

class SpdifOutput final : public FeatureObject<IKVSpdifOutput> {
public:
    SpdifOutput(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : FeatureObject(std::move(r), std::move(a), {KIVASPI_EVENT_SPDIF_OUT})
    {}
    HRESULT RateAt(UINT index, DWORD* code) override
    {
        DCS_ENTER(3, Arg(DWORD(index)));
        if (!code) return E_POINTER;
        const ValueSpec& rate = Spec(kSpdifOutRate);
        // The codes are the consecutive values of the setting's range: with Min 2 and Max 5,
        // indices 0 to 3 would give codes 2 to 5 and index 4 would end the list.
        if (index > rate.Max - rate.Min) return KIVA_E_NO_MORE_ITEMS;
        *code = static_cast<DWORD>(rate.Min) + index;
        return S_OK;
    }
    HRESULT GetRate(DWORD* code) override { return GetDwordAt(4, kSpdifOutRate, code); }
    HRESULT SetRate(DWORD code) override { return SetDwordAt(5, kSpdifOutRate, code); }
};

// What a simulated input receives comes from the test hooks: no signal reads as 0xFFFFFFFF and no valid bits.
class SpdifInput final : public FeatureObject<IKVSpdifInput> {
public:
    // The index must be 0 or 1, as Spdif::GetInput makes sure: the mode methods take any non-zero
    // index as the second input.
    SpdifInput(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a, UINT index)
        : FeatureObject(std::move(r), std::move(a), {KIVASPI_EVENT_SPDIF_IN}), index_(index)
    {}
    HRESULT Status(DWORD* bytes0To3, DWORD* bytes4To7) override
    {
        DCS_ENTER(3, Arg(DWORD(index_)));
        if (!bytes0To3 || !bytes4To7) return E_POINTER;
        // One copy of the signal supplies both words, so they belong to the same moment even if
        // the signal changes during the call.
        const SpdifSignal signal = Card().Studio().Spdif(index_);
        *bytes0To3 = signal.Present ? signal.Status0 : 0xFFFFFFFF;
        *bytes4To7 = signal.Present ? signal.Status4 : 0;
        return S_OK;
    }
    HRESULT Rate(DWORD* hertz) override
    {
        DCS_ENTER(4, Arg(DWORD(index_)));
        if (!hertz) return E_POINTER;
        const SpdifSignal signal = Card().Studio().Spdif(index_);
        *hertz = signal.Present ? signal.Rate : 0;
        return S_OK;
    }
    // Holds the interface's place 5, so that the mode methods keep places 6 to 9.
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    HRESULT GetModeA(DWORD* v) override { return GetDwordAt(6, index_ ? kSpdifIn1ModeA : kSpdifIn0ModeA, v); }
    HRESULT SetModeA(DWORD v) override { return SetDwordAt(7, index_ ? kSpdifIn1ModeA : kSpdifIn0ModeA, v); }
    HRESULT GetModeB(DWORD* v) override { return GetDwordAt(8, index_ ? kSpdifIn1ModeB : kSpdifIn0ModeB, v); }
    HRESULT SetModeB(DWORD v) override { return SetDwordAt(9, index_ ? kSpdifIn1ModeB : kSpdifIn0ModeB, v); }
    HRESULT Name(char name[128]) override
    {
        DCS_ENTER(10, Arg(DWORD(index_)));
        if (!name) return E_POINTER;
        std::string given;
        // A name from the runtime goes before the built-in one. Both are cut to 127 characters and
        // a terminator by snprintf.
        if (runtime_->SpdifInputName(index_, &given)) {
            std::snprintf(name, 128, "%s", given.c_str());
            return S_OK;
        }
        // Clients count inputs from 0 but the name counts from 1, so input 0 is "Digital In 1".
        std::snprintf(name, 128, "Digital In %u", index_ + 1);
        return S_OK;
    }
    // Which status bits are valid: all of them while a signal arrives, none without.
    HRESULT Masks(DWORD* first, DWORD* second) override
    {
        DCS_ENTER(11, Arg(DWORD(index_)));
        if (!first || !second) return E_POINTER;
        const bool present = Card().Studio().Spdif(index_).Present;
        *first = present ? 0xFFFFFFFF : 0;
        *second = present ? 0xFFFFFFFF : 0;
        return S_OK;
    }

private:
    const UINT index_;
};

// The way to the one output and the two inputs, which have no public IID of their own. It is set
// up with both S/PDIF events, where the objects it hands out name only their own.
class Spdif final : public FeatureObject<IKVSpdif> {
public:
    Spdif(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : FeatureObject(std::move(r), std::move(a), {KIVASPI_EVENT_SPDIF_OUT, KIVASPI_EVENT_SPDIF_IN})
    {}
    HRESULT GetOutput(UINT index, IUnknown** output) override
    {
        DCS_ENTER(3, Arg(DWORD(index)));
        if (!output) return E_POINTER;
        *output = nullptr;
        // The card has a single output, so an enumeration ends at index 1.
        if (index > 0) return KIVA_E_NO_MORE_ITEMS;
        *output = static_cast<IKVSpdifOutput*>(new SpdifOutput(runtime_, adapter_));
        return S_OK;
    }
    HRESULT GetInput(UINT index, IUnknown** input) override
    {
        DCS_ENTER(4, Arg(DWORD(index)));
        if (!input) return E_POINTER;
        *input = nullptr;
        if (index > 1) return KIVA_E_NO_MORE_ITEMS;
        *input = static_cast<IKVSpdifInput*>(new SpdifInput(runtime_, adapter_, index));
        return S_OK;
    }
};

// ---- mixer access ----

// A line's level from the winmm mixer named as the card: 20 log10(v / 65535) dB of its volume, -100 for 0.
class MixerAccess final : public FeatureObject<IKVMixerAccess> {
public:
    MixerAccess(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a) : FeatureObject(std::move(r), std::move(a), {})
    {}
    // Looks for the line in three steps: by its mixer name, by the part name in the registry, and
    // for direction 1 by a capture endpoint's friendly name. E_FAIL means the card's mixer is not
    // there or its value could not be read; E_INVALIDARG means a bad direction, an unknown line or
    // a line without a volume.
    HRESULT GetLineLevel(DWORD direction, const char* line, float* db) override
    {
        // Has to come before DCS_ENTER, which builds a string from line and cannot do so from a
        // null pointer.
        if (!line || !db) return E_POINTER;
        DCS_ENTER(3, Arg(direction) + " " + line);
        if (direction > 1) return E_INVALIDARG;
        const std::optional<UINT> mixer = CardMixer();
        if (!mixer) return E_FAIL;
        // The mixer functions take a device id in place of a handle, provided MIXER_OBJECTF_MIXER
        // goes with it, as in every call here. So no mixer is opened and none has to be closed.
        const auto object = reinterpret_cast<HMIXEROBJ>(static_cast<UINT_PTR>(*mixer));
        MIXERLINEW found{};
        if (!FindLine(object, direction, line, &found)) {
            // A line may be named by the part name the mixer's key gives it ("Tapin" for "SPDIF In"), and a
            // recording endpoint by its friendly name.
            const std::optional<std::string> named = LineOfPart(line);
            if (!named || !FindLine(object, direction, named->c_str(), &found)) {
                // The endpoint gives its level in decibels already, so it is returned without the
                // conversion used for mixer volumes.
                const std::optional<float> level = direction == 1 ? CaptureEndpointLevel(line) : std::nullopt;
                if (!level) return E_INVALIDARG;
                *db = *level;
                return S_OK;
            }
        }
        MIXERCONTROLW control{};
        MIXERLINECONTROLSW controls{};
        controls.cbStruct = sizeof controls;
        controls.dwLineID = found.dwLineID;
        controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
        // Asks for one control of the volume type, so the answer fits the single MIXERCONTROLW
        // that pamxctrl points to; cbmxctrl tells winmm its size.
        controls.cControls = 1;
        controls.cbmxctrl = sizeof control;
        controls.pamxctrl = &control;
        // A line without a volume (the recording destination) has no level.
        if (mixerGetLineControlsW(object, &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE | MIXER_OBJECTF_MIXER) !=
            MMSYSERR_NOERROR)
            return E_INVALIDARG;
        MIXERCONTROLDETAILS_UNSIGNED value{};
        MIXERCONTROLDETAILS details{};
        details.cbStruct = sizeof details;
        details.dwControlID = control.dwControlID;
        // One channel is asked for, so paDetails needs room for a single value, whose size goes in
        // cbDetails.
        details.cChannels = 1;
        details.cbDetails = sizeof value;
        details.paDetails = &value;
        if (mixerGetControlDetailsW(object, &details, MIXER_GETCONTROLDETAILSF_VALUE | MIXER_OBJECTF_MIXER) !=
            MMSYSERR_NOERROR)
            return E_FAIL;
        *db = value.dwValue == 0 ? -100.0f : static_cast<float>(20.0 * std::log10(value.dwValue / 65535.0));
        return S_OK;
    }

private:
    // The line whose value in the card's mixer key holds that part name.
    std::optional<std::string> LineOfPart(const char* part)
    {
        // An empty name is turned away, as it would otherwise match a value with empty data.
        const std::u16string wanted = FromAnsi(part);
        if (wanted.empty()) return std::nullopt;
        HKEY key = nullptr;
        const std::u16string path = Utf8ToUtf16Lossy(MixerKeyPath(Card().Card().DeviceId));
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
        std::optional<std::string> line;
        // Ends at the first match or when RegEnumValueW fails, as it does past the last value.
        // Either way the loop is left normally and the key is closed below.
        for (DWORD i = 0; !line; ++i) {
            WCHAR name[260], data[260];
            // The size passed is one character short of the buffer, which is cleared for every
            // value. Registry strings need not end in a null, and this way the comparison below
            // always finds one.
            DWORD nameChars = 260, type = 0, bytes = sizeof data - sizeof(WCHAR);
            std::memset(data, 0, sizeof data);
            if (RegEnumValueW(key, i, name, &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes) !=
                ERROR_SUCCESS)
                break;
            // The value's data is the part name and the value's name is the line, so the match is
            // on data and the name is returned. Case is ignored here, whereas NameIs compares
            // exactly.
            if (type == REG_SZ && lstrcmpiW(data, wanted.c_str()) == 0) line = ToAnsi(std::u16string(name, nameChars));
        }
        RegCloseKey(key);
        return line;
    }
    // A capture endpoint of the card by its friendly name: its volume in dB.
    std::optional<float> CaptureEndpointLevel(const char* name)
    {
        const std::u16string wanted = FromAnsi(name);
        cardaudio::CardAudio& audio = cardaudio::CardAudio::Get();
        const std::vector<cardaudio::EndpointInfo> endpoints = audio.Endpoints();
        const std::vector<CardEndpoint>& ours = Card().Card().Endpoints;
        for (size_t i = 0; i < endpoints.size(); ++i) {
            if (endpoints[i].Flow != eCapture || cardaudio::EndpointFriendlyName(endpoints[i]) != wanted) continue;
            // Core audio lists the endpoints of the whole machine; one that is not among this
            // card's is passed over, even if its name matches.
            if (std::none_of(ours.begin(), ours.end(), [&](const CardEndpoint& e) { return e.Id == endpoints[i].Id; }))
                continue;
            // The index is the position in core audio's full list, not in the card's own, which is
            // why the loop runs over the full list and filters inside.
            return audio.MasterDb(static_cast<int>(i));
        }
        return std::nullopt;
    }
    std::optional<UINT> CardMixer()
    {
        // Compares the product name with the card's whole name and takes the first mixer that
        // matches. A device that does not answer is skipped.
        for (UINT id = 0, count = mixerGetNumDevs(); id < count; ++id) {
            MIXERCAPSW caps{};
            if (mixerGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR && Card().Card().Name == caps.szPname)
                return id;
        }
        return std::nullopt;
    }
    // The destination itself or one of its sources, by its name in the ANSI code page.
    static bool FindLine(HMIXEROBJ object, DWORD direction, const char* name, MIXERLINEW* found)
    {
        MIXERLINEW destination{};
        destination.cbStruct = sizeof destination;
        // The caller's direction, 0 or 1, is used directly as the destination index.
        destination.dwDestination = direction;
        if (mixerGetLineInfoW(object, &destination, MIXER_GETLINEINFOF_DESTINATION | MIXER_OBJECTF_MIXER) !=
            MMSYSERR_NOERROR)
            return false;
        // The destination comes before its sources, so it wins if a source has the same name. The
        // comma expression copies the line and then returns true.
        if (NameIs(destination, name)) return *found = destination, true;
        for (DWORD source = 0; source < destination.cConnections; ++source) {
            MIXERLINEW line{};
            line.cbStruct = sizeof line;
            line.dwDestination = direction;
            line.dwSource = source;
            if (mixerGetLineInfoW(object, &line, MIXER_GETLINEINFOF_SOURCE | MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR)
                continue;
            if (NameIs(line, name)) return *found = line, true;
        }
        return false;
    }
    static bool NameIs(const MIXERLINEW& line, const char* name)
    {
        // Two bytes for each character, because a character can take two in a double-byte ANSI
        // code page.
        char text[MIXER_LONG_NAME_CHARS * 2] = {};
        WideCharToMultiByte(CP_ACP, 0, line.szName, -1, text, sizeof text, nullptr, nullptr);
        return std::strcmp(text, name) == 0;
    }
};

} // namespace

// Gives indices in the order of kJacks: flow 0 with KSNODETYPE_SPEAKER yields 0, 1, 2 and 3. The
// table alone decides, so the multi-function jack's index is returned even for a card whose
// JackFunctions is 0.
std::vector<UINT> JacksOn(UINT flow, const GUID& type)
{
    std::vector<UINT> jacks;
    for (UINT i = 0; i < std::size(kJacks); ++i)
        if (kJacks[i].Flow == flow && kJacks[i].Type == type) jacks.push_back(i);
    return jacks;
}

// The classes above are local to this file, so these three functions are the way to create them.
// Each returns the object as a plain IUnknown, from which the caller queries the interface it
// wants.
IUnknown* CreateJackList(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter)
{
    return static_cast<IKVJackEnum*>(new JackList(std::move(runtime), std::move(adapter)));
}
IUnknown* CreateSpdif(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter)
{
    return static_cast<IKVSpdif*>(new Spdif(std::move(runtime), std::move(adapter)));
}
IUnknown* CreateMixerAccess(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter)
{
    return static_cast<IKVMixerAccess*>(new MixerAccess(std::move(runtime), std::move(adapter)));
}

} // namespace dcs
