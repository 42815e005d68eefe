#include "platform/com/com_ref.h"

#include <gtest/gtest.h>

namespace {

inline constexpr IID IID_ICounted{0xA1B2C3D4, 0x0003, 0x0004, {1, 2, 3, 4, 5, 6, 7, 9}};

// An object that counts its references and answers for IUnknown only; `leaveOnFailure` stands for a
// callee that writes its out value even when it fails.
struct Counted final : IUnknown {
    ULONG refs = 1;
    void* leaveOnFailure = nullptr;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!IsEqualIID(riid, IID_IUnknown)) return *object = leaveOnFailure, E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};

}  // namespace

TEST(ComRef, EachHolderReleasesTheReferenceItHolds)
{
    Counted object;
    {
        ComRef<Counted> taken(&object);  // takes the first reference over
        EXPECT_EQ(object.refs, 1u);
        ComRef<Counted> shared = ComRef<Counted>::Share(&object);
        ComRef<Counted> copy = shared;
        EXPECT_EQ(object.refs, 3u);
        copy = taken;  // the copy's old reference goes, a new one comes
        EXPECT_EQ(object.refs, 3u);
        ComRef<Counted> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(object.refs, 3u);
        *moved.Out() = nullptr;  // an out argument releases what was held first
        EXPECT_EQ(object.refs, 2u);
    }
    EXPECT_EQ(object.refs, 0u);
    object.refs = 1;
    ComRef<Counted> handed(&object);
    EXPECT_EQ(handed.Detach(), &object);
    EXPECT_EQ(object.refs, 1u);
}

TEST(ComRef, QueryIntoHoldsTheAnswerAndNeverReleasesWhatAFailedCallLeft)
{
    Counted object;
    Counted stray;
    object.leaveOnFailure = &stray;
    {
        ComRef<Counted> held = ComRef<Counted>::Share(&object);
        ComRef<IUnknown> unknown;
        EXPECT_EQ(held.QueryInto(IID_IUnknown, unknown), S_OK);
        EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(&object));
        EXPECT_EQ(object.refs, 3u);
        ComRef<IUnknown> none;
        EXPECT_EQ(held.QueryInto(IID_ICounted, none), E_NOINTERFACE);
        EXPECT_FALSE(none);
        ComRef<Counted> empty;
        EXPECT_EQ(empty.QueryInto(IID_IUnknown, unknown), E_POINTER);
        EXPECT_FALSE(unknown);
        EXPECT_EQ(object.refs, 2u);
    }
    EXPECT_EQ(object.refs, 1u);
    EXPECT_EQ(stray.refs, 1u);
}
