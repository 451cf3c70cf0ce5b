#pragma once

#include "core/doctor/DoctorReport.h"
#include "core/session/Workers.h"
#include "linux/models/ModelStore.h"

#include <string>

namespace parlune::doctor {

// The "Recogniser" line of the doctor: who gives the final text, and the chosen neural speech
// model with whether it is installed.
Check recogniserCheck(RecognizerChoice recognizer, const std::string& selectedModel, const ModelStore& store);

}  // namespace parlune::doctor
