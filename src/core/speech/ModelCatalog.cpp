#include "core/speech/ModelCatalog.h"

#include "core/json/ParseJson.h"

#include <nlohmann/json.hpp>

#include <array>
#include <stdexcept>
#include <utility>

namespace parlune {
namespace {

// The archives as the sherpa-onnx project publishes them on its "asr-models" release. Sizes are
// rounded from the published file listings; the release states no digest of its own, so none is
// given (a deployment catalogue can add "archiveBytes" and "sha256" for a pinned copy).
constexpr std::string_view builtInCatalogue = R"json({
  "baseURL": "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/",
  "models": [
    {
      "name": "zipformer-en-streaming",
      "title": "Streaming Zipformer (English)",
      "family": "streaming-transducer",
      "archive": "sherpa-onnx-streaming-zipformer-en-2023-06-26.tar.bz2",
      "downloadMB": 300,
      "diskMB": 340,
      "memoryMB": 250,
      "speed": "streaming: words appear while you speak; well under real time on one core",
      "licence": "Apache-2.0",
      "description": "Zipformer transducer trained on LibriSpeech, int8 encoder and joiner, 16-frame chunks with 128 frames of left context",
      "files": {
        "tokens": "tokens.txt",
        "encoder": "encoder-epoch-99-avg-1-chunk-16-left-128.int8.onnx",
        "decoder": "decoder-epoch-99-avg-1-chunk-16-left-128.onnx",
        "joiner": "joiner-epoch-99-avg-1-chunk-16-left-128.int8.onnx"
      }
    },
    {
      "name": "parakeet-tdt-0.6b-v2-en",
      "title": "Parakeet TDT 0.6B v2 (English, int8)",
      "family": "nemo-transducer",
      "archive": "sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8.tar.bz2",
      "downloadMB": 470,
      "diskMB": 640,
      "memoryMB": 1200,
      "speed": "whole utterance after release: about 0.1-0.2 s per 10 s of speech on 4 cores",
      "licence": "CC-BY-4.0",
      "description": "NVIDIA Parakeet TDT 0.6B v2 (FastConformer, token-and-duration transducer), int8; punctuation and capitals",
      "files": {
        "tokens": "tokens.txt",
        "encoder": "encoder.int8.onnx",
        "decoder": "decoder.int8.onnx",
        "joiner": "joiner.int8.onnx"
      }
    },
    {
      "name": "moonshine-base-en",
      "title": "Moonshine base (English, int8)",
      "family": "moonshine",
      "archive": "sherpa-onnx-moonshine-base-en-int8.tar.bz2",
      "downloadMB": 250,
      "diskMB": 280,
      "memoryMB": 400,
      "speed": "whole utterance after release: about 0.3 s per 10 s of speech on 4 cores",
      "licence": "MIT",
      "description": "Useful Sensors Moonshine base, int8; a smaller high-accuracy choice for machines with little memory",
      "files": {
        "tokens": "tokens.txt",
        "preprocessor": "preprocess.onnx",
        "encoder": "encode.int8.onnx",
        "uncachedDecoder": "uncached_decode.int8.onnx",
        "cachedDecoder": "cached_decode.int8.onnx"
      }
    }
  ]
})json";

struct FileMember {
    const char* key;
    std::string SpeechModelLayout::*member;
};

constexpr std::array<FileMember, 7> fileMembers{{
    {"tokens", &SpeechModelLayout::tokens},
    {"encoder", &SpeechModelLayout::encoder},
    {"decoder", &SpeechModelLayout::decoder},
    {"joiner", &SpeechModelLayout::joiner},
    {"preprocessor", &SpeechModelLayout::preprocessor},
    {"uncachedDecoder", &SpeechModelLayout::uncachedDecoder},
    {"cachedDecoder", &SpeechModelLayout::cachedDecoder},
}};

// A name that is one plain folder: letters, digits, '.', '_', '-', not starting with a dot.
bool isPlainName(std::string_view name) {
    if (name.empty() || name.size() > 100 || name.front() == '.') return false;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

// A relative path of plain names that stays below where it starts.
bool isRelativePathInside(std::string_view path) {
    if (path.empty()) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (!isPlainName(part)) return false;
        start = end + 1;
    }
    return true;
}

bool isHexDigest(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string text(const nlohmann::json& object, const char* key, const std::string& where, bool required) {
    const auto found = object.find(key);
    if (found == object.end()) {
        if (required) throw Malformed(where + " has no \"" + key + "\"");
        return {};
    }
    if (!found->is_string()) throw Malformed(where + ": \"" + key + "\" is not a string");
    auto value = found->get<std::string>();
    if (value.find('\0') != std::string::npos) throw Malformed(where + ": \"" + key + "\" holds a NUL character");
    return value;
}

std::uint64_t count(const nlohmann::json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end()) return 0;
    if (!found->is_number_unsigned()) throw Malformed(where + ": \"" + key + "\" is not a whole number");
    return found->get<std::uint64_t>();
}

unsigned smallCount(const nlohmann::json& object, const char* key, const std::string& where) {
    const auto value = count(object, key, where);
    if (value > 1'000'000) throw Malformed(where + ": \"" + key + "\" is out of range");
    return static_cast<unsigned>(value);
}

