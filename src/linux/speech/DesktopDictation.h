#pragma once

#include "core/speech/DictationManager.h"

#include <memory>

namespace parlune {

// The desktop's dictation manager: the sound server's default microphone and the US-English
// recogniser, whose model starts loading at once, and the transcription server (none: no server).
// Its neural recognisers too, made for the installed model it is given.
std::shared_ptr<DictationManager> makeDesktopDictationManager(EventLoop& loop, std::shared_ptr<TranscriptionServer> server);

// The neural recogniser of an installed speech model: the sherpa-onnx runtime, with the voice
// activity model beside it.
DictationManager::ModelRecognizerFactory neuralRecognizerFactory();

}  // namespace parlune
