/*
 * Declares the COM interfaces through which a caller walks from an audio endpoint into the card
 * behind it. A topology hands out connectors and subunits; a part leads to its neighbours through
 * parts lists, and a connector leads across to the connector on the other device. At a part the
 * caller activates a control by IID and can register a callback for changes to it. The structs
 * hold no state and no code beyond their destructors, so the declaration order of the methods is
 * the contract: it fixes the vtable slots that callers and implementations share.
 */
#pragma once
// The device topology of an endpoint and of the card behind it: connectors, subunits, parts lists, and
// the control interfaces a part activates. Values and method order as published.
#include "platform/coreaudio/endpointvolume.h"

// Constants rather than something derived from the C++ types, because several IIDs below belong to
// one and the same struct.
inline constexpr IID IID_IDeviceTopology{0x2A07407E, 0x6497, 0x4A18, {0x97, 0x87, 0x32, 0xF7, 0x9B, 0xD0, 0xD9, 0x8F}};
inline constexpr IID IID_IConnector{0x9C2C4058, 0x23F5, 0x41DE, {0x87, 0x7A, 0xDF, 0x3A, 0xF2, 0x36, 0xA0, 0x9E}};
inline constexpr IID IID_ISubunit{0x82149A85, 0xDBA6, 0x4487, {0x86, 0xBB, 0xEA, 0x8F, 0x7F, 0xEF, 0xCC, 0x71}};
inline constexpr IID IID_IPart{0xAE2DE0E4, 0x5BCA, 0x4F2D, {0xAA, 0x46, 0x5D, 0x13, 0xF8, 0xFD, 0xB3, 0xA9}};
inline constexpr IID IID_IPartsList{0x6DAA848C, 0x5EB0, 0x45CC, {0xAE, 0xA5, 0x99, 0x8A, 0x2C, 0xDA, 0x1F, 0xFB}};
inline constexpr IID IID_IControlInterface{0x45D37C3F, 0x5140, 0x444A, {0xAE, 0x24, 0x40, 0x07, 0x89, 0xF3, 0xCB, 0xF3}};
inline constexpr IID IID_IControlChangeNotify{0xA09513ED, 0xC709, 0x4D21, {0xBD, 0x7B, 0x5F, 0x34, 0xC4, 0x7F, 0x39, 0x47}};
inline constexpr IID IID_IPerChannelDbLevel{0xC2F8E001, 0xF205, 0x4BC9, {0x99, 0xBC, 0xC1, 0x3B, 0x1E, 0x04, 0x8C, 0xCB}};
inline constexpr IID IID_IAudioVolumeLevel{0x7FB7B48F, 0x531D, 0x44A2, {0xBC, 0xB3, 0x5A, 0xD5, 0xA1, 0x34, 0xB3, 0xDC}};
inline constexpr IID IID_IAudioBass{0xA2B1A1D9, 0x4DB3, 0x425D, {0xA2, 0xB2, 0xBD, 0x33, 0x5C, 0xB3, 0xE2, 0xE5}};
inline constexpr IID IID_IAudioTreble{0x0A717812, 0x694E, 0x4907, {0xB7, 0x4B, 0xBA, 0xFA, 0x5C, 0xFD, 0xCA, 0x7B}};
inline constexpr IID IID_IAudioMute{0xDF45AEEA, 0xB74A, 0x4B6B, {0xAF, 0xAD, 0x23, 0x66, 0xB6, 0xAA, 0x01, 0x2E}};
inline constexpr IID IID_IAudioAutoGainControl{0x85401FD4, 0x6DE4, 0x4B9D, {0x98, 0x69, 0x2D, 0x67, 0x53, 0xA8, 0x2F, 0x3C}};
inline constexpr IID IID_IAudioLoudness{0x7D8B1437, 0xDD53, 0x4350, {0x9C, 0x1B, 0x1E, 0xE2, 0x89, 0x0B, 0xD9, 0x38}};
inline constexpr IID IID_IAudioInputSelector{0x4F03DC02, 0x5E6E, 0x4653, {0x8F, 0x72, 0xA0, 0x30, 0xC1, 0x23, 0xD5, 0x98}};

// The enumerators are unscoped, so Connector, Subunit, In and Out become plain names in whatever
// scope includes this header.
enum PartType : int { Connector = 0, Subunit = 1 };
enum ConnectorType : int { Unknown_Connector = 0, Physical_Internal = 1, Physical_External = 2, Software_IO = 3, Software_Fixed = 4, Network = 5 };
enum DataFlow : int { In = 0, Out = 1 };

// Implemented by the client. The event context is the pointer given to the setter that caused the
// change, which lets a client recognise its own changes.
struct IControlChangeNotify : IUnknown {
    virtual HRESULT OnNotify(DWORD senderProcessId, LPCGUID eventContext) = 0;

protected:
    ~IControlChangeNotify() = default;
};

// Describes a control without activating it; the IID from GetIID is what IPart::Activate takes.
struct IControlInterface : IUnknown {
    virtual HRESULT GetName(LPWSTR* name) = 0;
    virtual HRESULT GetIID(GUID* iid) = 0;

protected:
    ~IControlInterface() = default;
};

struct IPart;
struct IDeviceTopology;

// Indexes run from 0 to the count less one.
struct IPartsList : IUnknown {
    virtual HRESULT GetCount(UINT* count) = 0;
    virtual HRESULT GetPart(UINT index, IPart** part) = 0;

protected:
    ~IPartsList() = default;
};