CatalogModel readModel(const nlohmann::json& entry, std::size_t index) {
    std::string where = "model " + std::to_string(index + 1);
    if (!entry.is_object()) throw Malformed(where + " is not an object");
    CatalogModel model;
    model.name = text(entry, "name", where, true);
    if (!isPlainName(model.name)) throw Malformed(where + ": the name is not a plain folder name");
    where = "model \"" + model.name + "\"";
    model.title = text(entry, "title", where, false);
    if (model.title.empty()) model.title = model.name;
    const auto family = speechModelFamilyFromRaw(text(entry, "family", where, true));
    if (!family) throw Malformed(where + ": unknown family");
    model.family = *family;
    model.archive = text(entry, "archive", where, true);
    if (!isRelativePathInside(model.archive)) throw Malformed(where + ": the archive is not a relative path");
    model.archiveBytes = count(entry, "archiveBytes", where);
    model.sha256 = text(entry, "sha256", where, false);
    if (!model.sha256.empty() && !isHexDigest(model.sha256)) {
        throw Malformed(where + ": \"sha256\" is not 64 lower-case hexadecimal digits");
    }
    model.downloadMB = smallCount(entry, "downloadMB", where);
    model.diskMB = smallCount(entry, "diskMB", where);
    model.memoryMB = smallCount(entry, "memoryMB", where);
    model.speed = text(entry, "speed", where, false);
    model.licence = text(entry, "licence", where, true);
    model.description = text(entry, "description", where, false);

    const auto files = entry.find("files");
    if (files == entry.end() || !files->is_object()) throw Malformed(where + " has no \"files\" object");
    for (const auto& [key, member] : fileMembers) {
        model.files.*member = text(*files, key, where + "'s files", false);
        if (!(model.files.*member).empty() && !isRelativePathInside(model.files.*member)) {
            throw Malformed(where + ": the file \"" + key + "\" is not a relative path inside the model");
        }
    }
    model.files.family = model.family;
    for (const auto member : requiredFiles(model.family)) {
        if ((model.files.*member).empty()) {
            for (const auto& [key, known] : fileMembers) {
                if (known == member) throw Malformed(where + " lacks the file \"" + key + "\" its family needs");
            }
        }
    }
    return model;
}

ModelCatalog read(std::string_view json) {
    JsonParseProblem problem;
    const auto document = parseJson(json, &problem);
    if (!document) throw Malformed(problem.message.empty() ? "not valid JSON" : problem.message);
    if (!document->is_object()) throw Malformed("not a JSON object");
    ModelCatalog catalog;
    catalog.baseURL = text(*document, "baseURL", "the catalogue", true);
    const auto models = document->find("models");
    if (models == document->end() || !models->is_array()) throw Malformed("the catalogue has no \"models\" array");
    if (models->empty()) throw Malformed("the catalogue lists no model");
    for (std::size_t index = 0; index < models->size(); ++index) {
        CatalogModel model = readModel((*models)[index], index);
        if (catalog.find(model.name) != nullptr) throw Malformed("the model \"" + model.name + "\" is listed twice");
        catalog.models.push_back(std::move(model));
    }
    return catalog;
}

std::string joined(std::string_view base, std::string_view path) {
    while (base.ends_with('/')) base.remove_suffix(1);
    return std::string(base) + "/" + std::string(path);
}

}  // namespace

std::optional<SpeechModelFamily> speechModelFamilyFromRaw(std::string_view raw) {
    for (const auto family : {SpeechModelFamily::streamingTransducer, SpeechModelFamily::nemoTransducer,
                              SpeechModelFamily::whisper, SpeechModelFamily::moonshine}) {
        if (raw == rawValue(family)) return family;
    }
    return std::nullopt;
}

std::vector<std::string SpeechModelLayout::*> requiredFiles(SpeechModelFamily family) {
    using L = SpeechModelLayout;
    switch (family) {
    case SpeechModelFamily::streamingTransducer:
    case SpeechModelFamily::nemoTransducer:
        return {&L::tokens, &L::encoder, &L::decoder, &L::joiner};
    case SpeechModelFamily::whisper:
        return {&L::tokens, &L::encoder, &L::decoder};
    case SpeechModelFamily::moonshine:
        return {&L::tokens, &L::preprocessor, &L::encoder, &L::uncachedDecoder, &L::cachedDecoder};
    }
    return {};
}

ModelCatalog ModelCatalog::builtIn() {
    static const ModelCatalog catalog = read(builtInCatalogue);
    return catalog;
}

ModelCatalog::Parsed ModelCatalog::parse(std::string_view json) {
    try {
        return {read(json), {}};
    } catch (const Malformed& malformed) {
        return {builtIn(), malformed.what()};
    } catch (const nlohmann::json::exception& error) {
        return {builtIn(), error.what()};
    }
}

const CatalogModel* ModelCatalog::find(std::string_view name) const {
    for (const auto& model : models) {
        if (model.name == name) return &model;
    }
    return nullptr;
}

std::string ModelCatalog::archiveURL(const CatalogModel& model, std::string_view mirrorURL) const {
    return joined(mirrorURL.empty() ? std::string_view(baseURL) : mirrorURL, model.archive);
}

}  // namespace parlune
