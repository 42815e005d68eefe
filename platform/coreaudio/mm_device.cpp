// The core-audio objects over the card's picture: enumerator, device collections, endpoint devices with
// their property stores, endpoint volume, and the device topology of endpoints and card.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <optional>

#include "platform/base/wide_string.h"
#include "platform/com/com_object.h"
#include "platform/coreaudio/core_audio_sim.h"

using namespace cardaudio;

// com::Object gets nothing but interface types as template arguments, so the IIDs of the four
// interfaces used with it below are bound to their types here. ComObject takes its IID as a
// constructor argument instead.
SPX_COM_IID(IPart, IID_IPart);
SPX_COM_IID(IConnector, IID_IConnector);
SPX_COM_IID(IMMDevice, IID_IMMDevice);
SPX_COM_IID(IMMEndpoint, IID_IMMEndpoint);

namespace {

// The reference count and QueryInterface of an object with one interface: it answers IUnknown, its IID
// and, where given, a second IID it also stands for.
template <class I>
class ComObject : public I {
public:
    // Atomic increment, so references may be taken on several threads at once.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        // The count is kept in a local because the member is gone once the object has deleted
        // itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        // The GUID_NULL test matters for objects without a second IID: otherwise a query for
        // GUID_NULL would match the unset also_ and succeed.
        if (riid == IID_IUnknown || riid == iid_ || (also_ != GUID_NULL && riid == also_)) {
            *object = static_cast<I*>(this);
            // The caller receives a reference of its own and has to release it.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

protected:
    // The IID is chosen per object and not per type, since one interface struct can stand for
    // several IIDs, as with volume, bass and treble.
    explicit ComObject(const IID& iid, const IID& also = GUID_NULL) : iid_(iid), also_(also) {}
    // Virtual so that the delete in Release runs the destructor of the derived class, for instance
    // to free the id vector of a PartsList.
    virtual ~ComObject() = default;

private:
    // A new object starts with the reference of its creator. Code that returns a fresh object
    // directly hands that reference over; code that goes through QueryInterface must release it
    // afterwards.
    std::atomic<ULONG> refs_{1};
    IID iid_, also_;
};

// Copies text into COM task memory, which the receiver frees with CoTaskMemFree. Returns null when
// the allocation fails.
LPWSTR TaskString(std::u16string_view text)
{
    // One unit more than the text for the terminator: the one-character id "0" takes two WCHARs.
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
    // A string view need not end in a null, so the terminator is written here and not copied.
    copy[text.size()] = 0;
    return copy;
}

// The common exit for returned strings: checks the out pointer before allocating, so nothing leaks
// on a null one, and leaves null in it when memory runs out.
HRESULT OutString(std::u16string_view text, LPWSTR* out)
{
    if (!out) return E_POINTER;
    *out = TaskString(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The id of the card's adapter topology, with what follows it; E_NOTFOUND while the card is unknown.
HRESULT OutAdapterId(std::u16string_view suffix, LPWSTR* out)
{
    // Checked here as well as in OutString, because the pointer is cleared before the card is
    // asked.
    if (!out) return E_POINTER;
    *out = nullptr;
    const std::u16string adapter = CardAudio::Get().AdapterTopologyId();
    if (adapter.empty()) return E_NOTFOUND;
    // An empty suffix gives the adapter's own id; for part 5 the suffix is "/5".
    return OutString(adapter + std::u16string(suffix), out);
}

// Finds the part's first control with this IID and returns its index in CardAudio. Pass null for
// control when it matters only whether one exists; without a match the output stays as it was.
bool PartHasControl(const PartInfo& part, REFIID iid, int* control)
{
    for (int index : part.Controls) {
        ControlState state;
        // An index that CardAudio cannot resolve is skipped, and the search goes on.
        if (CardAudio::Get().Control(index, &state) && state.Iid == iid) {
            if (control) *control = index;
            return true;
        }
    }
    return false;
}

// --- control interfaces of a part

class LevelControl final : public ComObject<IPerChannelDbLevel> {
public:
    // Answers both the IID of the concrete control, such as bass, and the general per-channel one,
    // so a client can reach the same object under either.
    LevelControl(int control, REFIID iid) : ComObject(iid, IID_IPerChannelDbLevel), control_(control) {}
    HRESULT GetChannelCount(UINT* channels) override
    {
        ControlState c;
        if (!channels) return E_POINTER;
        // Pointers are checked first, then the control is read; a control that can no longer be
        // read gives E_FAIL and leaves the output alone.
        if (!Read(&c)) return E_FAIL;
        *channels = c.Channels;
        return S_OK;
    }
    HRESULT GetLevelRange(UINT channel, float* minDb, float* maxDb, float* step) override
    {
        ControlState c;
        if (!minDb || !maxDb || !step) return E_POINTER;
        if (!Read(&c)) return E_FAIL;
        // The range is shared by the channels, but an index beyond the channel count is still
        // refused.
        if (channel >= c.Channels) return E_INVALIDARG;
        *minDb = c.MinDb;
        *maxDb = c.MaxDb;
        *step = c.StepDb;
        return S_OK;
    }
    HRESULT GetLevel(UINT channel, float* db) override
    {
        ControlState c;
        if (!db) return E_POINTER;
        if (!Read(&c)) return E_FAIL;
        // Guards the array access below, since the channel comes straight from the caller.
        if (channel >= c.Channels) return E_INVALIDARG;
        *db = c.Level[channel];
        return S_OK;
    }
    HRESULT SetLevel(UINT channel, float db, LPCGUID context) override
    {
        // Channel and level are passed on unchecked; the result of CardAudio is the answer.
        // OwnChange turns the caller's context into the origin of the change, the argument that
        // CoreAudioSim_SetVolumeElsewhere fills with a foreign process id.
        return CardAudio::Get().SetLevel(control_, channel, db, OwnChange(context));
    }
    HRESULT SetLevelUniform(float db, LPCGUID context) override
    {
        ControlState c;
        // The control is read just for its channel count, which decides how many levels to send.
        if (!Read(&c)) return E_FAIL;
        // Relies on Channels staying within kMaxControlChannels. Only the first Channels entries
        // are filled and passed on: -6 dB on a stereo control sends {-6, -6}.
        float levels[kMaxControlChannels];
        for (UINT i = 0; i < c.Channels; ++i) levels[i] = db;
        return CardAudio::Get().SetLevels(control_, levels, c.Channels, OwnChange(context));
    }
    HRESULT SetLevelAllChannels(float levels[], ULONG channels, LPCGUID context) override
    {
        if (!levels) return E_POINTER;
        // One call for the whole array, and not one per channel, so CardAudio gets the change as a
        // unit. The caller's channel count goes along for it to judge.
        return CardAudio::Get().SetLevels(control_, levels, channels, OwnChange(context));
    }

private:
    // State is fetched anew on each call and not cached, so two objects over the same control see
    // each other's changes.
    bool Read(ControlState* c) { return CardAudio::Get().Control(control_, c); }
    // Index of the control in CardAudio, the only link between this object and its state.
    int control_;
};

// Mute has one IID, so unlike the level and on/off controls it needs none passed in.
class MuteControl final : public ComObject<IAudioMute> {
public:
    explicit MuteControl(int control) : ComObject(IID_IAudioMute), control_(control) {}
    HRESULT SetMute(BOOL mute, LPCGUID context) override { return CardAudio::Get().SetOn(control_, mute, OwnChange(context)); }
    HRESULT GetMute(BOOL* mute) override
    {
        ControlState c;
        if (!mute) return E_POINTER;
        // Reads the same On field that OnOffControl uses; for this kind it means muted.
        if (!CardAudio::Get().Control(control_, &c)) return E_FAIL;
        *mute = c.On;
        return S_OK;
    }

private:
    int control_;
};

class OnOffControl final : public ComObject<IAudioAutoGainControl> {
public:
    // The IID tells automatic gain control from loudness; the behaviour is the same for both.
    OnOffControl(int control, REFIID iid) : ComObject(iid), control_(control) {}
    HRESULT GetEnabled(BOOL* enabled) override
    {
        ControlState c;
        if (!enabled) return E_POINTER;
        if (!CardAudio::Get().Control(control_, &c)) return E_FAIL;
        *enabled = c.On;
        return S_OK;
    }
    HRESULT SetEnabled(BOOL enable, LPCGUID context) override { return CardAudio::Get().SetOn(control_, enable, OwnChange(context)); }

private:
    int control_;
};

// Exchanges local part ids with the caller, so a selection read here can go straight to
// GetPartById of the card's topology.
class SelectorControl final : public ComObject<IAudioInputSelector> {
public:
    explicit SelectorControl(int control) : ComObject(IID_IAudioInputSelector), control_(control) {}
    HRESULT GetSelection(UINT* localId) override
    {
        ControlState c;
        if (!localId) return E_POINTER;
        if (!CardAudio::Get().Control(control_, &c)) return E_FAIL;
        *localId = c.Selection;
        return S_OK;
    }
    HRESULT SetSelection(UINT localId, LPCGUID context) override
    {
        // Whether the id names a selectable input is left to CardAudio, whose result is returned.
        return CardAudio::Get().SetSelection(control_, localId, OwnChange(context));
    }

private:
    int control_;
};

// Wraps a control in the object that fits its kind and returns it under the requested IID.
HRESULT ActivateControl(int control, REFIID iid, void** object)
{
    ControlState c;
    if (!CardAudio::Get().Control(control, &c)) return E_FAIL;
    IUnknown* made = nullptr;
    switch (c.Kind) {
    // The control's own IID is handed over, not the requested one, so the object keeps its
    // identity as volume, bass or treble.
    case ControlKind::Level: made = new LevelControl(control, c.Iid); break;
    case ControlKind::Mute: made = new MuteControl(control); break;
    case ControlKind::OnOff: made = new OnOffControl(control, c.Iid); break;
    case ControlKind::Selector: made = new SelectorControl(control); break;
    }
    // On success the query adds the caller's reference and the Release below drops the creator's,
    // leaving one. On failure that Release deletes the object.
    const HRESULT hr = made->QueryInterface(iid, object);
    made->Release();
    return hr;
}

// Maps a control IID to its display name. The selector is the fallback, so a new control type
// needs its own line above the last return or it will be called "Input Selector".
const char16_t* ControlName(REFIID iid)
{
    if (iid == IID_IAudioVolumeLevel) return u"Volume";
    if (iid == IID_IAudioMute) return u"Mute";
    if (iid == IID_IAudioBass) return u"Bass";
    if (iid == IID_IAudioTreble) return u"Treble";
    if (iid == IID_IAudioAutoGainControl) return u"AGC";
    if (iid == IID_IAudioLoudness) return u"Loudness";
    return u"Input Selector";
}

// A description of one control, made from its IID alone; it keeps no link to the control and
// offers no way to change it.
class ControlInterface final : public ComObject<IControlInterface> {
public:
    explicit ControlInterface(REFIID iid) : ComObject(IID_IControlInterface), iid_(iid) {}
    HRESULT GetName(LPWSTR* name) override { return OutString(ControlName(iid_), name); }
    HRESULT GetIID(GUID* iid) override
    {
        if (!iid) return E_POINTER;
        *iid = iid_;
        return S_OK;
    }

private:
    // The IID of the described control. The base class has a private member of the same name,
    // which holds IID_IControlInterface.
    IID iid_;
};

// --- topology: the card's parts, and the one connector of each endpoint

class Topology;
// Declared ahead because parts, lists and topologies create one another: a list makes parts, a
// part makes lists and its topology, and a topology makes parts.
IPart* MakeCardPart(UINT localId);
IPart* MakeEndpointConnector(int endpoint);

// Holds the ids of the parts as they were when the list was made and creates the part objects on
// demand.
class PartsList final : public ComObject<IPartsList> {
public:
    explicit PartsList(std::vector<UINT> ids) : ComObject(IID_IPartsList), ids_(std::move(ids)) {}
    HRESULT GetCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = static_cast<UINT>(ids_.size());
        return S_OK;
    }
    HRESULT GetPart(UINT index, IPart** part) override
    {
        if (!part) return E_POINTER;
        *part = nullptr;
        // The valid range is 0 to count - 1, so an empty list refuses index 0 too.
        if (index >= ids_.size()) return E_INVALIDARG;
        *part = MakeCardPart(ids_[index]);
        return S_OK;
    }

private:
    // Two GetPart calls with one index give two separate objects for the same part; compare parts
    // by local id, not by pointer.
    std::vector<UINT> ids_;
};

class Topology final : public ComObject<IDeviceTopology> {
public:
    // endpoint < 0: the card's own topology.
    explicit Topology(int endpoint) : ComObject(IID_IDeviceTopology), endpoint_(endpoint) {}
    // An endpoint's topology has exactly one connector; the card's are counted afresh from its
    // parts.
    HRESULT GetConnectorCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = static_cast<UINT>(endpoint_ >= 0 ? 1 : Ids(Connector).size());
        return S_OK;
    }
    HRESULT GetConnector(UINT index, IConnector** connector) override
    {
        if (!connector) return E_POINTER;
        *connector = nullptr;
        // Both branches leave a new part here with one reference, which is released after the
        // query.
        IPart* part = nullptr;
        if (endpoint_ >= 0) {
            // The single connector of an endpoint sits at index 0.
            if (index != 0) return E_INVALIDARG;
            part = MakeEndpointConnector(endpoint_);
        } else {
            const auto ids = Ids(Connector);
            // The list is built again on this call, so the index is checked against the present
            // parts and not against an earlier count.
            if (index >= ids.size()) return E_INVALIDARG;
            part = MakeCardPart(ids[index]);
        }
        // The factories return IPart while the caller wants IConnector, and the two are unrelated
        // interfaces of one object; hence a query and not a cast.
        const HRESULT hr = part->QueryInterface(IID_IConnector, reinterpret_cast<void**>(connector));
        part->Release();
        return hr;
    }
    HRESULT GetSubunitCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = static_cast<UINT>(endpoint_ >= 0 ? 0 : Ids(Subunit).size());
        return S_OK;
    }
    HRESULT GetSubunit(UINT index, IUnknown** subunit) override
    {
        if (!subunit) return E_POINTER;
        *subunit = nullptr;
        // Endpoints report no subunits, so there is no valid index.
        if (endpoint_ >= 0) return E_INVALIDARG;
        const auto ids = Ids(Subunit);
        // The index counts subunits only. With parts 1 (connector), 2 and 3 (subunits), index 0
        // yields part 2.
        if (index >= ids.size()) return E_INVALIDARG;
        *subunit = MakeCardPart(ids[index]);
        return S_OK;
    }
    HRESULT GetPartById(UINT id, IPart** part) override
    {
        if (!part) return E_POINTER;
        *part = nullptr;
        if (endpoint_ >= 0) {
            // 0 is the local id that EndpointConnector reports for itself.
            if (id != 0) return E_NOTFOUND;
            *part = MakeEndpointConnector(endpoint_);
            return S_OK;
        }
        PartInfo info;
        // MakeCardPart does not check its id, so existence is tested first; info itself is not
        // used further.
        if (!CardAudio::Get().Part(id, &info)) return E_NOTFOUND;
        *part = MakeCardPart(id);
        return S_OK;
    }
    HRESULT GetDeviceId(LPWSTR* id) override
    {
        EndpointInfo ep;
        // An endpoint's topology reports the id of the endpoint, the card's topology that of the
        // adapter.
        if (endpoint_ >= 0 && CardAudio::Get().Endpoint(endpoint_, &ep)) return OutString(ep.Id, id);
        return OutAdapterId(u"", id);
    }
    HRESULT GetSignalPath(IPart*, IPart*, BOOL, IPartsList** parts) override
    {
        // Not supported, but the output is still cleared so that the caller holds no stray
        // pointer.
        if (parts) *parts = nullptr;
        return E_NOTIMPL;
    }

private:
    // Collects the ids of one part type in the order PartIds gives them. That order defines the
    // indexes of GetConnector and GetSubunit, so both counts and lookups have to go through here.
    static std::vector<UINT> Ids(PartType type)
    {
        std::vector<UINT> ids;
        for (UINT id : CardAudio::Get().PartIds()) {
            PartInfo info;
            if (CardAudio::Get().Part(id, &info) && info.Type == type) ids.push_back(id);
        }
        return ids;
    }
    int endpoint_;
};

// One of the card's parts; a connector part also answers IConnector (a bridge pin an endpoint plugs into).
class CardPart final : public com::Object<IPart, IConnector> {
public:
    // Takes the id without looking it up; a part that does not exist shows itself when a method
    // reads it.
    explicit CardPart(UINT localId) : localId_(localId) {}
    // IConnector only where the card's part is a connector.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        PartInfo info;
        // Both interfaces are base classes of the object, so com::Object would grant IConnector to
        // a subunit as well; this test refuses it first. A null object pointer skips the test and
        // is left to the base class.
        if (riid == IID_IConnector && object && !(Read(&info) && info.Type == Connector)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return Object::QueryInterface(riid, object);
    }
    // IPart
    HRESULT GetName(LPWSTR* name) override
    {
        PartInfo info;
        if (!Read(&info)) return E_FAIL;
        return OutString(info.Name, name);
    }
    HRESULT GetLocalId(UINT* id) override
    {
        // Needs no lookup, so it answers even when the part can no longer be read.
        if (!id) return E_POINTER;
        *id = localId_;
        return S_OK;
    }
    HRESULT GetGlobalId(LPWSTR* globalId) override
    {
        // Forms the adapter's id, a slash and the decimal local id, which makes the part's id
        // distinct from those of its siblings.
        return OutAdapterId(u"/" + Utf8ToUtf16Lossy(std::to_string(localId_)), globalId);
    }
    HRESULT GetPartType(PartType* type) override
    {
        PartInfo info;
        if (!type) return E_POINTER;
        if (!Read(&info)) return E_FAIL;
        *type = info.Type;
        return S_OK;
    }
    HRESULT GetSubType(GUID* subType) override
    {
        PartInfo info;
        if (!subType) return E_POINTER;
        if (!Read(&info)) return E_FAIL;
        *subType = info.SubType;
        return S_OK;
    }
    HRESULT GetControlInterfaceCount(UINT* count) override
    {
        PartInfo info;
        if (!count) return E_POINTER;
        if (!Read(&info)) return E_FAIL;
        *count = static_cast<UINT>(info.Controls.size());
        return S_OK;
    }
    // The index follows the order of the part's Controls list. An index past the end and a control
    // that cannot be read both give E_INVALIDARG.
    HRESULT GetControlInterface(UINT index, IControlInterface** control) override
    {
        PartInfo info;
        ControlState state;
        if (!control) return E_POINTER;
        *control = nullptr;
        if (!Read(&info)) return E_FAIL;
        if (index >= info.Controls.size() || !CardAudio::Get().Control(info.Controls[index], &state)) return E_INVALIDARG;
        *control = new ControlInterface(state.Iid);
        return S_OK;
    }
    // Incoming means toward the source of the signal, outgoing toward its destination.
    HRESULT EnumPartsIncoming(IPartsList** parts) override { return Neighbours(true, parts); }
    HRESULT EnumPartsOutgoing(IPartsList** parts) override { return Neighbours(false, parts); }
    HRESULT GetTopologyObject(IDeviceTopology** topology) override
    {
        if (!topology) return E_POINTER;
        *topology = new Topology(-1);
        return S_OK;
    }
    // Two steps: find the part's control with this IID, then wrap it. The class context is
    // ignored.
    HRESULT Activate(DWORD, REFIID iid, void** object) override
    {
        PartInfo info;
        int control = -1;
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!Read(&info)) return E_FAIL;
        // The match is against the control's own IID, so a part whose controls carry other IIDs
        // answers E_NOINTERFACE.
        if (!PartHasControl(info, iid, &control)) return E_NOINTERFACE;
        return ActivateControl(control, iid, object);
    }
    HRESULT RegisterControlChangeCallback(REFGUID iid, IControlChangeNotify* notify) override
    {
        PartInfo info;
        if (!notify) return E_POINTER;
        // A callback is accepted just for a control the part really has; the IID then goes into
        // the registration along with the part's id.
        if (!Read(&info) || !PartHasControl(info, iid, nullptr)) return E_INVALIDARG;
        CardAudio::Get().RegisterPart(localId_, iid, notify);
        return S_OK;
    }
    HRESULT UnregisterControlChangeCallback(IControlChangeNotify* notify) override
    {
        if (!notify) return E_POINTER;
        // No IID here: the registration is looked up by part and callback.
        return CardAudio::Get().UnregisterPart(localId_, notify);
    }
    // IConnector: a bridge pin, connected to the endpoint plugged into it.
    HRESULT GetType(ConnectorType* type) override
    {
        // A connector with an endpoint plugged in counts as external, one without as fixed.
        if (!type) return E_POINTER;
        *type = Endpoint() >= 0 ? Physical_External : Software_Fixed;
        return S_OK;
    }
    HRESULT GetDataFlow(DataFlow* flow) override
    {
        PartInfo info;
        if (!flow) return E_POINTER;
        // The direction follows from the graph: a connector with nothing after it is where sound
        // leaves the card, hence Out; one that feeds further parts is In.
        if (!Read(&info)) return E_FAIL;
        *flow = info.Outgoing.empty() ? Out : In;
        return S_OK;
    }
    // The wiring is fixed through this interface, so connecting and disconnecting are not
    // supported.
    HRESULT ConnectTo(IConnector*) override { return E_NOTIMPL; }
    HRESULT Disconnect() override { return E_NOTIMPL; }
    HRESULT IsConnected(BOOL* connected) override
    {
        if (!connected) return E_POINTER;
        *connected = Endpoint() >= 0;
        return S_OK;
    }
    HRESULT ConnectedTo(IConnector** other) override
    {
        if (!other) return E_POINTER;
        *other = nullptr;
        const int endpoint = Endpoint();
        // A connector with no endpoint has no other side; the output is already null by then.
        if (endpoint < 0) return E_NOTFOUND;
        IPart* part = MakeEndpointConnector(endpoint);
        // Crosses from the card to the endpoint. EndpointConnector::ConnectedTo is the way back.
        const HRESULT hr = part->QueryInterface(IID_IConnector, reinterpret_cast<void**>(other));
        part->Release();
        return hr;
    }
    HRESULT GetConnectorIdConnectedTo(LPWSTR* id) override
    {
        if (Endpoint() < 0) return E_NOTFOUND;
        // The far side is an endpoint's connector, whose local id is 0.
        return OutString(u"0", id);
    }
    HRESULT GetDeviceIdConnectedTo(LPWSTR* id) override
    {
        EndpointInfo ep;
        // For an unconnected part Endpoint gives -1; the code counts on CardAudio refusing that
        // index, which then becomes E_NOTFOUND.
        if (!CardAudio::Get().Endpoint(Endpoint(), &ep)) return E_NOTFOUND;
        return OutString(ep.Id, id);
    }

private:
    // Looks the part up on each call, so the object reflects changes made to the card after it was
    // created.
    bool Read(PartInfo* info) { return CardAudio::Get().Part(localId_, info); }
    // The endpoint plugged into this part, or -1.
    int Endpoint()
    {
        // The link is stored on the endpoint's side, so finding it from the part means searching
        // the endpoints. The position in this list is the endpoint's index, and the first match
        // wins.
        const auto all = CardAudio::Get().Endpoints();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].Connector == localId_) return static_cast<int>(i);
        return -1;
    }
    HRESULT Neighbours(bool incoming, IPartsList** parts)
    {
        PartInfo info;
        if (!parts) return E_POINTER;
        *parts = nullptr;
        if (!Read(&info)) return E_FAIL;
        const auto& ids = incoming ? info.Incoming : info.Outgoing;
        // No neighbours is reported as E_NOTFOUND and not as an empty list, so a walk along the
        // path has to take this code as its end.
        if (ids.empty()) return E_NOTFOUND;
        *parts = new PartsList(ids);
        return S_OK;
    }
    // Together with the card's current data this is the object's whole state.
    UINT localId_;
};

