// The processing list with its one item (HOLO3, or stereo widening on a duplication-only card), and the
// classic device's 3D feature: one state, one level and the HOLO settings behind three doors.
#include "outside/devicecontrol/feature_object.h"

namespace dcs {

} // namespace dcs

SPX_COM_IID(IKVUpmixList, IID_KIVAUpmixList);
SPX_COM_IID(IKVHOLO3, IID_KIVAHOLO3);
SPX_COM_IID(IKVStereoWidening, IID_KIVAStereoWidening);
SPX_COM_IID(IKVPN3D, IID_KIVAPN3D);

namespace dcs {

namespace {

// The three classes below hand this list to FeatureObject, and it names the same event that the
// rows kUpmixOn to kHoloSet3 of the value table carry. A new value with another event code would
// need that code added here too.
const std::vector<UINT> kUpmixEvents{KIVASPI_EVENT_ACTIVITY_UPMIX};

// The HOLO mode takes 2 or 4 only.
HRESULT SetHoloMode(Adapter& card, DWORD mode)
{
    // The table row for kHoloMode runs from 0 to 4 in steps of 1, so its range alone would admit
    // 0, 1 and 3. Holo3Item::SetMode and Pn3d::SetMode both come through here, which keeps the
    // rule the same at either door.
    if (mode != 2 && mode != 4) return E_INVALIDARG;
    return card.SetDword(kHoloMode, mode);
}

// An item of the list: its type and the level, which is the list's one level whatever the item.
template <class Primary> class UpmixItem : public FeatureObject<Primary> {
public:
    // The type is passed in by whoever creates the item, because the template cannot derive it
    // from the interface it implements.
    UpmixItem(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a, DWORD type)
        : FeatureObject<Primary>(std::move(r), std::move(a), kUpmixEvents), type_(type)
    {}
    HRESULT GetType(DWORD* type) override
    {
        DCS_ENTER(3);
        if (!type) return E_POINTER;
        *type = type_;
        return S_OK;
    }
    HRESULT Range(float* min, float* max, float* step, float* def) override
    {
        // The base depends on the template parameter, so its members are found only through
        // this->. The leading number is the method's place in the interface: IUnknown takes 0 to
        // 2, GetType is 3, Range is 4, and so on. Keep the numbers in step with the interface when
        // adding a method.
        return this->RangeAt(4, kUpmixLevel, min, max, step, def);
    }
    HRESULT GetLevel(float* v) override { return this->GetFloatAt(5, kUpmixLevel, v); }
    HRESULT SetLevel(float v) override { return this->SetFloatAt(6, kUpmixLevel, v); }

private:
    const DWORD type_;
};

// The item of a duplication-only card: the level alone.
using WideningItem = UpmixItem<IKVStereoWidening>;

// The item on a card with every stereo mode.
class Holo3Item final : public UpmixItem<IKVHOLO3> {
public:
    Holo3Item(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : UpmixItem(std::move(r), std::move(a), KIVASPI_HOLOTYPE_HOLO3)
    {}
    // The numbers carry on from UpmixItem, whose last method is 6.
    HRESULT GetSetting1(DWORD* v) override { return GetDwordAt(7, kHoloSet1, v); }
    HRESULT SetSetting1(DWORD v) override { return SetDwordAt(8, kHoloSet1, v); }
    HRESULT GetSetting2(DWORD* v) override { return GetDwordAt(9, kHoloSet2, v); }
    HRESULT SetSetting2(DWORD v) override { return SetDwordAt(10, kHoloSet2, v); }
    HRESULT GetStateA(DWORD* v) override { return GetDwordAt(11, kUpmixOn, v); }
    // Any nonzero input is stored as 1, so 5 becomes 1 and stays inside the row's range of 0 to 1.
    // This is the same kUpmixOn that UpmixList::On and Off switch and that Pn3d::SetState writes,
    // so a change through one shows in the others.
    HRESULT SetStateA(DWORD v) override { return SetDwordAt(12, kUpmixOn, v ? 1 : 0); }
    HRESULT GetStateB(DWORD* v) override { return GetDwordAt(13, kHoloB, v); }
    HRESULT SetStateB(DWORD v) override { return SetDwordAt(14, kHoloB, v ? 1 : 0); }
    HRESULT ModeMask(DWORD* mask) override
    {
        // The modes are themselves single bits, so the mask is 2 | 4 = 6. It has to agree with the
        // values SetHoloMode accepts.
        DCS_ENTER(15);
        if (!mask) return E_POINTER;
        *mask = 2 | 4;
        return S_OK;
    }
    HRESULT GetMode(DWORD* v) override { return GetDwordAt(16, kHoloMode, v); }
    HRESULT SetMode(DWORD v) override
    {
        // Entered by hand, since SetHoloMode takes no method number as the SetDwordAt style
        // helpers do.
        DCS_ENTER(17, Arg(v));
        return SetHoloMode(Card(), v);
    }
    HRESULT GetSetting3(DWORD* v) override { return GetDwordAt(18, kHoloSet3, v); }
    HRESULT SetSetting3(DWORD v) override { return SetDwordAt(19, kHoloSet3, v); }
};

class UpmixList final : public FeatureObject<IKVUpmixList> {
public:
    UpmixList(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : FeatureObject(std::move(r), std::move(a), kUpmixEvents)
    {}
    HRESULT GetItem(UINT index, IUnknown** item) override
    {
        DCS_ENTER(3, Arg(DWORD(index)));
        // The result is cleared before the index is looked at, so a caller asking for item 1 gets
        // null along with the error.
        if (!item) return E_POINTER;
        *item = nullptr;
        if (index > 0) return KIVA_E_NO_MORE_ITEMS;
        // Each call builds a new object, yet two items of the same card show the same values,
        // because these live in the shared adapter and not in the item. The cast picks the
        // interface whose IUnknown is handed out, and it must match the type the item reports.
        if (Card().Card().StereoModeCaps == kStereoModesAll)
            *item = static_cast<IKVHOLO3*>(new Holo3Item(runtime_, adapter_));
        else
            *item =
                static_cast<IKVStereoWidening*>(new WideningItem(runtime_, adapter_, KIVASPI_HOLOTYPE_STEREOWIDENING));
        return S_OK;
    }
    // One item: it is always the active one.
    HRESULT GetActive(DWORD* index) override
    {
        DCS_ENTER(4);
        if (!index) return E_POINTER;
        *index = 0;
        return S_OK;
    }
    HRESULT SetActive(UINT index) override
    {
        DCS_ENTER(5, Arg(DWORD(index)));
        // Selecting item 0 succeeds without storing anything or raising an event, as it is already
        // active; any other index is refused.
        return index == 0 ? S_OK : E_INVALIDARG;
    }
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }
    HRESULT On() override { return SwitchAt(7, kUpmixOn, true); }
    HRESULT Off() override { return SwitchAt(8, kUpmixOn, false); }
    HRESULT State(DWORD* on) override { return StateAt(9, kUpmixOn, on); }
};

class Pn3d final : public FeatureObject<IKVPN3D> {
public:
    Pn3d(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : FeatureObject(std::move(r), std::move(a), kUpmixEvents)
    {}
    // This one-argument GetState would hide the base's members of the same name, so the using
    // declaration at the end of the class brings them back into view.
    HRESULT GetState(DWORD* v) override { return GetDwordAt(3, kUpmixOn, v); }
    HRESULT SetState(DWORD v) override { return SetDwordAt(4, kUpmixOn, v ? 1 : 0); }
    HRESULT Range(float* min, float* max, float* step, float* def) override
    {
        return RangeAt(5, kUpmixLevel, min, max, step, def);
    }
    HRESULT GetLevel(float* v) override { return GetFloatAt(6, kUpmixLevel, v); }
    HRESULT SetLevel(float v) override { return SetFloatAt(7, kUpmixLevel, v); }
    HRESULT GetSetting1(DWORD* v) override { return GetDwordAt(8, kHoloSet1, v); }
    HRESULT SetSetting1(DWORD v) override { return SetDwordAt(9, kHoloSet1, v); }
    HRESULT GetSetting2(DWORD* v) override { return GetDwordAt(10, kHoloSet2, v); }
    HRESULT SetSetting2(DWORD v) override { return SetDwordAt(11, kHoloSet2, v); }
    HRESULT GetStateB(DWORD* v) override { return GetDwordAt(12, kHoloB, v); }
    HRESULT SetStateB(DWORD v) override { return SetDwordAt(13, kHoloB, v ? 1 : 0); }
    HRESULT UnusedSlot14() override { return E_NOTIMPL; }
    HRESULT GetMode(DWORD* v) override { return GetDwordAt(15, kHoloMode, v); }
    HRESULT SetMode(DWORD v) override
    {
        // Mode 3 fails here with E_INVALIDARG just as it does on Holo3Item, before anything is
        // written.
        DCS_ENTER(16, Arg(v));
        return SetHoloMode(Card(), v);
    }
    HRESULT GetSetting3(DWORD* v) override { return GetDwordAt(17, kHoloSet3, v); }
    HRESULT SetSetting3(DWORD v) override { return SetDwordAt(18, kHoloSet3, v); }
    using FeatureObject::GetState;
};

} // namespace

IUnknown* CreateUpmixList(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter)
{
    return static_cast<IKVUpmixList*>(new UpmixList(std::move(runtime), std::move(adapter)));
}
IUnknown* CreatePn3d(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter)
{
    return static_cast<IKVPN3D*>(new Pn3d(std::move(runtime), std::move(adapter)));
}

} // namespace dcs
