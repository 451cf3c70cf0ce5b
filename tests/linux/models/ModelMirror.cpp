#include "ModelMirror.h"

#include "linux/models/ArchiveFiles.h"

#include <archive.h>
#include <archive_entry.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace parlune::testing {

std::string makeTarBz2(const std::map<std::string, std::string>& files) {
    std::vector<char> buffer(1 << 20);
    std::string output;
    std::unique_ptr<struct archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
    archive_write_add_filter_bzip2(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    archive_write_open(
        writer.get(), &output, nullptr,
        [](struct archive*, void* user, const void* data, size_t size) -> la_ssize_t {
            static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
            return static_cast<la_ssize_t>(size);
        },
        nullptr);
    for (const auto& [path, content] : files) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), path.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(content.size()));
        archive_write_header(writer.get(), entry.get());
        archive_write_data(writer.get(), content.data(), content.size());
    }
    archive_write_close(writer.get());
    return output;
}

std::map<std::string, std::string> tinyModelFiles() {
    // Random-looking content, so that bzip2 keeps the archive large enough to be downloaded in steps.
    std::string noise(400'000, '\0');
    std::uint32_t state = 12345;
    for (auto& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return {{"tiny-stream-en/tokens.txt", "<blk> 0\n<sos/eos> 1\n<unk> 2\nHELLO 3\n"},
            {"tiny-stream-en/encoder.onnx", noise},
            {"tiny-stream-en/decoder.onnx", "decoder"},
            {"tiny-stream-en/joiner.onnx", "joiner"}};
}

std::string sha256Of(const std::string& bytes) {
    const auto file = std::filesystem::temp_directory_path() / ("parlune-digest-" + std::to_string(::getpid()));
    std::ofstream(file, std::ios::binary) << bytes;
    const auto digest = sha256OfFile(file);
    std::filesystem::remove(file);
    return digest.sha256;
}

ModelMirror::ModelMirror(std::string archive)
    : archive_(std::move(archive)),
      server_([this](const httplib::Request& request, httplib::Response& response) { serve(request, response); }) {}

ModelMirror::~ModelMirror() { release(); }

void ModelMirror::setMode(Mode mode) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
}

void ModelMirror::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

std::vector<std::size_t> ModelMirror::servedFrom() const {
    std::lock_guard lock(mutex_);
    return servedFrom_;
}

void ModelMirror::serve(const httplib::Request& request, httplib::Response& response) {
    Mode mode;
    {
        std::lock_guard lock(mutex_);
        mode = mode_;
    }
    if (mode == Mode::notFound || request.path != "/mirror/asr/tiny-stream-en.tar.bz2") {
        response.status = 404;
        response.set_content("not found", "text/plain");
        return;
    }
    const std::size_t half = archive_.size() / 2;
    // The server's own range handling asks for the part a "Range" header names.
    response.set_content_provider(archive_.size(), "application/octet-stream",
                                  [this, mode, half, first = true](std::size_t offset, std::size_t length,
                                                                   httplib::DataSink& sink) mutable {
                                      if (first) {
                                          std::lock_guard lock(mutex_);
                                          servedFrom_.push_back(offset);
                                          first = false;
                                      }
                                      if ((mode == Mode::stopHalfway || mode == Mode::holdHalfway) && offset < half) {
                                          sink.write(archive_.data() + offset, half - offset);
                                          if (mode == Mode::holdHalfway) {
                                              std::unique_lock lock(mutex_);
                                              changed_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
                                          }
                                          return false;  // the connection ends halfway
                                      }
                                      const std::size_t chunk = std::min<std::size_t>(length, 64 * 1024);
                                      sink.write(archive_.data() + offset, chunk);
                                      return true;
                                  });
}

std::string ModelMirror::catalogueJson() const {
    const nlohmann::json catalogue = {
        {"baseURL", "https://unreachable.invalid/releases/"},
        {"models",
         {{{"name", "tiny-stream-en"},
           {"title", "Tiny streaming test model"},
           {"family", "streaming-transducer"},
           {"archive", "asr/tiny-stream-en.tar.bz2"},
           {"archiveBytes", archive_.size()},
           {"sha256", sha256Of(archive_)},
           {"licence", "Apache-2.0"},
           {"files", {{"tokens", "tokens.txt"}, {"encoder", "encoder.onnx"}, {"decoder", "decoder.onnx"}, {"joiner", "joiner.onnx"}}}}}}};
    return catalogue.dump(2);
}

ModelCatalog ModelMirror::catalog() const {
    auto parsed = ModelCatalog::parse(catalogueJson());
    if (!parsed.error.empty()) throw std::runtime_error(parsed.error);
    return parsed.catalog;
}

}  // namespace parlune::testing
