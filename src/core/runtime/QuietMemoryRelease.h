#pragma once

#include "core/runtime/EventLoop.h"
#include "core/runtime/Property.h"

#include <chrono>
#include <functional>

namespace parlune {

// A dictation frees most of what it allocated (audio buffers, the recogniser's search, requests and
// their answers), but the allocator keeps freed pages for itself. Once a recording has ended and the
// application has been quiet for `quiet`, `release` gives them back; a recording that starts before
// then puts it off until after that one. Loop thread only.
class QuietMemoryRelease {
public:
    static constexpr Duration defaultQuiet = std::chrono::seconds(2);

    QuietMemoryRelease(EventLoop& loop, const Property<bool>& isRecording, std::function<void()> release,
                       Duration quiet = defaultQuiet);
    ~QuietMemoryRelease();
    // Something that allocated much and freed most of it has ended (the recogniser's load, say):
    // the release follows once the application has been quiet for `quiet`, as after a recording.
    void releaseSoon();

    QuietMemoryRelease(const QuietMemoryRelease&) = delete;
    QuietMemoryRelease& operator=(const QuietMemoryRelease&) = delete;

private:
    void recordingChanged(bool recording);
    void releaseAfterQuiet();

    EventLoop& loop_;
    std::function<void()> release_;
    const Duration quiet_;
    bool recording_;
    TimerHandle pending_;
    Subscription subscription_;
};

}  // namespace parlune
