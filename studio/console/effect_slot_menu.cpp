/*
 * Ties one row of the console to an effect slot, offers the effect types the slot accepts in a
 * popup menu, and applies the choice. Attach comes first, since it sets the device, index and
 * window that the other methods rely on. TrackMenu fills types_, and Choose later reads an item
 * number as a position in that same list.
 */
#include "studio/console/effect_slot_menu.h"

#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/user32/user32.h"
#include "studio/console/console_strings.h"

namespace {

constexpr UINT kEffectPlace = 0;
constexpr DWORD kSlotTypesMask = 4; // the types offered to effect slots
constexpr ULONG kSlotTypeMask = 0xFF;

CString NoEffectText() { return LoadConsoleText(kNoEffectString); }

} // namespace

CEffectSlotMenu::~CEffectSlotMenu() { Detach(); }

int CEffectSlotMenu::Attach(CStudioDevice* device, UINT index, HWND window, CString* name)
{
    device_ = device;
    index_ = index;
    window_ = window;
    if (!device) return 0;
    if (index >= device->EffectSlots().size() || !device->EffectSlots()[index]) return 1;
    // The former slot is let go even when name is null, so such a call leaves the row unbound.
    slot_.Detach();
    cookie_ = 0;
    if (!name) return 0;
    IUnknown* slot = device->EffectSlots()[index].Get();
    *name = CString(GetEffectDisplayName(slot));
    if (name->IsEmpty()) *name = NoEffectText();
    slot_.AttachObject(slot);
    cookie_ = slot_.Advise(&CEffectSlotMenu::OnSlotEvent, this);
    return 1;
}

int CEffectSlotMenu::Detach()
{
    slot_.Detach();
    cookie_ = 0;
    device_ = nullptr;
    return 1;
}

int CEffectSlotMenu::SetNotify(BOOL on)
{
    notify_ = on;
    return 1;
}

BOOL CEffectSlotMenu::IsChangeable()
{
    if (!Slot()) return FALSE;
    DWORD fixed = 0;
    return SUCCEEDED(CallMethod(Slot(), 10, kEffectPlace, &fixed)) && fixed == 0;
}

int CEffectSlotMenu::TrackMenu(HWND window, int left, int, int, int bottom, LANGID language)
{
    if (!device_) return 0;
    // The list is fetched once and reused; an empty result is fetched again on the next call.
    if (types_.empty() && (!device_->GetEffectTypes(&types_, Slot(), kSlotTypesMask) || types_.empty())) return 0;
    CMenu menu;
    if (!menu.CreatePopupMenu()) return 0;
    menu.AppendMenu(MF_STRING, Base(), NoEffectText());
    for (size_t k = 0; k < types_.size(); ++k) {
        DWORD accepted = 0;
        // The id uses the position in types_, so refused types leave gaps. Slot 1 with type 3
        // gives 40704, which is item 4, and Choose turns that back into 3. Positions above 98
        // would run into the next slot's ids.
        if (Slot() && SUCCEEDED(CallMethod(Slot(), 13, kEffectPlace, types_[k].Id, &accepted)) && accepted)
            menu.AppendMenu(MF_STRING, Base() + 1 + k, types_[k].DisplayName.c_str());
    }
    popup_.SetLanguage(language);
    popup_.TrackPopupMenu(menu.GetSafeHmenu(), TPM_LEFTALIGN, left, bottom, window, 0);
    menu.DestroyMenu();
    return 1;
}

int CEffectSlotMenu::Choose(UINT item, CString* text)
{
    if (!text) return 0;
    if (item == 0) {
        if (!Slot()) return 0;
        CallMethod(Slot(), 15, kEffectPlace);
        *text = NoEffectText();
        return 1;
    }
    const size_t k = item - 1;
    if (k >= types_.size()) return 1;
    if (!Slot()) return 0;
    // The place is emptied before loading, so a failed load returns 0 without bringing the former
    // effect back.
    CallMethod(Slot(), 15, kEffectPlace);
    ComRef<IUnknown> effect;
    if (FAILED(CallMethod(Slot(), 14, kEffectPlace, types_[k].Id, effect.Out())) || !effect) return 0;
    effect.Reset();
    *text = CString(types_[k].DisplayName);
    return 1;
}

HRESULT CEffectSlotMenu::OnSlotEvent(ULONG event, ULONG parameter1, ULONG parameter2, void* context)
{
    auto* self = static_cast<CEffectSlotMenu*>(context);
    if (!self || !self->notify_) return 0;
    // Only the low byte of parameter2 is compared; its higher bits may vary.
    if (event != KIVASPI_EVENT_FEATURE_CHANGE || parameter1 != KIVA_P1_EFFECT_LOADED ||
        (parameter2 & kSlotTypeMask) != KIVA_FEATURE_EFFECT_SLOT)
        return E_FAIL;
    return PostMessageW(self->window_, WM_KVSD_SLOTCHANGED, self->index_, 0);
}
