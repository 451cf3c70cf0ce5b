#include "linux/models/ModelDoctor.h"

namespace parlune::doctor {

Check recogniserCheck(RecognizerChoice recognizer, const std::string& selectedModel, const ModelStore& store) {
    const std::string name = "Recogniser";
    std::string detail = recognizer == RecognizerChoice::server ? "the transcription server gives the final text"
                                                                : "on this computer";
    if (selectedModel.empty()) {
        return passed(name, Need::optional, detail + ", PocketSphinx (no neural speech model chosen)",
                      "`parlune model list` shows the models that can be downloaded");
    }
    const CatalogModel* model = store.catalog().find(selectedModel);
    if (model == nullptr) {
        return failed(name, Need::optional, detail + ", speech model \"" + selectedModel + "\", which the catalogue does not list",
                      "choose another one in Settings → Speech models");
    }
    detail += ", speech model " + model->name + " (" + rawValue(model->family) + ")";
    if (const auto layout = store.installedLayout(model->name)) {
        return passed(name, Need::optional, detail + ", installed in " + layout->folder);
    }
    return failed(name, Need::optional, detail + ", not downloaded", "run: parlune model get " + model->name);
}

}  // namespace parlune::doctor
