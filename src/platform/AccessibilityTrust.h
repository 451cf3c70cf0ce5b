#pragma once

#include <string>

namespace parlune {

// Whether this process may watch the keyboard system-wide and read and drive other applications.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    // The current answer. With `prompt`, the platform is also asked to grant the trust (it may show
    // the user a prompt); the call does not wait for the user's answer.
    virtual bool isProcessTrusted(bool prompt) = 0;
    // After an answer of false: what the user can do when asking cannot grant the trust on this
    // desktop (one line, as `parlune doctor` gives it); empty when asking may still grant it.
    virtual std::string advice() const { return {}; }
};

}  // namespace parlune
