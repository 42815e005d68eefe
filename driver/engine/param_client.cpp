/*
 * Links a parameter source; a late detach leaves a newer model attached.
 */
#include "driver/engine/param_client.h"

CParamClient::~CParamClient() { Model = nullptr; }

void CParamClient::AttachModel(IParamModel* model) { Model = model; }

void CParamClient::DetachModel(IParamModel* model)
{
    if (Model == model) {
        Model = nullptr;
    }
}