// The endpoint device's own connector: it has no neighbours and leads to the card's bridge pin.
class EndpointConnector final : public com::Object<IPart, IConnector> {
public:
    // Holds the endpoint's index; name, id and direction are read from CardAudio when asked for.
    explicit EndpointConnector(int endpoint) : endpoint_(endpoint) {}
    HRESULT GetName(LPWSTR* name) override
    {
        EndpointInfo ep;
        if (!CardAudio::Get().Endpoint(endpoint_, &ep)) return E_FAIL;
        return OutString(ep.Name, name);
    }
    HRESULT GetLocalId(UINT* id) override
    {
        if (!id) return E_POINTER;
        *id = 0;
        return S_OK;
    }
    HRESULT GetGlobalId(LPWSTR* id) override
    {
        EndpointInfo ep;
        if (!CardAudio::Get().Endpoint(endpoint_, &ep)) return E_FAIL;
        // Built like a card part's global id, but from the endpoint's id: that id followed by
        // "/0".
        return OutString(ep.Id + u"/0", id);
    }
    HRESULT GetPartType(PartType* type) override
    {
        if (!type) return E_POINTER;
        *type = Connector;
        return S_OK;
    }
    HRESULT GetSubType(GUID* subType) override
    {
        EndpointInfo ep;
        if (!subType) return E_POINTER;
        // The subtype varies from endpoint to endpoint and comes from its NodeType.
        if (!CardAudio::Get().Endpoint(endpoint_, &ep)) return E_FAIL;
        *subType = ep.NodeType;
        return S_OK;
    }
    HRESULT GetControlInterfaceCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetControlInterface(UINT, IControlInterface** control) override
    {
        if (control) *control = nullptr;
        // With a control count of 0, no index can be valid.
        return E_INVALIDARG;
    }
    HRESULT EnumPartsIncoming(IPartsList** parts) override
    {
        if (parts) *parts = nullptr;
        // The same answer a card part gives at the end of its path. To get further, a caller
        // crosses over with ConnectedTo.
        return E_NOTFOUND;
    }
    HRESULT EnumPartsOutgoing(IPartsList** parts) override
    {
        if (parts) *parts = nullptr;
        return E_NOTFOUND;
    }
    HRESULT GetTopologyObject(IDeviceTopology** topology) override
    {
        if (!topology) return E_POINTER;
        *topology = new Topology(endpoint_);
        return S_OK;
    }
    HRESULT Activate(DWORD, REFIID, void** object) override
    {
        if (object) *object = nullptr;
        // Volume and mute of an endpoint are reached through the device or the card's parts, not
        // through this connector.
        return E_NOINTERFACE;
    }
    // Without controls there is nothing to be told about, so both calls refuse.
    HRESULT RegisterControlChangeCallback(REFGUID, IControlChangeNotify*) override { return E_INVALIDARG; }
    HRESULT UnregisterControlChangeCallback(IControlChangeNotify*) override { return E_INVALIDARG; }
    HRESULT GetType(ConnectorType* type) override
    {
        if (!type) return E_POINTER;
        *type = Software_Fixed;
        return S_OK;
    }
    HRESULT GetDataFlow(DataFlow* flow) override
    {
        EndpointInfo ep;
        if (!flow) return E_POINTER;
        // Seen from the endpoint, a render device takes sound in and a capture device gives it
        // out. This mirrors the card's pin: for speakers the pin is Out and this connector In.
        if (!CardAudio::Get().Endpoint(endpoint_, &ep)) return E_FAIL;
        *flow = ep.Flow == eRender ? In : Out;
        return S_OK;
    }
    HRESULT ConnectTo(IConnector*) override { return E_NOTIMPL; }
    HRESULT Disconnect() override { return E_NOTIMPL; }
    HRESULT IsConnected(BOOL* connected) override
    {
        if (!connected) return E_POINTER;
        *connected = TRUE;
        return S_OK;
    }
    HRESULT ConnectedTo(IConnector** other) override
    {
        EndpointInfo ep;
        if (!other) return E_POINTER;
        *other = nullptr;
        if (!CardAudio::Get().Endpoint(endpoint_, &ep)) return E_FAIL;
        // The id is not checked here; the query below is what fails if it does not name a
        // connector part.
        IPart* part = MakeCardPart(ep.Connector);
        const HRESULT hr = part->QueryInterface(IID_IConnector, reinterpret_cast<void**>(other));
        part->Release();
        return hr;
    }
    HRESULT GetConnectorIdConnectedTo(LPWSTR* id) override
    {
        EndpointInfo ep;
        if (!CardAudio::Get().Endpoint(endpoint_, &ep)) return E_FAIL;
        // The local id as decimal text, so part 12 becomes "12".
        return OutString(Utf8ToUtf16Lossy(std::to_string(ep.Connector)), id);
    }
    HRESULT GetDeviceIdConnectedTo(LPWSTR* id) override { return OutAdapterId(u"", id); }

private:
    int endpoint_;
};

