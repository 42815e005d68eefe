#pragma once
// The Leisure screens' tests with the card heard under them.
#include <utility>

#include "console/framework/testing/heard_card.h"
#include "console/leisure/tests/leisure_screen_fixture.h"

namespace leisure_test {

using ::HeardCard;

// A screen's fixture (one with the console's window_ and the screen_ it opened) with the driver and card
// running; the screen is left at the end, which stops a tone and drains the card.
template <class Fixture>
class HeardScreenTest : public Fixture {
protected:
    explicit HeardScreenTest(CardConfig config = {}) : heard_(std::move(config)) {}
    void SetUp() override
    {
        Fixture::SetUp();
        heard_.Start();
    }
    void TearDown() override
    {
        if (this->screen_ && IsWindow(this->screen_))
            heard_.Stepping([&] {
                PostMessageW(this->window_, WM_GOTOSCREEN, 1, 1);
                this->Pump();
            });
        heard_.Stop();
        Fixture::TearDown();
    }

    HeardCard heard_;
};

}  // namespace leisure_test
