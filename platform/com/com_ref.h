#pragma once
// One owned reference to an interface: released when the holder goes or takes another; a copy holds a
// reference of its own.
#include <utility>

#include "platform/com/unknown.h"

template <class T>
class ComRef {
public:
    ComRef() = default;
    // Takes over a reference the caller holds.
    explicit ComRef(T* pointer) : pointer_(pointer) {}
    // A reference of its own to an interface the caller keeps holding.
    static ComRef Share(T* pointer)
    {
        if (pointer) pointer->AddRef();
        return ComRef(pointer);
    }
    ~ComRef() { Reset(); }
    ComRef(ComRef&& other) noexcept : pointer_(other.Detach()) {}
    ComRef& operator=(ComRef&& other) noexcept
    {
        if (this != &other) {
            Reset();
            pointer_ = other.Detach();
        }
        return *this;
    }
    ComRef(const ComRef& other) : pointer_(other.pointer_)
    {
        if (pointer_) pointer_->AddRef();
    }
    ComRef& operator=(const ComRef& other)
    {
        if (this != &other) *this = Share(other.pointer_);
        return *this;
    }

    T* Get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For an out argument: the old reference is released first.
    T** Out()
    {
        Reset();
        return &pointer_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    // The result of the call that filled Out(): what a failed call left there holds no reference and is
    // dropped unreleased. `if (FAILED(ref.Received(source->Get(ref.Out()))))`.
    HRESULT Received(HRESULT hr)
    {
        if (FAILED(hr)) pointer_ = nullptr;
        return hr;
    }
    // Another interface of the same object, held in `other`; other is empty when the object has none.
    template <class U>
    HRESULT QueryInto(REFIID iid, ComRef<U>& other) const
    {
        if (!pointer_) {
            other.Reset();
            return E_POINTER;
        }
        return other.Received(pointer_->QueryInterface(iid, other.OutVoid()));
    }
    // Hands the reference over to the caller.
    T* Detach() { return std::exchange(pointer_, nullptr); }
    void Reset()
    {
        if (pointer_) std::exchange(pointer_, nullptr)->Release();
    }

private:
    T* pointer_ = nullptr;
};