// Both factories return an object with one reference, which the caller must release or pass on.
// The casts pick the IPart base explicitly, as the object has two interface bases.
IPart* MakeCardPart(UINT localId) { return static_cast<IPart*>(new CardPart(localId)); }
IPart* MakeEndpointConnector(int endpoint) { return static_cast<IPart*>(new EndpointConnector(endpoint)); }

// --- endpoint volume

class EndpointVolume final : public ComObject<IAudioEndpointVolume> {
public:
    // Works on two separate controls of the endpoint: the Volume index for levels and the Mute
    // index for the flag.
    explicit EndpointVolume(int endpoint) : ComObject(IID_IAudioEndpointVolume), endpoint_(endpoint) {}
    HRESULT RegisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) override
    {
        if (!notify) return E_POINTER;
        // Registered against the endpoint and not this object, so another volume object for the
        // same endpoint can remove it again.
        CardAudio::Get().RegisterVolume(endpoint_, notify);
        return S_OK;
    }
    HRESULT UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) override
    {
        if (!notify) return E_POINTER;
        return CardAudio::Get().UnregisterVolume(endpoint_, notify);
    }
    HRESULT GetChannelCount(UINT* count) override
    {
        ControlState c;
        if (!count) return E_POINTER;
        if (!Volume(&c)) return E_FAIL;
        *count = c.Channels;
        return S_OK;
    }
    HRESULT SetMasterVolumeLevel(float db, LPCGUID context) override
    {
        // Decibels go to CardAudio as given, without a range check at this point.
        return CardAudio::Get().SetMaster(endpoint_, db, OwnChange(context));
    }
    HRESULT SetMasterVolumeLevelScalar(float level, LPCGUID context) override
    {
        ControlState c;
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if (!(level >= 0.0f && level <= 1.0f)) return E_INVALIDARG;
        if (!Volume(&c)) return E_FAIL;
        // The scalar is converted with the range of this endpoint's control, since CardAudio keeps
        // levels in decibels.
        return CardAudio::Get().SetMaster(endpoint_, ScalarToDb(c, level), OwnChange(context));
    }
    HRESULT GetMasterVolumeLevel(float* db) override
    {
        if (!db) return E_POINTER;
        *db = CardAudio::Get().MasterDb(endpoint_);
        return S_OK;
    }
    HRESULT GetMasterVolumeLevelScalar(float* level) override
    {
        ControlState c;
        if (!level) return E_POINTER;
        if (!Volume(&c)) return E_FAIL;
        *level = DbToScalar(c, CardAudio::Get().MasterDb(endpoint_));
        return S_OK;
    }
    HRESULT SetChannelVolumeLevel(UINT channel, float db, LPCGUID context) override
    {
        // The channel is checked by SetLevel and not here, unlike in the getters below.
        return CardAudio::Get().SetLevel(VolumeIndex(), channel, db, OwnChange(context));
    }
    HRESULT SetChannelVolumeLevelScalar(UINT channel, float level, LPCGUID context) override
    {
        ControlState c;
        // Same test as for the master scalar, NaN included.
        if (!(level >= 0.0f && level <= 1.0f)) return E_INVALIDARG;
        if (!Volume(&c)) return E_FAIL;
        return CardAudio::Get().SetLevel(VolumeIndex(), channel, ScalarToDb(c, level), OwnChange(context));
    }
    HRESULT GetChannelVolumeLevel(UINT channel, float* db) override
    {
        ControlState c;
        if (!db) return E_POINTER;
        if (!Volume(&c)) return E_FAIL;
        // Protects the read of Level below.
        if (channel >= c.Channels) return E_INVALIDARG;
        *db = c.Level[channel];
        return S_OK;
    }
    HRESULT GetChannelVolumeLevelScalar(UINT channel, float* level) override
    {
        ControlState c;
        if (!level) return E_POINTER;
        if (!Volume(&c)) return E_FAIL;
        if (channel >= c.Channels) return E_INVALIDARG;
        *level = DbToScalar(c, c.Level[channel]);
        return S_OK;
    }
    HRESULT SetMute(BOOL mute, LPCGUID context) override
    {
        EndpointInfo ep;
        if (!CardAudio::Get().Endpoint(endpoint_, &ep)) return E_FAIL;
        // Mute is a control of its own, so the levels stay as they are and unmuting needs nothing
        // restored.
        return CardAudio::Get().SetOn(ep.Mute, mute, OwnChange(context));
    }
    HRESULT GetMute(BOOL* mute) override
    {
        EndpointInfo ep;
        ControlState c;
        if (!mute) return E_POINTER;
        // Two lookups, first the endpoint for its mute index, then that control; either one
        // failing gives E_FAIL.
        if (!CardAudio::Get().Endpoint(endpoint_, &ep) || !CardAudio::Get().Control(ep.Mute, &c)) return E_FAIL;
        *mute = c.On;
        return S_OK;
    }
    // Steps are points on the range, both ends included. With -96 to 0 dB in steps of 1.5 there
    // are 96 / 1.5 + 1 = 65 points, and a master level of -48 dB is step 32. The current step runs
    // from 0 to count - 1, and a level between two points rounds down.
    HRESULT GetVolumeStepInfo(UINT* step, UINT* count) override
    {
        ControlState c;
        if (!step || !count) return E_POINTER;
        if (!Volume(&c)) return E_FAIL;
        *count = static_cast<UINT>((c.MaxDb - c.MinDb) / c.StepDb) + 1;
        *step = static_cast<UINT>((CardAudio::Get().MasterDb(endpoint_) - c.MinDb) / c.StepDb);
        return S_OK;
    }
    // Both directions share Step and differ in the sign alone.
    HRESULT VolumeStepUp(LPCGUID context) override { return Step(+1, context); }
    HRESULT VolumeStepDown(LPCGUID context) override { return Step(-1, context); }
    HRESULT QueryHardwareSupport(DWORD* mask) override
    {
        // The mask is a constant and does not depend on the endpoint.
        if (!mask) return E_POINTER;
        *mask = 0x7;  // volume, mute and meter in hardware
        return S_OK;
    }
    // The range belongs to the endpoint's volume control and is the one the scalar conversions and
    // steps use.
    HRESULT GetVolumeRange(float* minDb, float* maxDb, float* step) override
    {
        ControlState c;
        if (!minDb || !maxDb || !step) return E_POINTER;
        if (!Volume(&c)) return E_FAIL;
        *minDb = c.MinDb;
        *maxDb = c.MaxDb;
        *step = c.StepDb;
        return S_OK;
    }

