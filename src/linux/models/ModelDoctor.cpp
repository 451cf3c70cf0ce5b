#include "linux/models/ModelDoctor.h"

namespace parlune::doctor {

Check recogniserCheck(RecognizerChoice recognizer, const std::string& selectedModel, const ModelStore& store) {
    const std::string name = "Recogniser";
    const std::string listAdvice = "`parlune model list` shows the models that can be downloaded";
    switch (recognizer) {
        case RecognizerChoice::server:
            return passed(name, Need::optional, "the transcription server gives the final text, PocketSphinx the partial results");
        case RecognizerChoice::device:
            return passed(name, Need::optional, "PocketSphinx on this computer", selectedModel.empty() ? listAdvice : "");
        case RecognizerChoice::model:
            break;
    }
    const std::string fallback = "; dictation uses PocketSphinx until then";
    if (selectedModel.empty()) {
        return failed(name, Need::optional, "a speech model on this computer, but none is chosen" + fallback,
                      "choose one in Settings → Speech models");
    }
    const CatalogModel* model = store.catalog().find(selectedModel);
    if (model == nullptr) {
        return failed(name, Need::optional,
                      "speech model \"" + selectedModel + "\", which the catalogue does not list; dictation uses PocketSphinx",
                      "choose another one in Settings → Speech models");
    }
    const std::string detail = "speech model " + model->name + " (" + rawValue(model->family) + ") on this computer";
    if (const auto layout = store.installedLayout(model->name)) {
        return passed(name, Need::optional, detail + ", installed in " + layout->folder);
    }
    return failed(name, Need::optional, detail + ", not downloaded" + fallback, "run: parlune model get " + model->name);
}

}  // namespace parlune::doctor
