#pragma once

#include "core/config/DeploymentConfig.h"
#include "core/runtime/Task.h"
#include "core/speech/ModelCatalog.h"
#include "platform/HttpClient.h"

namespace parlune {

// The model catalogue in use: the one at the deployment's `modelCatalogURL` (an http(s) address,
// or a file path) when it can be fetched and read, else the built-in one with a log line saying
// why the deployment's was not used.
Task<ModelCatalog> loadModelCatalog(HttpClient& http, const DeploymentConfig& deployment);

}  // namespace parlune
