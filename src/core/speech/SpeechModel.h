#pragma once

// A neural speech model as it lies on this computer once installed: its family, which decides how
// the runtime loads it, and the names of its files inside its folder. The model catalogue and the
// downloads fill it in; the on-device neural recogniser reads it. A member a family does not use
// stays empty.

#include <string>

namespace parlune {

enum class SpeechModelFamily {
    streamingTransducer,  // zipformer transducer: partial results while speaking; encoder, decoder, joiner, tokens
    nemoTransducer,       // NeMo transducer (Parakeet TDT), whole-utterance: encoder, decoder, joiner, tokens
    whisper,              // whole-utterance: encoder, decoder, tokens
    moonshine,            // whole-utterance: preprocessor, encoder, uncachedDecoder, cachedDecoder, tokens
};

constexpr const char* rawValue(SpeechModelFamily family) {
    switch (family) {
    case SpeechModelFamily::streamingTransducer:
        return "streaming-transducer";
    case SpeechModelFamily::nemoTransducer:
        return "nemo-transducer";
    case SpeechModelFamily::whisper:
        return "whisper";
    case SpeechModelFamily::moonshine:
        return "moonshine";
    }
    return "";
}

struct SpeechModelLayout {
    SpeechModelFamily family = SpeechModelFamily::streamingTransducer;
    std::string folder;  // absolute path of the installed model's folder
    std::string tokens;
    std::string encoder;
    std::string decoder;
    std::string joiner;
    std::string preprocessor;
    std::string uncachedDecoder;
    std::string cachedDecoder;
};

}  // namespace parlune
