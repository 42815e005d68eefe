#pragma once
// The effects editor opened as the Studio console opens it: created through Linkbase, handed the card's
// endpoint and one of its effect slots, shown; the server's values read back through another client.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/framework/kiva_base.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/win32/user32/edit_control.h"
#include "platform/win32/user32/menu.h"
#include "studio/effecteditor/effect_model.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/kvsd_manager.h"
#include "studio/shared/testing/studio_pane_fixture.h"

class EditorFixture : public StudioPaneFixture {
protected:
    void SetUp() override
    {
        StartPane(true, {STUDIOTONE_PATH}, 40, 40);
        settings_.clsid = CLSID_StudioEffectEditor;
    }
    void OnPaneGone() override
    {
        if (editor_) editor_->Release();
        editor_ = nullptr;
        KVFreeUnusedLibraries();
    }
    void Create() override {}

    // The other client loads that effect into slot 0 (GUID_NULL: none) before the editor's client opens.
    void OpenCard(const GUID& effect = KIVA_EFFECT_CHORUS)
    {
        OpenDevices([&] { LoadInSlot(0, effect); });
    }
    void LoadInSlot(size_t slot, const GUID& effect)
    {
        IUnknown* object = other_.EffectSlots()[slot].Get();
        CallMethod(object, 15, 0u);
        ComRef<IUnknown> loaded;
        if (effect != GUID_NULL) loaded.Received(CallMethod(object, 14, 0u, effect, loaded.Out()));
    }
    void CreateEditor()
    {
        ASSERT_EQ(KVCreateInstance(CLSID_StudioEffectEditor, nullptr, 0, IID_IKVSDEffectEditor,
                                   reinterpret_cast<void**>(&editor_)),
                  KVINTRFC_OK);
        ASSERT_NE(editor_, nullptr);
    }
    // As the console: the endpoint and the slot, each with the reference the editor takes over; then shown.
    void Bind(size_t slot = 0)
    {
        IUnknown* effect = device_.EffectSlots()[slot].Get();
        effect->AddRef();
        IKVEndpoint* endpoint = device_.GetEndpoint();
        ASSERT_NE(endpoint, nullptr);
        endpoint->AddRef();
        ASSERT_EQ(editor_->SetEndpoint(endpoint, effect), S_OK);
    }
    void Open(const GUID& effect = KIVA_EFFECT_CHORUS)
    {
        OpenCard(effect);
        CreateEditor();
        Bind();
        ASSERT_EQ(editor_->Show(TRUE), S_OK);
        Settle();
        panel_ = FindPanel();
        ASSERT_NE(panel_, nullptr);
    }

    // The editor's top-level windows.
    static std::vector<HWND> Panels()
    {
        std::vector<HWND> found;
        for (HWND w = FindWindowW(nullptr, u"Effects Editor"); w; w = nullptr) found.push_back(w);
        return found;
    }
    static HWND FindPanel() { return FindWindowW(nullptr, u"Effects Editor"); }
    // The open top-level window that has a control of that id (1039 the reminder, 1019 the preset name).
    static HWND DialogWith(int id)
    {
        HWND any = FindWindowW(nullptr, u"Effects Editor");
        for (HWND w = any ? GetWindow(any, GW_HWNDFIRST) : nullptr; w; w = GetWindow(w, GW_HWNDNEXT))
            if (GetDlgItem(w, id) && IsWindowVisible(w)) return w;
        return nullptr;
    }

    // The texts of the menu that a click on the panel's control drops (the menu is dismissed).
    std::vector<std::u16string> MenuTexts(UINT id)
    {
        TakeTrackedMenus();
        driver_.DismissMenu();
        driver_.Click(panel_, id);
        std::vector<std::u16string> texts;
        for (const TrackedMenuRecord& menu : TakeTrackedMenus())
            for (const TrackedMenuItem& item : menu.items) texts.push_back(item.text);
        return texts;
    }

    SkinControlData* Control(UINT id) { return driver_.Control(panel_, id); }
    bool Visible(UINT id) { return Control(id) && (Control(id)->state & ZON_STATE_VISIBLE); }
    bool Enabled(UINT id) { return Control(id) && (Control(id)->state & ZON_STATE_ENABLED); }

