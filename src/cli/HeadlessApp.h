#pragma once

#include "linux/runtime/StdLoop.h"
#include "core/session/AppState.h"

#include <memory>

namespace parlune::cli {

// AppState over the headless platform, for commands that read or change the user's settings.
// Event lines go to standard error, so standard output carries only the command's result.
struct HeadlessApp {
    enum class Settings { readOnly, readWrite };
    // Commands that change no setting run read-only, so they never write the settings file.
    explicit HeadlessApp(Settings settings = Settings::readOnly);
    StdLoop loop;
    std::shared_ptr<AppState> app;
};

}  // namespace parlune::cli
