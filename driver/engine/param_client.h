#pragma once
// The link from a render object (engine settings, voice, mix bus) to the control-surface object
// that feeds it parameters. The render object runs the model's per-period update before it uses
// its parameters.
class CParamClient;

class IParamModel {
public:
    // Takes the model's changes into the render object that calls it.
    virtual void UpdatePeriod(CParamClient& client) = 0;

protected:
    ~IParamModel() = default;
};

class CParamClient {
public:
    CParamClient() = default;
    CParamClient(const CParamClient&) = delete;
    CParamClient& operator=(const CParamClient&) = delete;
    virtual ~CParamClient();

    virtual void AttachModel(IParamModel* model);
    // Clears the link only when it is the given model.
    virtual void DetachModel(IParamModel* model);

    IParamModel* Model = nullptr;  // not owned
};
