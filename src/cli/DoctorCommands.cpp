// parlune doctor

#include "cli/Command.h"
#include "cli/HeadlessApp.h"
#include "core/log/Log.h"
#include "linux/doctor/DesktopChecks.h"
#include "linux/http/CurlHttpClient.h"
#include "linux/models/ModelCatalogSource.h"
#include "linux/models/ModelDoctor.h"
#include "linux/runtime/StdLoop.h"
#include "linux/platform/DeploymentConfigFile.h"

#include <cstdlib>
#include <iostream>
#include <optional>

namespace parlune::cli {
namespace {

using namespace std::chrono_literals;

// Every probe bounds its own calls (2–3 s); this guards against one that blocks anyway.
constexpr std::chrono::milliseconds checkBound = 5s;

int runDoctor(const std::vector<std::string>& args) {
    if (!args.empty()) return usageError("doctor takes no arguments");
    RecordedHotkey hotkey;
    RecognizerChoice recognizer = RecognizerChoice::device;
    std::string speechModel;
    {
        HeadlessApp headless;
        hotkey = *headless.app->selectedHotkey();
        recognizer = headless.app->selectedRecognizer().get();
        speechModel = headless.app->selectedSpeechModel().get();
    }
    // The lines say what each check found; the adapters' own event lines would only repeat it.
    log::setSink([](std::string_view) {});
    const auto deployment = loadDeploymentConfig();

    auto probes = doctor::desktopProbes(hotkey, deployment);
    probes.push_back({"Recogniser", doctor::Need::optional, [recognizer, speechModel, deployment] {
                          StdLoop loop;
                          CurlHttpClient http(loop);
                          std::optional<ModelCatalog> catalog;
                          auto load = [](HttpClient& client, const DeploymentConfig& config,
                                         std::optional<ModelCatalog>& into) -> Task<void> {
                              into = co_await loadModelCatalog(client, config);
                          };
                          const TaskHandle task = spawn(loop, load(http, deployment, catalog));
                          loop.runUntil([&] { return task.isDone(); }, checkBound);
                          const ModelStore store(ModelStore::defaultRoot(), catalog.value_or(ModelCatalog::builtIn()));
                          return doctor::recogniserCheck(recognizer, speechModel, store);
                      }});
    const auto run = doctor::runProbes(probes, checkBound,
                                       [](const doctor::Check& check) { std::cout << shown(doctor::formatLine(check)) << std::endl; });
    std::cout << doctor::summaryLine(run.checks) << std::endl;
    const int status = doctor::exitStatus(run.checks);
    // A probe still blocked in a dead daemon cannot be joined: leave without waiting for it.
    if (run.abandoned) std::_Exit(status);
    return status;
}

const bool registered = registerCommand(
    {"doctor",
     "  doctor                     check this desktop for dictation, one line per check with what to do;\n"
     "                             exit status 0 when everything dictation needs is there\n",
     runDoctor});

}  // namespace
}  // namespace parlune::cli