private:
    int VolumeIndex()
    {
        EndpointInfo ep;
        // -1 stands for an endpoint that cannot be read; Volume and the channel setters pass it on
        // and count on CardAudio refusing it.
        return CardAudio::Get().Endpoint(endpoint_, &ep) ? ep.Volume : -1;
    }
    bool Volume(ControlState* c) { return CardAudio::Get().Control(VolumeIndex(), c); }
    HRESULT Step(int direction, LPCGUID context)
    {
        ControlState c;
        if (!Volume(&c)) return E_FAIL;
        // Moves from the present level and not to the next grid point: at -1 dB with 1.5 dB steps,
        // down gives -2.5 dB, while up would give 0.5 dB and is held at a maximum of 0. At the end
        // of the range a further step sets the same level again.
        const float db = std::clamp(CardAudio::Get().MasterDb(endpoint_) + direction * c.StepDb, c.MinDb, c.MaxDb);
        return CardAudio::Get().SetMaster(endpoint_, db, OwnChange(context));
    }
    int endpoint_;
};

// --- endpoint devices

class PropertyStore final : public ComObject<IPropertyStore> {
public:
    // A read-only view: values are computed from the endpoint and the card at each GetValue, so an
    // open store shows later changes.
    explicit PropertyStore(int endpoint) : ComObject(IID_IPropertyStore), endpoint_(endpoint) {}
    HRESULT GetCount(DWORD* count) override
    {
        if (!count) return E_POINTER;
        *count = static_cast<DWORD>(std::size(kKeys));
        return S_OK;
    }
    HRESULT GetAt(DWORD index, PROPERTYKEY* key) override
    {
        if (!key) return E_POINTER;
        // The order of kKeys defines the index and has no further meaning.
        if (index >= std::size(kKeys)) return E_INVALIDARG;
        *key = kKeys[index];
        return S_OK;
    }
    HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override
    {
        EndpointInfo ep;
        if (!value) return E_POINTER;
        // Done before the first lookup, so the caller gets a valid empty value even when the call
        // fails.
        PropVariantInit(value);
        const std::optional<PublishedAudioDevice> card = CardAudio::Get().Card();
        // The card is needed too, for its description and as the fallback for the instance id;
        // without one no key can be read, not even those held by the endpoint.
        if (!card || !CardAudio::Get().Endpoint(endpoint_, &ep)) return E_FAIL;
        // The string is task memory that now belongs to the caller, who frees it by clearing the
        // variant.
        auto text = [value](std::u16string_view s) {
            value->vt = VT_LPWSTR;
            value->pwszVal = TaskString(s);
            return value->pwszVal ? S_OK : E_OUTOFMEMORY;
        };
        auto number = [value](ULONG n) {
            value->vt = VT_UI4;
            value->ulVal = n;
            return S_OK;
        };
        if (key == PKEY_Device_FriendlyName) return text(EndpointFriendlyName(ep));
        if (key == PKEY_Device_DeviceDesc) return text(ep.Name);
        if (key == PKEY_DeviceInterface_FriendlyName) return text(card->Description);
        // Endpoints of the card leave their InstanceId empty and take the card's; an endpoint of
        // another device brings its own.
        if (key == PKEY_Endpoint_DeviceInstanceId) return text(ep.InstanceId.empty() ? card->InstanceId : ep.InstanceId);
        if (key == PKEY_AudioEndpoint_GUID) return text(GuidToWideString(ep.EndpointGuid));
        if (key == PKEY_AudioEndpoint_FormFactor) return number(ep.FormFactor);
        if (key == PKEY_AudioEndpoint_PhysicalSpeakers) return number(ep.PhysicalSpeakers);
        if (key == PKEY_AudioEndpoint_FullRangeSpeakers) return number(ep.FullRangeSpeakers);
        if (key == PKEY_Endpoint_JackKnob) {
            // The property wants VARIANT_TRUE, which is -1, and not the BOOL value 1.
            value->vt = VT_BOOL;
            value->boolVal = ep.JackKnob ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
        if (key == PKEY_AudioEngine_DeviceFormat) {
            value->blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
            // The type is set last, so after a failed allocation the value is still VT_EMPTY and
            // clearing it does no harm.
            if (!value->blob.pBlobData) return E_OUTOFMEMORY;
            // A copy, because ep lives just for this call and the blob must outlive it.
            std::memcpy(value->blob.pBlobData, &ep.Format, sizeof(WAVEFORMATEXTENSIBLE));
            value->blob.cbSize = sizeof(WAVEFORMATEXTENSIBLE);
            value->vt = VT_BLOB;
            return S_OK;
        }
        return S_OK;  // an unknown key reads as VT_EMPTY
    }
    // Clients cannot write properties; the scenario hooks at the end change the endpoint instead.
    HRESULT SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return E_ACCESSDENIED; }
    HRESULT Commit() override { return E_ACCESSDENIED; }

private:
    // The keys that GetCount and GetAt list. GetValue tests the same ten one by one, so a new
    // property has to be added in both places.
    static constexpr PROPERTYKEY kKeys[] = {PKEY_Device_FriendlyName,           PKEY_Device_DeviceDesc,
                                            PKEY_DeviceInterface_FriendlyName,  PKEY_Endpoint_DeviceInstanceId,
                                            PKEY_AudioEndpoint_GUID,            PKEY_AudioEndpoint_FormFactor,
                                            PKEY_AudioEndpoint_PhysicalSpeakers, PKEY_AudioEndpoint_FullRangeSpeakers,
                                            PKEY_Endpoint_JackKnob,             PKEY_AudioEngine_DeviceFormat};
    int endpoint_;
};

