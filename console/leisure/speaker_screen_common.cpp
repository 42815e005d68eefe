/*
 * Tries bass boost first and bass management only if that fails. What counts is whether the state
 * call succeeds, not the state it reads, so a feature that is switched off still gives an enabled
 * button.
 */
#include "console/leisure/speaker_screen_common.h"

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_speaker.h"
#include "platform/ks/ks_guids.h"

BOOL QuerySpeakerBassFeatures(CConsoleMgrBase* manager, IKVApi* device, BOOL* enabled)
{
    if (!manager) return FALSE;
    IKVEndpoint* endpoint = manager->FindEndpointByType(KSNODETYPE_SPEAKER);
    if (!endpoint) endpoint = manager->FindEndpointByType(KSNODETYPE_HEADPHONES);
    // Both start as failures, so a wrapper whose Init fails counts as a missing feature.
    HRESULT boostResult = E_FAIL, managementResult = E_FAIL;
    DWORD state = 0;
    {
        CKIVABassBoost boost;
        if (boost.Init(device, endpoint)) boostResult = boost.CallFeature11(&state);
    }
    if (SUCCEEDED(boostResult)) {
        *enabled = TRUE;
        return TRUE;
    }
    {
        CKIVABassManagement management;
        if (management.Init(device, endpoint)) managementResult = management.CallFeature8(&state);
    }
    if (SUCCEEDED(managementResult)) {
        *enabled = TRUE;
        return TRUE;
    }
    // One refusal is enough, whatever the other feature answered.
    if (boostResult == E_ACCESSDENIED || managementResult == E_ACCESSDENIED) {
        *enabled = FALSE;
        return TRUE;
    }
    return FALSE;
}
