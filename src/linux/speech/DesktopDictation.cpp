#include "linux/speech/DesktopDictation.h"

#include "linux/speech/PocketSphinxRecognizer.h"
#include "linux/speech/PulseAudioEngine.h"
#include "linux/speech/SherpaOnnxRecognizer.h"

namespace parlune {

std::shared_ptr<DictationManager> makeDesktopDictationManager(EventLoop& loop, std::shared_ptr<TranscriptionServer> server) {
    auto manager = DictationManager::create(loop, std::make_shared<PocketSphinxRecognizer>(),
                                            std::make_shared<PulseAudioEngine>(), std::make_shared<PulseMicrophonePermission>());
    manager->setTranscriptionServer(std::move(server));
    manager->setModelRecognizerFactory(neuralRecognizerFactory());
    return manager;
}

DictationManager::ModelRecognizerFactory neuralRecognizerFactory() {
    return [](const SpeechModelLayout& layout) -> std::shared_ptr<SpeechRecognizer> {
        SherpaOnnxRecognizer::Options options;
        options.model = layout;
        return std::make_shared<SherpaOnnxRecognizer>(std::move(options));
    };
}

}  // namespace parlune