// One endpoint as clients see it. It stores just the index, so state and id are current at each
// call.
class Device final : public com::Object<IMMDevice, IMMEndpoint> {
public:
    explicit Device(int endpoint) : endpoint_(endpoint) {}
    HRESULT Activate(REFIID iid, DWORD, PROPVARIANT*, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        // The supported IIDs are matched exactly. The new object's first reference goes to the
        // caller, so no AddRef or Release is needed here.
        if (iid == IID_IAudioEndpointVolume)
            *object = static_cast<IAudioEndpointVolume*>(new EndpointVolume(endpoint_));
        else if (iid == IID_IDeviceTopology)
            *object = static_cast<IDeviceTopology*>(new Topology(endpoint_));
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    HRESULT OpenPropertyStore(DWORD, IPropertyStore** properties) override
    {
        if (!properties) return E_POINTER;
        *properties = new PropertyStore(endpoint_);
        return S_OK;
    }
    HRESULT GetId(LPWSTR* id) override
    {
        EndpointInfo ep;
        if (!CardAudio::Get().Endpoint(endpoint_, &ep)) return E_FAIL;
        return OutString(ep.Id, id);
    }
    HRESULT GetState(DWORD* state) override
    {
        EndpointInfo ep;
        if (!state) return E_POINTER;
        if (!CardAudio::Get().Endpoint(endpoint_, &ep)) return E_FAIL;
        *state = ep.State;
        return S_OK;
    }
    HRESULT GetDataFlow(EDataFlow* flow) override
    {
        EndpointInfo ep;
        if (!flow) return E_POINTER;
        if (!CardAudio::Get().Endpoint(endpoint_, &ep)) return E_FAIL;
        *flow = ep.Flow;
        return S_OK;
    }

private:
    int endpoint_;
};

// Fixed in its membership but not in its contents: a device taken from it reports its present
// state, which may no longer fit the mask it was chosen by.
class Collection final : public ComObject<IMMDeviceCollection> {
public:
    explicit Collection(std::vector<int> endpoints) : ComObject(IID_IMMDeviceCollection), endpoints_(std::move(endpoints)) {}
    HRESULT GetCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = static_cast<UINT>(endpoints_.size());
        return S_OK;
    }
    HRESULT Item(UINT index, IMMDevice** device) override
    {
        if (!device) return E_POINTER;
        *device = nullptr;
        // Checked against the stored list, so count and index agree for the life of the
        // collection.
        if (index >= endpoints_.size()) return E_INVALIDARG;
        *device = new Device(endpoints_[index]);
        return S_OK;
    }

private:
    std::vector<int> endpoints_;  // the list as it was when enumerated
};

