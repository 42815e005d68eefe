#include "console/framework/kiva_upmix.h"

#include "console/framework/tests/kiva_wrapper_fixture.h"

namespace {

class UpmixWrapperTest : public KivaWrapperTest {};

DWORD Enabled(const CKIVAUpmix& upmix)
{
    DWORD on = 7;
    EXPECT_EQ(upmix.CallFeature9(&on), S_OK);
    return on;
}

}  // namespace

// The endpoint's upmix and the device's are the card's one: switched through either, heard by the other.
TEST_F(UpmixWrapperTest, SwitchesTheCardsUpmixThroughTheEndpointOrTheDevice)
{
    CKIVAUpmix byEndpoint, byDevice;
    ASSERT_TRUE(byEndpoint.Init(nullptr, speakers_));
    ASSERT_TRUE(byDevice.Init(Device(), nullptr));
    EXPECT_TRUE(byDevice.Init(Device(), nullptr));  // attached already
    ASSERT_EQ(byEndpoint.Enable(FALSE), S_OK);
    EXPECT_EQ(Enabled(byDevice), 0u);
    ASSERT_EQ(byDevice.Enable(TRUE), S_OK);
    EXPECT_EQ(Enabled(byEndpoint), 1u);
    CKIVAUpmix none;
    EXPECT_FALSE(none.Init(nullptr, nullptr));
    EXPECT_EQ(none.Enable(TRUE), E_FAIL);
}
