// The paste chord as a kernel input device receives it, recorded from a pipe in place of
// /dev/uinput (which needs a device this sandbox does not have).

#include "linux/wayland/UinputKeyboard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

using namespace parlune;

namespace {

struct Step {
    std::uint16_t type;
    std::uint16_t code;
    std::int32_t value;
};

std::vector<Step> recordedChord(PasteChord chord) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    {
        auto keyboard = UinputKeyboard::onDevice(ends[1]);
        EXPECT_TRUE(keyboard->sendPaste(chord));
    }  // closes the write end
    std::vector<Step> steps;
    input_event event{};
    while (::read(ends[0], &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
        steps.push_back({event.type, event.code, event.value});
    }
    ::close(ends[0]);
    return steps;
}

std::string describe(const std::vector<Step>& steps) {
    std::string text;
    for (const auto& step : steps) {
        if (step.type == EV_SYN && step.code == SYN_REPORT) {
            text += "| ";
        } else if (step.type == EV_KEY) {
            text += std::to_string(step.code) + (step.value == 1 ? "↓ " : step.value == 0 ? "↑ " : "? ");
        } else {
            text += "other ";
        }
    }
    return text;
}

}  // namespace

TEST(UinputKeyboard, ReleasesItsModifiersThenTypesTheChordWithASynchronisationAfterEachStep) {
    // Evdev codes: 29 left Control, 97 right Control, 42/54 Shift, 56/100 Alt, 125/126 Super, 47 V.
    const std::string modifiersUp = "29↑ 97↑ 42↑ 54↑ 56↑ 100↑ 125↑ 126↑ | ";
    EXPECT_EQ(describe(recordedChord(PasteChord::controlV)), modifiersUp + "29↓ | 47↓ | 47↑ | 29↑ | ");
    EXPECT_EQ(describe(recordedChord(PasteChord::controlShiftV)), modifiersUp + "29↓ 42↓ | 47↓ | 47↑ | 42↑ 29↑ | ");
}

TEST(UinputKeyboard, ADeviceThatTakesNoEventsMeansNothingWasTyped) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_FALSE(UinputKeyboard::onDevice(full)->sendPaste(PasteChord::controlV));
    EXPECT_EQ(UinputKeyboard::open("/nonexistent/uinput"), nullptr);
}