class Enumerator final : public ComObject<IMMDeviceEnumerator> {
public:
    Enumerator() : ComObject(IID_IMMDeviceEnumerator) {}
    HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD mask, IMMDeviceCollection** devices) override
    {
        if (!devices) return E_POINTER;
        *devices = nullptr;
        // An empty mask or one with unknown bits is an error and not an empty result, as is a flow
        // outside the enumeration.
        if (flow < eRender || flow > eAll || mask == 0 || (mask & ~DEVICE_STATEMASK_ALL)) return E_INVALIDARG;
        std::vector<int> list;
        // Positions in this list are the endpoint indexes that devices keep, so the loop pushes
        // the index and not the entry.
        const auto all = CardAudio::Get().Endpoints();
        for (size_t i = 0; i < all.size(); ++i)
            if ((flow == eAll || all[i].Flow == flow) && (all[i].State & mask)) list.push_back(static_cast<int>(i));
        *devices = new Collection(std::move(list));
        // A valid request that matches nothing succeeds with an empty collection.
        return S_OK;
    }
    HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** endpoint) override
    {
        if (!endpoint) return E_POINTER;
        *endpoint = nullptr;
        // Here eAll is refused, because a default belongs to one direction.
        if ((flow != eRender && flow != eCapture) || role < eConsole || role > eCommunications) return E_INVALIDARG;
        // The default is the first active endpoint of the flow. The role is checked but does not
        // influence the choice, so the three roles share one default, and it moves to the next
        // endpoint when that one stops being active.
        const auto all = CardAudio::Get().Endpoints();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].Flow == flow && all[i].State == DEVICE_STATE_ACTIVE) {
                *endpoint = new Device(static_cast<int>(i));
                return S_OK;
            }
        return E_NOTFOUND;
    }
    HRESULT GetDevice(LPCWSTR id, IMMDevice** device) override
    {
        if (!id || !device) return E_POINTER;
        *device = nullptr;
        // Looks the id up among the endpoints whatever their state, so an unplugged device can be
        // opened too.
        const int index = CardAudio::Get().FindEndpoint(id);
        if (index < 0) return E_NOTFOUND;
        *device = new Device(index);
        return S_OK;
    }
    HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) override
    {
        if (!client) return E_POINTER;
        // Clients are kept in CardAudio and not in this enumerator, so another enumerator object
        // can unregister them.
        CardAudio::Get().RegisterClient(client);
        return S_OK;
    }
    HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override
    {
        if (!client) return E_POINTER;
        return CardAudio::Get().UnregisterClient(client);
    }
};

