#include "core/runtime/QuietMemoryRelease.h"

namespace parlune {

QuietMemoryRelease::QuietMemoryRelease(EventLoop& loop, const Property<bool>& isRecording, std::function<void()> release,
                                       Duration quiet)
    : loop_(loop), release_(std::move(release)), quiet_(quiet), recording_(isRecording.get()) {
    subscription_ = isRecording.observe([this](const bool& recording) { recordingChanged(recording); });
}

QuietMemoryRelease::~QuietMemoryRelease() { pending_.cancel(); }

void QuietMemoryRelease::recordingChanged(bool recording) {
    const bool ended = recording_ && !recording;
    recording_ = recording;
    if (recording) {
        pending_.cancel();
        return;
    }
    if (ended) releaseAfterQuiet();
}

void QuietMemoryRelease::releaseSoon() {
    // During a recording, its end brings the release.
    if (!recording_) releaseAfterQuiet();
}

void QuietMemoryRelease::releaseAfterQuiet() {
    pending_.cancel();
    pending_ = loop_.postAfter(quiet_, [this] {
        if (!recording_ && release_) release_();
    });
}

}  // namespace parlune
