#pragma once
// One registration on an effect object's events, for the panel and the pages that follow their effect: made
// once on the effect, switched off around the holder's own writes, removed by Off or with the holder.
#include <memory>

#include "console/framework/kiva_base.h"

class CEffectAdvise {
public:
    CEffectAdvise() = default;
    CEffectAdvise(const CEffectAdvise&) = delete;
    CEffectAdvise& operator=(const CEffectAdvise&) = delete;
    ~CEffectAdvise() { Off(); }

    // Registers callback on the effect (nothing without one); a registration already made stays.
    void On(IUnknown* effect, NotifyCallback callback, void* context)
    {
        if (!effect) return;
        if (!advise_) {
            advise_ = std::make_unique<CKIVABase>();
            advise_->AttachObject(effect);
        }
        if (!cookie_) cookie_ = advise_->Advise(callback, context);
    }
    void Off()
    {
        if (advise_) {
            if (cookie_) advise_->Unadvise(cookie_);
            advise_->Detach();
        }
        cookie_ = 0;
        advise_.reset();
    }
    void Notify(BOOL on)
    {
        if (advise_ && cookie_) advise_->EnableNotify(on, cookie_);
    }

private:
    std::unique_ptr<CKIVABase> advise_;
    UINT cookie_ = 0;
};
