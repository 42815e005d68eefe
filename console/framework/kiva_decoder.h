#pragma once
// The Dolby and DTS decoders and the S/PDIF feature with its output and input. Their settings are the
// base's forwarding operations: odd decoder methods read a DWORD, even ones write it; a decoder state of
// 0 means decoding on.
#include "console/framework/kiva_base.h"

// Adapter, else endpoint, else device; TRUE when attached already.
class CKIVADolby : public CKIVABase {
public:
    ~CKIVADolby() override { CKIVADolby::Detach(); }
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }
};

class CKIVADTS : public CKIVABase {
public:
    ~CKIVADTS() override { CKIVADTS::Detach(); }
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }
};

// Method 3 (0, IUnknown**) gives the output, method 4 (0, IUnknown**) the input (CallFeature3x2/4x2).
class CKIVASpdif : public CKIVABase {
public:
    ~CKIVASpdif() override { CKIVASpdif::Detach(); }
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }
};

// An output or input the S/PDIF feature handed out; Attach takes over the caller's reference.
class CKIVASpdifPort : public CKIVABase {
public:
    ~CKIVASpdifPort() override { CKIVASpdifPort::Detach(); }
    void Detach() override { DetachFeature(); }
    BOOL Attach(IUnknown* port);
};
class CKIVASpdifOut : public CKIVASpdifPort {};
class CKIVASpdifIn : public CKIVASpdifPort {};

// The digital screen's binding: the S/PDIF feature of the device and endpoint gives its output (input),
// which a new wrapper takes and advises with the callback. NULL at the first failure.
CKIVASpdifOut* BindSpdifOutput(IKVApi* device, IKVEndpoint* endpoint, NotifyCallback callback, void* context);
CKIVASpdifIn* BindSpdifInput(IKVApi* device, IKVEndpoint* endpoint, NotifyCallback callback, void* context);
