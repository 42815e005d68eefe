#pragma once
// The tests' event sinks of the device-control server: what a console's sink hears, kept to be looked at.
#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "outside/devicecontrol/kiva_interfaces.h"

struct Heard {
    UINT Event, P1, P2;
    void* Context = nullptr;
    std::thread::id Thread{};
    bool operator==(const Heard& o) const { return Event == o.Event && P1 == o.P1 && P2 == o.P2; }
};

inline std::ostream& operator<<(std::ostream& out, const Heard& h)
{
    return out << "{" << h.Event << ", 0x" << std::hex << h.P1 << ", " << std::dec << h.P2 << "}";
}

// Reference counting of the tests' sinks.
class TestSink : public INotifySink {
public:
    virtual ~TestSink() = default;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid != IID_IUnknown && riid != IID_INotifySink) return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// A sink that keeps what it hears; OnNotify runs inside Notify when set.
class RecordingSink final : public TestSink {
public:
    HRESULT Notify(ULONG event, ULONG p1, ULONG p2, void* context) override
    {
        if (OnNotify) OnNotify(event, p1, p2);
        std::lock_guard lock(lock_);
        heard_.push_back({static_cast<UINT>(event), static_cast<UINT>(p1), static_cast<UINT>(p2), context,
                          std::this_thread::get_id()});
        return S_OK;
    }
    std::vector<Heard> Events()
    {
        std::lock_guard lock(lock_);
        return heard_;
    }
    void Clear()
    {
        std::lock_guard lock(lock_);
        heard_.clear();
    }
    std::function<void(ULONG, ULONG, ULONG)> OnNotify;

private:
    std::mutex lock_;
    std::vector<Heard> heard_;
};
