#include <gtest/gtest.h>

#include "platform/base/hresult.h"
#include "platform/base/interlocked.h"
#include "platform/base/ntstatus.h"

TEST(Status, SeverityClasses)
{
    EXPECT_TRUE(NT_SUCCESS(STATUS_PENDING));
    EXPECT_FALSE(NT_SUCCESS(STATUS_BUFFER_OVERFLOW));
    EXPECT_TRUE(NT_WARNING(STATUS_BUFFER_OVERFLOW));
    EXPECT_TRUE(NT_ERROR(STATUS_INVALID_PARAMETER));
    EXPECT_EQ(static_cast<ULONG>(STATUS_NOT_SUPPORTED), 0xC00000BBu);
}

TEST(Status, Win32ErrorsMapToHresults)
{
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), E_INVALIDARG);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
    EXPECT_EQ(HRESULT_CODE(E_ACCESSDENIED), 5u);
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

TEST(Interlocked, ReturnValuesFollowWindows)
{
    volatile LONG value = 5;
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedExchangeAdd(&value, 4), 6);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 3), 10);  // no match: unchanged
    EXPECT_EQ(value, 10);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 10), 10);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(InterlockedOr(&value, 6), 1);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(InterlockedDecrement(&value), 6);
}
