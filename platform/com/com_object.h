#pragma once
// The reference count and QueryInterface every COM object of ours shares: an object implementing
// Interfaces answers each one's IID (the first also IUnknown); an IID one interface stands for besides its
// own comes through More.
#include <atomic>
#include <tuple>

#include "platform/com/unknown.h"

namespace com {

// Each interface's IID, given once beside the interface by SPX_COM_IID (at global scope).
template <class I>
struct IidOf;

template <class... Interfaces>
class Object : public Interfaces... {
public:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

    virtual ~Object() = default;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown) *object = static_cast<First*>(this);
        ((*object == nullptr && riid == IidOf<Interfaces>::Value ? (void)(*object = static_cast<Interfaces*>(this))
                                                                 : (void)0),
         ...);
        if (!*object) *object = More(riid);
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual void* More(REFIID) { return nullptr; }

private:
    std::atomic<ULONG> refs_{1};
};

} // namespace com

#define SPX_COM_IID(I, iid) \
    template <>             \
    struct com::IidOf<I> {  \
        static constexpr const IID& Value = iid; \
    }

SPX_COM_IID(IClassFactory, IID_IClassFactory);