// Makes enumerators. It is not counted, since its single instance is static and lives as long as
// the process.
class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        // No AddRef here, because counting has no effect on this object; the comma expression
        // stores the pointer and returns S_OK.
        if (riid == IID_IUnknown || riid == IID_IClassFactory) return *object = this, S_OK;
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed answers that do not reach 0, so a caller's Release cannot end the static object.
    ULONG AddRef() override { return 2; }  // one static object
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        // The enumerator cannot become part of an outer object, so aggregation is refused before
        // anything is created.
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* made = new Enumerator();
        // The query decides whether the wanted interface exists; on failure the Release below
        // destroys the enumerator again.
        const HRESULT hr = made->QueryInterface(riid, object);
        made->Release();
        return hr;
    }
    // Nothing is unloaded, so there is no lock to count.
    HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

extern "C" HRESULT CoreAudioSim_GetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    // Built on the first call, and the language makes that initialisation safe across threads.
    static Factory factory;
    if (!object) return E_POINTER;
    *object = nullptr;
    // This server knows a single class; for others the output is already null.
    if (clsid != CLSID_MMDeviceEnumerator) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, object);
}


// This and the following hooks pass on to the one CardAudio instance that the COM objects above
// read, so objects a client already holds see the effect.
void CoreAudioSim_Reset() { CardAudio::Get().Reset(); }

