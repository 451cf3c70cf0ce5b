#pragma once

#include "linux/wayland/WaylandSession.h"
#include "platform/Clipboard.h"

#include <chrono>
#include <memory>

namespace parlune {

// The clipboard of a Wayland compositor through the data-control protocol (wlroots compositors,
// KDE): owned and read without a focused window. Served from the session's thread; the main loop
// learns of fetches and of a newer owner through posted jobs. The offered text counts as fetched
// once the reads of it have ended: GTK 3 reads a new selection at once and again for its paste. Every form the previous owner offered
// is saved (within a size bound) and put back.
class WaylandClipboard final : public IClipboard {
public:
    static constexpr std::chrono::milliseconds readLimit{3000};
    static constexpr std::size_t largestSaved = 64u << 20;  // bytes, all forms together
    static constexpr std::size_t mostForms = 32;
    // How long after the last read of the offered text it counts as fetched.
    static constexpr std::chrono::milliseconds fetchQuietTime{250};

    // None when the compositor does not offer data control.
    static std::shared_ptr<WaylandClipboard> open(std::shared_ptr<WaylandSession> session);
    ~WaylandClipboard() override;
    WaylandClipboard(const WaylandClipboard&) = delete;
    WaylandClipboard& operator=(const WaylandClipboard&) = delete;

    Task<std::optional<std::string>> readText() override;
    Task<std::shared_ptr<const ClipboardSnapshot>> save() override;
    std::shared_ptr<ClipboardOffer> offerText(std::string text) override;
    bool putBack(const ClipboardOffer& offer, std::shared_ptr<const ClipboardSnapshot> saved) override;

    struct State;  // lives on the session's thread

private:
    explicit WaylandClipboard(std::shared_ptr<WaylandSession> session) : session_(std::move(session)) {}
    std::shared_ptr<WaylandSession> session_;
    std::shared_ptr<State> state_;
};

}  // namespace parlune
