#pragma once
// The tests' way to the server's objects as the consoles take them: an interface asked for, and an object
// handed out through an IUnknown**.
#include <gtest/gtest.h>

#include "platform/com/com_ref.h"

template <class I>
ComRef<I> As(IUnknown* object, const IID& iid)
{
    ComRef<I> out;
    EXPECT_EQ(object->QueryInterface(iid, out.OutVoid()), S_OK);
    return out;
}

// What a method hands out through an IUnknown** is the interface itself (its first base).
template <class I>
ComRef<I> Take(ComRef<IUnknown>& object)
{
    return ComRef<I>(reinterpret_cast<I*>(object.Detach()));
}
