#include "core/speech/DownloadProgress.h"

#include <cmath>
#include <cstdio>

namespace parlune {

std::optional<int> DownloadProgress::percent() const {
    if (total == 0) return std::nullopt;
    if (received >= total) return 100;
    return static_cast<int>(received * 100 / total);
}

DownloadProgress DownloadRateMeter::update(TimePoint now, std::uint64_t received, std::uint64_t total) {
    // A count that went back (a download started over) starts the measurement over.
    if (!samples_.empty() && received < samples_.back().second) samples_.clear();
    samples_.emplace_back(now, received);
    while (samples_.size() > 2 && now - samples_[1].first >= window_) samples_.pop_front();

    DownloadProgress progress{received, total, 0, std::nullopt};
    const auto& [since, from] = samples_.front();
    const double seconds = std::chrono::duration<double>(now - since).count();
    if (seconds > 0.2 && received > from) {
        progress.bytesPerSecond = static_cast<double>(received - from) / seconds;
        if (total > received) {
            progress.timeLeft = std::chrono::duration_cast<Duration>(
                std::chrono::duration<double>(static_cast<double>(total - received) / progress.bytesPerSecond));
        } else if (total != 0) {
            progress.timeLeft = Duration::zero();
        }
    }
    return progress;
}

std::string describeBytes(std::uint64_t bytes) {
    char text[48];
    if (bytes >= 1'000'000) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else if (bytes >= 1'000) {
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    }
    return text;
}

std::string describeProgress(const DownloadProgress& progress) {
    std::string line;
    char text[64];
    if (const auto percent = progress.percent()) {
        line = std::to_string(*percent) + "% · ";
        std::snprintf(text, sizeof text, "%.1f of %.1f MB", static_cast<double>(progress.received) / 1e6,
                      static_cast<double>(progress.total) / 1e6);
        line += text;
    } else {
        line = describeBytes(progress.received);
    }
    if (progress.bytesPerSecond > 0) {
        std::snprintf(text, sizeof text, " · %.1f MB/s", progress.bytesPerSecond / 1e6);
        line += text;
    }
    if (progress.timeLeft) {
        const auto seconds = static_cast<long long>(std::ceil(std::chrono::duration<double>(*progress.timeLeft).count()));
        std::snprintf(text, sizeof text, " · %lld:%02lld left", seconds / 60, seconds % 60);
        line += text;
    }
    return line;
}

}  // namespace parlune
