/*
 * Registers the effects component by class name through a static factory, so the framework can
 * create it, and gives it a Process that leaves every frame unchanged.
 */
#include "outside/weft/proc/effect_processor.h"

#include "outside/weft/object_factory.h"

namespace tavrin {

namespace {

ObjectFactoryClass<CEffectProcessor> effectFactory("CEffectProcessor", "Effect", false, 1, 0, "Recording effects",
                                                   "No usage notes provided");

} // namespace

CEffectProcessor::CEffectProcessor() : CComponent("CEffectProcessor") {}

CEffectProcessor::~CEffectProcessor() = default;

void CEffectProcessor::Process(const PcmFormat&, BYTE*, size_t) {}

} // namespace tavrin
