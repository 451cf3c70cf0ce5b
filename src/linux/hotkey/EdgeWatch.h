#pragma once

#include "platform/KeyboardEvents.h"

#include <memory>

namespace parlune {

// The watch of a source that sees only the hotkey's edges (a portal's signals, a compositor's
// bindings): while it lives, `Shared::edge` receives them; dropping it stops them, unless a later
// watch took over. `Shared` has `edge` (a callable that can be set to nullptr) and `const void* owner`.
template <typename Shared>
class EdgeWatch final : public HotkeyWatch {
public:
    explicit EdgeWatch(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) { shared_->owner = this; }
    ~EdgeWatch() override {
        if (shared_->owner != this) return;  // a later watch took over
        shared_->edge = nullptr;
        shared_->owner = nullptr;
    }
    EdgeWatch(const EdgeWatch&) = delete;
    EdgeWatch& operator=(const EdgeWatch&) = delete;
    bool takesKey() const override { return true; }

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace parlune