    // The panel's pages (dials, switches, the distortion's pair) in the order they were placed (left to right, then down).
    std::vector<HWND> Pages()
    {
        std::vector<HWND> pages;
        for (HWND child = GetWindow(panel_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (driver_.Control(child, 29002) || driver_.WindowControl(child, 29002) || driver_.Control(child, 30003) ||
                driver_.WindowControl(child, 28401))
                pages.push_back(child);
        std::sort(pages.begin(), pages.end(), [](HWND a, HWND b) {
            RECT ra{}, rb{};
            GetWindowRect(a, &ra);
            GetWindowRect(b, &rb);
            return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
        });
        return pages;
    }
    RECT PageRect(HWND page)
    {
        RECT rect{};
        GetWindowRect(page, &rect);
        POINT corner{rect.left, rect.top};
        ScreenToClient(panel_, &corner);
        return RECT{corner.x, corner.y, corner.x + rect.right - rect.left, corner.y + rect.bottom - rect.top};
    }
    std::u16string PageText(HWND page, UINT id) { return driver_.Control(page, id) ? driver_.Control(page, id)->text : u"?"; }

    // The number edit open over a page (nullptr when none).
    static HWND NumberEdit(HWND page)
    {
        for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            WCHAR name[32] = {};
            GetClassNameW(child, name, 32);
            if (std::u16string(name) == kEditClassName && IsWindowVisible(child)) return child;
        }
        return nullptr;
    }
    // The mouse clicked on the middle of a page's label; the number edit the click opened, if any.
    HWND ClickLabel(HWND page, UINT label)
    {
        const SkinControlData* control = driver_.Control(page, label);
        if (!control) return nullptr;
        const RECT r = control->rect;
        EXPECT_TRUE(driver_.ClickAt(page, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2})) << label;
        return NumberEdit(page);
    }
    // A number typed into an open edit and ended with Enter.
    void TypeNumber(HWND edit, const std::u16string& text)
    {
        driver_.TypeText(edit, text);
        driver_.PressKey(edit, VK_RETURN);
        Settle();
    }

    // The slot's effect as the other client reads it.
    ComRef<IUnknown> OtherEffect(size_t slot = 0)
    {
        ComRef<IUnknown> effect;
        effect.Received(CallMethod(other_.EffectSlots()[slot].Get(), 11, 0u, effect.Out()));
        return effect;
    }
    DWORD ServerValue(UINT index, size_t slot = 0)
    {
        DWORD value = 0, type = 0;
        EXPECT_EQ(CallMethod(OtherEffect(slot).Get(), 19, index, &value, &type, 0u), S_OK);
        return value;
    }
    // The engine index at that byte offset of a parameter map block, as the slot's own effect gives it.
    UINT BlockParam(const GUID& block, UINT size, size_t offset)
    {
        std::vector<DWORD> words(size / 4);
        EXPECT_EQ(CallMethod(OtherEffect().Get(), 11, block, size, static_cast<void*>(words.data())), S_OK);
        return words[offset / 4];
    }
    std::vector<DWORD> ServerValues(size_t slot = 0)
    {
        DWORD count = 0;
        CallMethod(OtherEffect(slot).Get(), 12, &count);
        std::vector<DWORD> values;
        for (UINT i = 0; i < count; ++i) values.push_back(ServerValue(i, slot));
        return values;
    }
    EffectTypeInfo SlotEffect(size_t slot = 0)
    {
        EffectTypeInfo info{};
        CallMethod(OtherEffect(slot).Get(), 3, &info);
        return info;
    }
    static CString Text(UINT id)
    {
        static const std::vector<std::pair<UINT, std::u16string>> kTexts = {
            {1, u"Effects Editor"}, {9, u"Mix"}, {13, u"No Effect"}, {24, u"(none)"}, {25, u"Slot"}, {301, u"Chorus"},
            {307, u"Reverb"}};
        for (const auto& [key, text] : kTexts)
            if (key == id) return CString(text);
        return CString();
    }

    IKVSDEffectEditor* editor_ = nullptr;
    HWND panel_ = nullptr;
    CComponentSettings settings_;
};
