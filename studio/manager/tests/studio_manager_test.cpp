// The plug-in manager as the console uses it: created through Linkbase over installed plug-ins.
#include <gtest/gtest.h>

#include <algorithm>

#include "console/framework/testing/run_program.h"
#include "outside/linkbase/linkbase.h"
#include "platform/registry/temp_registry.h"
#include "studio/shared/kvsd_manager.h"
#include "studio/shared/testing/probe_plugin_driver.h"

namespace {

// Runs the real installer, then creates the manager through Linkbase. registry_ is a member, so
// the temporary registry is in place before SetUp starts the installer.
class StudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--component", STUDIOHUB_PATH, "--component", STUDIOSIDE_PATH,
                              "--component", PROBE_INPUTS_PATH, "--component", PROBE_OUTPUTS_PATH}),
                  0);
        // The drivers are loaded before any plug-in is created, so a test can order a creation to
        // fail and read the calls afterwards.
        inputs_.Load(PROBE_INPUTS_PATH);
        outputs_.Load(PROBE_OUTPUTS_PATH);
        ASSERT_EQ(
            KVCreateInstance(CLSID_StudioManager, nullptr, 0, IID_IKVSDManager, reinterpret_cast<void**>(&manager_)),
            KVINTRFC_OK);
    }
    void TearDown() override
    {
        // The manager goes first, while the probe libraries are still loaded, because its release
        // deletes the plug-ins it keeps. It is null when a test has released it already.
        if (manager_) manager_->Release();
        inputs_.Unload();
        outputs_.Unload();
        KVFreeUnusedLibraries();
    }

    // The record still belongs to the manager; null means that no plug-in of that class was kept.
    static const KVSDPLUGINREC* Find(const KVSDPluginList& records, const CLSID& clsid)
    {
        auto found = std::find_if(records.begin(), records.end(), [&](KVSDPLUGINREC* r) { return r->clsid == clsid; });
        return found == records.end() ? nullptr : *found;
    }

    TempRegistry registry_;
    ProbePluginDriver inputs_;
    ProbePluginDriver outputs_;
    IKVSDManager* manager_ = nullptr;
};

TEST_F(StudioManagerTest, FindsEveryStudioPluginAndKeepsASecondInitialisedInstance)
{
    KVPLUGININFO info{};
    EXPECT_EQ(manager_->GetInfo(&info), S_OK);
    EXPECT_EQ(info.nVersionMajor, 1u);
    EXPECT_EQ(info.nVersionMinor, 0u);
    EXPECT_EQ(info.nVersionExtra, 1u);

    UINT count = 0;
    UINT size = 0;
    KVSDPluginList records;
    ASSERT_EQ(manager_->GetPlugins(&count, &records, &size), S_OK);
    // The probes for inputs and outputs and the auxiliary plug-in from the side library.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(size, sizeof(KVSDPLUGINREC));
    ASSERT_EQ(records.size(), 3u);
    for (const CLSID* clsid : {&CLSID_StudioInputs, &CLSID_StudioOutputs, &CLSID_StudioAux}) {
        const KVSDPLUGINREC* record = Find(records, *clsid);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->plugin);
        // The four sides joined by OR are 0 only when each one is 0.
        EXPECT_EQ(record->rect.left | record->rect.top | record->rect.right | record->rect.bottom, 0);
    }
    EXPECT_EQ(Find(records, CLSID_StudioInputs)->name, CString(u"Probe inputs"));
    // The first instance describes itself and goes; the second is made meanwhile and initialised.
    const std::vector<std::string> expected{"Describe", "Initialise 78FFF8E9-AC82 KVSDPlugin 1", "Deleted"};
    // "Deleted" comes last because the first instance is still inside Describe while the second is
    // created and initialised. Two were made and one has gone, which leaves a live count of 1.
    EXPECT_EQ(inputs_.Calls(), expected);
    EXPECT_EQ(inputs_.LiveCount(), 1);
    EXPECT_EQ(outputs_.LiveCount(), 1);
}

TEST_F(StudioManagerTest, APluginWhoseSecondCreationFailsLeavesNoRecord)
{
    // Creation 1 is the instance that describes itself and creation 2 the one to be kept, so the
    // log has no "Initialise". The failure costs this plug-in its record, but GetPlugins still
    // succeeds with the other two.
    outputs_.FailCreation(2);
    KVSDPluginList records;
    UINT count = 0;
    ASSERT_EQ(manager_->GetPlugins(&count, &records, nullptr), S_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Find(records, CLSID_StudioOutputs), nullptr);
    EXPECT_NE(Find(records, CLSID_StudioInputs), nullptr);
    EXPECT_EQ(outputs_.LiveCount(), 0);
    EXPECT_EQ(outputs_.Calls(), std::vector<std::string>({"Describe", "Deleted"}));
}

TEST_F(StudioManagerTest, ForwardsToEveryPluginAndTheFinalReleaseReleasesEachOnce)
{
    ASSERT_EQ(manager_->GetPlugins(nullptr, nullptr, nullptr), S_OK);
    // Reading the calls also clears them, so the lists below hold only what was forwarded.
    inputs_.Calls();
    outputs_.Calls();
    EXPECT_EQ(manager_->CommandAll(KVSDCMD_BRACKET1, 7, 2), S_OK);
    EXPECT_EQ(manager_->SetRectAll(1, 2, 3, 4), S_OK);
    // The length 4 arrives unchanged beside a text of three characters.
    EXPECT_EQ(manager_->SetStateAll(4, CString(u"abc")), S_OK);
    const std::vector<std::string> expected{"Command F0000001 7 2", "SetRect 1 2 3 4", "SetState 4 abc"};
    EXPECT_EQ(inputs_.Calls(), expected);
    EXPECT_EQ(outputs_.Calls(), expected);

    manager_->Release();
    // Keeps TearDown from releasing the manager a second time.
    manager_ = nullptr;
    // A single "Deleted", although both the final release and the destructor release the plug-ins.
    EXPECT_EQ(inputs_.Calls(), std::vector<std::string>({"Deleted"}));
    EXPECT_EQ(outputs_.Calls(), std::vector<std::string>({"Deleted"}));
    EXPECT_EQ(inputs_.LiveCount(), 0);
}

TEST_F(StudioManagerTest, ASecondGetPluginsAppendsASecondSet)
{
    UINT count = 0;
    ASSERT_EQ(manager_->GetPlugins(&count, nullptr, nullptr), S_OK);
    ASSERT_EQ(manager_->GetPlugins(&count, nullptr, nullptr), S_OK);
    // Three records from each of the two calls. After ReleasePlugins the count starts again from
    // nothing and returns to 3.
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(manager_->ReleasePlugins(), S_OK);
    ASSERT_EQ(manager_->GetPlugins(&count, nullptr, nullptr), S_OK);
    EXPECT_EQ(count, 3u);
}

} // namespace
