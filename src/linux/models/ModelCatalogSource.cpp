#include "linux/models/ModelCatalogSource.h"

#include "core/log/Log.h"

#include <fstream>
#include <sstream>

namespace parlune {

using namespace std::chrono_literals;

namespace {

constexpr std::size_t maxCatalogueBytes = 4 * 1024 * 1024;

void notUsed(const std::string& url, const std::string& why) {
    log::line("Model catalogue at " + url + " not used (" + why + "); using the built-in one");
}

}  // namespace

Task<ModelCatalog> loadModelCatalog(HttpClient& http, const DeploymentConfig& deployment) {
    const std::string& url = deployment.modelCatalogURL;
    if (url.empty()) co_return ModelCatalog::builtIn();
    std::string text;
    if (url.starts_with("/") || url.starts_with("file://")) {
        const std::string path = url.starts_with("file://") ? url.substr(7) : url;
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            notUsed(url, "the file cannot be read");
            co_return ModelCatalog::builtIn();
        }
        std::ostringstream content;
        content << file.rdbuf();
        text = content.str();
    } else {
        HttpRequest request;
        request.url = url;
        request.timeout = 15s;
        request.maxResponseBytes = maxCatalogueBytes;
        const HttpResult result = co_await http.send(std::move(request));
        if (result.error) {
            notUsed(url, *result.error);
            co_return ModelCatalog::builtIn();
        }
        if (result.status != 200) {
            notUsed(url, "HTTP " + std::to_string(result.status));
            co_return ModelCatalog::builtIn();
        }
        text = result.body;
    }
    auto parsed = ModelCatalog::parse(text);
    if (!parsed.error.empty()) notUsed(url, parsed.error);
    co_return std::move(parsed.catalog);
}

}  // namespace parlune
