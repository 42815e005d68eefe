/*
 * Prepare allocates a spreading processor and the link, and ApplySettings then picks the one that
 * runs and hands it the collected change bits. While both exist, further Prepare calls only
 * refresh the mask, the rate and the flags. The spreader wins over the link when both are enabled,
 * and the link can run in mode 2 alone.
 */
#include "driver/engine/stereo_processor.h"

#include "driver/engine/stereo_duplication.h"
#include "driver/engine/stereo_upmix.h"

bool CStereoSourceStage::Prepare(const SampleFormat& engineOutput, CChannelRenderer& renderer, ULONG period,
                                 ULONG mixRate, bool upmixCapable)
{
    if (Processor == nullptr) {
        if (upmixCapable) {
            Processor = new CStereoUpmixProcessor(*this, renderer);
        } else {
            Processor = new CStereoDuplicationProcessor(*this, renderer);
        }
        Link = new CStereoProcessorLink(*this, renderer);
        if (Processor == nullptr || Link == nullptr || !Processor->Configure(period) || !Link->Configure(period)) {
            // Dropping both leaves Processor null, so the next Prepare allocates again instead of
            // using a half-configured pair.
            Release();
            return false;
        }
    }
    Flags = StageAllChanges;
    OutputMask = engineOutput.ChannelMask;
    MixRate = mixRate;
    return true;
}

ULONG CStereoSourceStage::OutputMode() const
{
    if (StereoOutput()) {
        return Headphones ? 0 : 1;
    }
    return 2;
}

void CStereoSourceStage::ApplySettings()
{
    if (Processor == nullptr) {
        return;
    }
    Processor->TakeChanges();
    Link->TakeChanges();
    const ULONG mode = OutputMode();
    if ((Flags & 0x33) != 0 || (Processor->Settings.PreviousFlags[mode] & 1) != 0 || (Link->Settings.PreviousFlags & 1) != 0) {
        CStereoProcessor* active = nullptr;
        if (Processor->Settings.Enable[mode] != 0) {
            active = Processor;
        } else if (mode == 2 && Link->Settings.Enable != 0) {
            active = Link;
        }
        // A processor that was idle has missed the bits cleared at the end of earlier calls, so it
        // gets the full set.
        if (active != nullptr && active != Active) {
            Flags = StageAllChanges;
        }
        Active = active;
    }
    if (Active != nullptr) {
        Active->Apply(Flags);
    }
    Flags = 0;
}

void CStereoSourceStage::Release()
{
    if (Processor != nullptr) {
        Processor->Release();
    }
    if (Link != nullptr) {
        Link->Release();
    }
    delete Processor;
    delete Link;
    Processor = nullptr;
    Link = nullptr;
    Active = nullptr;
}
