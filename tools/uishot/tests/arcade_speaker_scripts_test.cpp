// The Arcade console's speakers tab pictured by its kept scripts: at 5.1 in the middle of the voice test, and
// with the speaker configurations not offered.
#include "tools/uishot/tests/kept_scripts.h"

namespace {

class ArcadeSpeakerScripts : public KeptScripts {
protected:
    ArcadeSpeakerScripts() : KeptScripts("console/arcade/uishot") {}
};

TEST_F(ArcadeSpeakerScripts, TheVoiceTestAtFiveOneAndNoShowArePictured)
{
    ASSERT_EQ(Run("speakers.txt"), 0) << err_;
    const std::string test = Dump("arcade-speakers-test");
    EXPECT_NE(test.find("window \"#32770\" id 3 "), std::string::npos) << test;
    EXPECT_NE(test.find("\"5.1 speakers\""), std::string::npos) << test;
    EXPECT_NE(test.find("\"Voice\""), std::string::npos) << test;
    // The front left speaker lit, the other five shown unlit, the side speakers (not on the endpoint) hidden.
    EXPECT_NE(test.find("id 38022 at 80,398 30x20 child is picture frame 1\n"), std::string::npos) << test;
    for (const char* unlit : {"id 38021 at 125,398 30x20 child is picture frame 0\n", "id 38023 at 170,398 30x20 child is picture frame 0\n",
                              "id 38024 at 80,454 30x20 child is picture frame 0\n", "id 38025 at 170,454 30x20 child is picture frame 0\n",
                              "id 38031 at 210,454 30x20 child is picture frame 0\n", "id 38026 at 80,426 30x20 child is picture frame 2 hidden disabled"})
        EXPECT_NE(test.find(unlit), std::string::npos) << unlit << "\n" << test;

    ASSERT_EQ(Run("speakers_noshow.txt"), 0) << err_;
    const std::string noshow = Dump("arcade-speakers-noshow");
    EXPECT_NE(noshow.find("window \"#32770\" id 3 "), std::string::npos) << noshow;
    EXPECT_EQ(noshow.find("control 38001 "), std::string::npos) << noshow;
    EXPECT_NE(noshow.find("control 38035 label at 20,370 190x20 \"2/2.1 speakers\""), std::string::npos) << noshow;
    EXPECT_NE(noshow.find("\"Headphones on\""), std::string::npos) << noshow;
}

} // namespace
