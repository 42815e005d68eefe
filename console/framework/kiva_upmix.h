#pragma once
// The card's upmix: the list of its items (stereo widening, surround and the HOLO modes), the active one, and
// the upmix on or off.
#include "console/framework/kiva_base.h"
#include "platform/com/com_ref.h"

class CKIVAUpmix : public CKIVABase {
public:
    ~CKIVAUpmix() override { CKIVAUpmix::Detach(); }
    // Endpoint, else device; TRUE when attached already.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }
    // Method 7 when on, 8 otherwise.
    HRESULT Enable(BOOL on) const { return on ? CallFeature(7) : CallFeature(8); }
};

// One item of the upmix list, held with the interface of its type: the wrapped interface is the item, whose
// method 3 reads its type; the type interface gives the stereo level (methods 4 to 6).
class CKIVAHOLOItem : public CKIVABase {
public:
    ~CKIVAHOLOItem() override { CKIVAHOLOItem::Detach(); }
    void Detach() override;
    // FALSE for NULL, for an item whose type cannot be read (E_ACCESSDENIED still can), of another type, or
    // without the class's type interface.
    virtual BOOL AttachItem(IUnknown* item);
    // 2 when the type read gives S_FALSE, 1 when it succeeds otherwise or is refused, 0 else; E_FAIL without item.
    HRESULT IsAvailable(DWORD* available) const;
    HRESULT GetLevelRange(float* min, float* max, float* step, float* def) const;
    HRESULT GetStereoLevel(float* level) const;
    HRESULT SetStereoLevel(float level) const;
    DWORD ItemType() const { return m_type; }

protected:
    CKIVAHOLOItem(DWORD type, const IID& iid) : m_type(type), m_iid(iid) {}
    IKVStereoWidening* TypeInterface() const { return m_typed.Get(); }

private:
    const DWORD m_type;
    const IID m_iid;
    ComRef<IUnknown> m_item;
    ComRef<IKVStereoWidening> m_typed;
};

inline constexpr IID IID_KIVAStereoSurround{0xF1106477, 0x3473, 0x47FE, {0x85, 0x12, 0xB1, 0x83, 0x3F, 0x52, 0x93, 0xD2}};
inline constexpr IID IID_KIVAHOLO1{0xB4D6750B, 0xCD34, 0x42C9, {0x97, 0xF8, 0x88, 0xE2, 0xB1, 0xD2, 0x2F, 0xAF}};
inline constexpr IID IID_KIVAHOLO2{0x61B7B4EA, 0xE010, 0x41CA, {0xA8, 0x8C, 0xDD, 0xB9, 0x65, 0xDF, 0xBD, 0xD0}};

class CKIVAStereoWidening : public CKIVAHOLOItem {
public:
    CKIVAStereoWidening() : CKIVAHOLOItem(0, IID_KIVAStereoWidening) {}
};
class CKIVAStereoSurround : public CKIVAHOLOItem {
public:
    CKIVAStereoSurround() : CKIVAHOLOItem(1, IID_KIVAStereoSurround) {}
};
class CKIVAHOLO1 : public CKIVAHOLOItem {
public:
    CKIVAHOLO1() : CKIVAHOLOItem(2, IID_KIVAHOLO1) {}
};
class CKIVAHOLO2 : public CKIVAHOLOItem {
public:
    CKIVAHOLO2() : CKIVAHOLOItem(3, IID_KIVAHOLO2) {}
};
class CKIVAHOLO3 : public CKIVAHOLOItem {
public:
    CKIVAHOLO3() : CKIVAHOLOItem(6, IID_KIVAHOLO3) {}
    // Methods 15 to 17: the surround modes offered (bits 1, 2, 4), the current one, and setting it.
    HRESULT GetModeMask(DWORD* mask) const;
    HRESULT GetMode(DWORD* mode) const;
    HRESULT SetMode(DWORD mode) const;
};