// A node of the signal graph. The local id identifies it within one topology, and GetPartById
// leads back from that id to the part.
struct IPart : IUnknown {
    virtual HRESULT GetName(LPWSTR* name) = 0;
    virtual HRESULT GetLocalId(UINT* id) = 0;
    virtual HRESULT GetGlobalId(LPWSTR* globalId) = 0;
    virtual HRESULT GetPartType(PartType* partType) = 0;
    virtual HRESULT GetSubType(GUID* subType) = 0;
    virtual HRESULT GetControlInterfaceCount(UINT* count) = 0;
    virtual HRESULT GetControlInterface(UINT index, IControlInterface** controlInterface) = 0;
    virtual HRESULT EnumPartsIncoming(IPartsList** parts) = 0;
    virtual HRESULT EnumPartsOutgoing(IPartsList** parts) = 0;
    virtual HRESULT GetTopologyObject(IDeviceTopology** topology) = 0;
    virtual HRESULT Activate(DWORD clsContext, REFIID iid, void** object) = 0;
    virtual HRESULT RegisterControlChangeCallback(REFGUID iid, IControlChangeNotify* notify) = 0;
    virtual HRESULT UnregisterControlChangeCallback(IControlChangeNotify* notify) = 0;

protected:
    // Protected and not virtual, here and in the other interfaces: deleting through an interface
    // pointer does not compile, so a holder can end its use only with Release.
    ~IPart() = default;
};

// A separate interface and not derived from IPart, so moving between the two views of one object
// takes a QueryInterface.
struct IConnector : IUnknown {
    virtual HRESULT GetType(ConnectorType* type) = 0;
    virtual HRESULT GetDataFlow(DataFlow* flow) = 0;
    virtual HRESULT ConnectTo(IConnector* connectTo) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT IsConnected(BOOL* connected) = 0;
    virtual HRESULT ConnectedTo(IConnector** connectedTo) = 0;
    virtual HRESULT GetConnectorIdConnectedTo(LPWSTR* connectorId) = 0;
    virtual HRESULT GetDeviceIdConnectedTo(LPWSTR* deviceId) = 0;

protected:
    ~IConnector() = default;
};

// Connectors and subunits are indexed separately, each from 0; such an index is not the part's
// local id.
struct IDeviceTopology : IUnknown {
    virtual HRESULT GetConnectorCount(UINT* count) = 0;
    virtual HRESULT GetConnector(UINT index, IConnector** connector) = 0;
    virtual HRESULT GetSubunitCount(UINT* count) = 0;
    virtual HRESULT GetSubunit(UINT index, IUnknown** subunit) = 0;
    virtual HRESULT GetPartById(UINT id, IPart** part) = 0;
    virtual HRESULT GetDeviceId(LPWSTR* deviceId) = 0;
    virtual HRESULT GetSignalPath(IPart* from, IPart* to, BOOL rejectMixedPaths, IPartsList** parts) = 0;

protected:
    ~IDeviceTopology() = default;
};

// Volume level, bass and treble are the same per-channel decibel control under three IIDs.
struct IPerChannelDbLevel : IUnknown {
    // Valid channel arguments below run from 0 to this count less one.
    virtual HRESULT GetChannelCount(UINT* channels) = 0;
    virtual HRESULT GetLevelRange(UINT channel, float* minLevelDB, float* maxLevelDB, float* stepping) = 0;
    virtual HRESULT GetLevel(UINT channel, float* levelDB) = 0;
    // Changes one channel, while the two setters after it take the whole control in one call.
    virtual HRESULT SetLevel(UINT channel, float levelDB, LPCGUID eventContext) = 0;
    virtual HRESULT SetLevelUniform(float levelDB, LPCGUID eventContext) = 0;
    virtual HRESULT SetLevelAllChannels(float levelsDB[], ULONG channels, LPCGUID eventContext) = 0;

protected:
    ~IPerChannelDbLevel() = default;
};
using IAudioVolumeLevel = IPerChannelDbLevel;
using IAudioBass = IPerChannelDbLevel;
using IAudioTreble = IPerChannelDbLevel;

// The flag says whether sound is silenced, so TRUE means muted, the opposite sense of an enabled
// flag.
struct IAudioMute : IUnknown {
    virtual HRESULT SetMute(BOOL mute, LPCGUID eventContext) = 0;
    virtual HRESULT GetMute(BOOL* mute) = 0;

protected:
    ~IAudioMute() = default;
};

// Automatic gain control and loudness are the same on/off control under two IIDs.
struct IAudioAutoGainControl : IUnknown {
    // Since both names are one C++ type, overloads or templates cannot tell them apart; the IID
    // has to travel beside the pointer.
    virtual HRESULT GetEnabled(BOOL* enabled) = 0;
    virtual HRESULT SetEnabled(BOOL enable, LPCGUID eventContext) = 0;

protected:
    ~IAudioAutoGainControl() = default;
};
using IAudioLoudness = IAudioAutoGainControl;

// The selection is the local id of the chosen part, not a position in a list.
struct IAudioInputSelector : IUnknown {
    virtual HRESULT GetSelection(UINT* partLocalId) = 0;
    virtual HRESULT SetSelection(UINT partLocalId, LPCGUID eventContext) = 0;

protected:
    ~IAudioInputSelector() = default;
};
