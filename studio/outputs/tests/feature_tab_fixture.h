#pragma once
// The mixer pane hosted over the effects driver: a feature tab chosen as a person clicks it, its page's
// controls, and the driver's values as a KS client reads and writes them.
#include <algorithm>
#include <optional>

#include "driver/interface/driver_property_sets.h"
#include "rig/testing/control_client.h"
#include "rig/testing/driver_image.h"
#include "studio/outputs/outputs_wnd.h"
#include "studio/outputs/tests/outputs_fixture.h"

class FeatureTabFixture : public OutputsFixture {
protected:
    void SetUp() override
    {
        OutputsFixture::SetUp();
        if (HasFatalFailure()) return;
        image_.Start();
    }
    void TearDown() override
    {
        OutputsFixture::TearDown();
        image_.Stop();
    }

    // The tab of that text clicked; its page, found by one of its controls.
    HWND OpenTab(const std::u16string& text, UINT pageControl)
    {
        SkinWindowData* tabs = driver_.WindowControl(pane_, kTabControlId);
        if (!tabs) return nullptr;
        const auto found = std::find_if(tabs->tabs.begin(), tabs->tabs.end(),
                                        [&](const SkinTabItem& tab) { return tab.text == text; });
        if (found == tabs->tabs.end()) return nullptr;
        RECT client{};
        GetClientRect(tabs->window, &client);
        const LONG count = static_cast<LONG>(tabs->tabs.size());
        const LONG width = std::min<LONG>(100, (client.right - client.left) / count);
        const LONG index = static_cast<LONG>(found - tabs->tabs.begin());
        if (!driver_.ClickAt(tabs->window, POINT{index * width + width / 2, 4})) return nullptr;
        Settle();
        page_ = driver_.FindControlOwner(pane_, pageControl);
        return page_;
    }
    SkinControlData* PageControl(UINT id) { return driver_.Control(page_, id); }
    bool Enabled(UINT id) { return PageControl(id) && (PageControl(id)->state & ZON_STATE_ENABLED) != 0; }
    bool Shown(UINT id) { return PageControl(id) && (PageControl(id)->state & ZON_STATE_VISIBLE) != 0; }
    bool PageChecked(UINT id) { return PageControl(id) && PageControl(id)->checked; }
    void ClickPage(UINT id)
    {
        EXPECT_TRUE(driver_.Click(page_, id)) << id;
        Settle();
    }
    void DragPage(UINT id, int position)
    {
        EXPECT_TRUE(driver_.DragSlider(page_, id, position)) << id;
        Settle();
    }
    // What a KS client reads from the driver.
    LONG DriverValue(const GUID& set, ULONG id, std::optional<ULONG> index = {})
    {
        LONG value = 0x5A5A5A5A;
        EXPECT_EQ(control_client::Get(image_.Handle(), set, id, &value, index).Error, 0u);
        return value;
    }
    void SetDriverValue(const GUID& set, ULONG id, LONG value, std::optional<ULONG> index = {})
    {
        ASSERT_EQ(control_client::Set(image_.Handle(), set, id, value, index).Error, 0u);
    }
    // The server's polls run until done says so (at most two seconds of the virtual clock).
    template <class Done>
    bool SettleUntil(Done done)
    {
        for (int poll = 0; poll < 20; ++poll) {
            Settle();
            if (done()) return true;
            DcsTest::AdvanceClock(100);
        }
        Settle();
        return done();
    }

    CapabilityTable capabilities_{AllOn()};
    DriverImage image_;
    HWND page_ = nullptr;
};
