#pragma once

// A generated speech model and a stand-in mirror serving its archive on 127.0.0.1: the published
// archives' shape (one top folder holding the model's files, tar compressed with bzip2), made with
// libarchive, served with "Range" support, and able to stop halfway or hold a download.

#include "LocalHttpServer.h"
#include "core/speech/ModelCatalog.h"

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace parlune::testing {

// A .tar.bz2 holding `files` (path inside the archive → content).
std::string makeTarBz2(const std::map<std::string, std::string>& files);

// The files of a small streaming transducer, under the top folder "tiny-stream-en".
std::map<std::string, std::string> tinyModelFiles();
std::string sha256Of(const std::string& bytes);

class ModelMirror {
public:
    enum class Mode { whole, stopHalfway, holdHalfway, notFound };

    explicit ModelMirror(std::string archive);
    ~ModelMirror();

    std::string baseURL() const { return server_.baseURL() + "/mirror"; }
    const std::string& archive() const { return archive_; }
    void setMode(Mode mode);
    // Lets a held download end (its connection is closed).
    void release();
    // Where each answered request started in the archive.
    std::vector<std::size_t> servedFrom() const;
    std::vector<LocalHttpServer::Received> received() const { return server_.received(); }

    // A catalogue with one model, "tiny-stream-en", whose archive this mirror serves at
    // "asr/tiny-stream-en.tar.bz2"; its size and digest are the archive's.
    ModelCatalog catalog() const;
    std::string catalogueJson() const;  // the same catalogue as text

private:
    void serve(const httplib::Request& request, httplib::Response& response);

    std::string archive_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Mode mode_ = Mode::whole;
    bool released_ = false;
    std::vector<std::size_t> servedFrom_;
    LocalHttpServer server_;  // last: serves once the rest exists
};

}  // namespace parlune::testing
