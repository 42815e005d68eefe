#pragma once
// The feature wrappers' tests: the server with the card's endpoints, its device, the speaker and headphone
// endpoints as the adapter manager finds them, and a callback that records what the server delivers.
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "console/framework/console_adapter_mgr.h"
#include "console/framework/kiva_base.h"
#include "console/framework/testing/server/device_server_fixture.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/devicecontrol/server_runtime.h"
#include "platform/ks/ks_guids.h"

struct Delivered {
    ULONG Event, P1, P2;
    void* Context;
    bool operator==(const Delivered& o) const { return Event == o.Event && P1 == o.P1 && P2 == o.P2 && Context == o.Context; }
};

class KivaWrapperTest : public DeviceServerFixture {
protected:
    void SetUp() override
    {
        DeviceServerFixture::SetUp();
        ASSERT_TRUE(server_.Create());
        ASSERT_TRUE(server_.First());
        OpenEndpoints();
        Take();
    }
    void OpenEndpoints()
    {
        manager_ = std::make_unique<CConsoleAdapterMgr>(nullptr);
        const std::u16string id = EndpointId(cardaudio::kSpeakers);
        ASSERT_TRUE(manager_->Init(id.c_str(), 0));
        speakers_ = manager_->FindEndpointByType(KSNODETYPE_SPEAKER);
        ASSERT_NE(speakers_, nullptr);
    }
    // Every server object let go, so the server starts again from its store.
    void Restart()
    {
        Take();
        manager_.reset();
        speakers_ = nullptr;
        server_.Detach();
        DcsTest::Drain();
        ASSERT_EQ(dcs::Runtime::Current(), nullptr);
        ASSERT_TRUE(server_.Create());
        ASSERT_TRUE(server_.First());
        OpenEndpoints();
    }
    void TearDown() override
    {
        DcsTest::Drain();
        manager_.reset();
        server_.Detach();
        DeviceServerFixture::TearDown();
    }
    IKVApi* Device() const { return server_.Current(); }

    // The callback wrappers are advised with; Take drains the server first.
    static HRESULT Record(ULONG event, ULONG p1, ULONG p2, void* context)
    {
        std::lock_guard lock(lock_);
        heard_.push_back({event, p1, p2, context});
        return 0;
    }
    static std::vector<Delivered> Take()
    {
        DcsTest::Drain();
        std::lock_guard lock(lock_);
        return std::exchange(heard_, {});
    }

    // A float value of the wrapper's feature times 100, rounded: dB read as mB, Hz as centihertz.
    template <class Wrapper, class... Lead>
    static long Hundredths(const Wrapper& wrapper, UINT slot, Lead... lead)
    {
        float value = -999;
        EXPECT_EQ(wrapper.CallFeature(slot, lead..., &value), S_OK);
        return std::lround(value * 100);
    }

    CKIVADevice server_;
    std::unique_ptr<CConsoleAdapterMgr> manager_;
    IKVEndpoint* speakers_ = nullptr;

private:
    static inline std::mutex lock_;
    static inline std::vector<Delivered> heard_;
};

inline std::ostream& operator<<(std::ostream& out, const Delivered& d)
{
    return out << "{" << d.Event << ", 0x" << std::hex << d.P1 << ", 0x" << d.P2 << std::dec << "}";
}
