#pragma once

// How far a download has come, as a progress bar and a terminal line show it: percent, speed and
// time left, the speed measured over the last few seconds of the loop's clock.

#include "core/runtime/EventLoop.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace parlune {

struct DownloadProgress {
    std::uint64_t received = 0;
    std::uint64_t total = 0;    // 0 when not known
    double bytesPerSecond = 0;  // 0 until measured
    std::optional<Duration> timeLeft;

    // 0–100; nullopt when the total is not known.
    std::optional<int> percent() const;
    bool operator==(const DownloadProgress&) const = default;
};

class DownloadRateMeter {
public:
    explicit DownloadRateMeter(Duration window = std::chrono::seconds(3)) : window_(window) {}
    DownloadProgress update(TimePoint now, std::uint64_t received, std::uint64_t total);

private:
    Duration window_;
    std::deque<std::pair<TimePoint, std::uint64_t>> samples_;
};

// "42% · 120.5 of 290.0 MB · 12.3 MB/s · 0:14 left"; parts not yet known are left out.
std::string describeProgress(const DownloadProgress& progress);
// "290.0 MB", "512 KB", "900 bytes"
std::string describeBytes(std::uint64_t bytes);

}  // namespace parlune
