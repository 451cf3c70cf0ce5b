#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace parlune::testing {

// Reads the CLIPBOARD selection as another application does, over its own X connection: the
// targets its owner lists and the bytes of each (incremental transfers followed). Every wait is
// bounded.
class ClipboardReader {
public:
    struct Reply {
        std::string type;  // the name of the property type
        int format = 8;
        std::string data;  // 32-bit items as Xlib holds them (longs)
        bool operator==(const Reply&) const = default;
    };

    ClipboardReader();
    ~ClipboardReader();
    ClipboardReader(const ClipboardReader&) = delete;
    ClipboardReader& operator=(const ClipboardReader&) = delete;

    // The reply for `target`; none when refused or not answered within `limit`.
    std::optional<Reply> read(const std::string& target, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Every listed target except TARGETS, MULTIPLE, TIMESTAMP and SAVE_TARGETS, with its reply.
    std::map<std::string, std::optional<Reply>> readAll();

private:
    bool nextEvent(void* event, std::chrono::steady_clock::time_point deadline);
    void* display_;
    unsigned long window_;
};

}  // namespace parlune::testing