void CoreAudioSim_SetEndpointState(EndpointIndex endpoint, DWORD state) { CardAudio::Get().SetEndpointState(endpoint, state); }

void CoreAudioSim_AddPlaybackSources(const std::vector<std::u16string>& names, bool sharedMute)
{
    CardAudio::Get().AddPlaybackSources(names, sharedMute);
}

EndpointIndex CoreAudioSim_AddCaptureEndpoint(LPCWSTR name, bool withParts, LPCWSTR otherDevice)
{
    // Null stands for empty in both strings; an empty otherDevice means the endpoint belongs to
    // the card.
    return static_cast<EndpointIndex>(CardAudio::Get().AddCaptureEndpoint(name ? name : u"", withParts, otherDevice ? otherDevice : u""));
}

EndpointIndex CoreAudioSim_AddRenderEndpoint(LPCWSTR name, LPCWSTR otherDevice)
{
    // Null is turned into empty text as for capture endpoints, and the returned index fits the
    // other hooks.
    return static_cast<EndpointIndex>(CardAudio::Get().AddRenderEndpoint(name ? name : u"", otherDevice ? otherDevice : u""));
}

void CoreAudioSim_DetachPlaybackSource(LPCWSTR name)
{
    // A null name is ignored and not treated as empty.
    if (name) CardAudio::Get().DetachPlaybackSource(name);
}

void CoreAudioSim_BypassSpeakerMix() { CardAudio::Get().BypassSpeakerMix(); }

void CoreAudioSim_SetEndpointDescription(EndpointIndex endpoint, LPCWSTR description)
{
    // Sets the Name field, which clients read as the device description and as the name of the
    // endpoint's connector.
    if (description) CardAudio::Get().SetEndpointName(endpoint, description);
}

// Read back by clients through the PKEY_Endpoint_JackKnob property.
void CoreAudioSim_SetEndpointJackKnob(EndpointIndex endpoint, BOOL on) { CardAudio::Get().SetEndpointJackKnob(endpoint, on); }

void CoreAudioSim_SetDeviceFormat(LPCWSTR endpointId, const WAVEFORMATEXTENSIBLE* format, DWORD physical, DWORD fullRange)
{
    // Both pointers are needed, the id for the lookup and the format because it is dereferenced
    // below.
    if (!endpointId || !format) return;
    CardAudio::Get().SetDeviceFormat(CardAudio::Get().FindEndpoint(endpointId), *format, physical, fullRange);
}

// Follows the same path as a client's master change, apart from the origin, so callbacks can be
// tested against a change that is not their own.
HRESULT CoreAudioSim_SetVolumeElsewhere(EndpointIndex endpoint, float scalar, const GUID& context)
{
    EndpointInfo ep;
    ControlState c;
    // The control is needed for its decibel range; a wrong endpoint index ends here with
    // E_INVALIDARG.
    if (!CardAudio::Get().Endpoint(endpoint, &ep) || !CardAudio::Get().Control(ep.Volume, &c)) return E_INVALIDARG;
    // Another process: its id is not ours.
    return CardAudio::Get().SetMaster(endpoint, ScalarToDb(c, scalar), {static_cast<DWORD>(getpid()) + 1, context});
}

// Notifications are queued, so a test calls this between making a change and checking what its
// callbacks received.
void CoreAudioSim_Flush() { CardAudio::Get().Flush(); }
