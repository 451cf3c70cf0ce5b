// The keyboard read from the kernel's input events: decoding recorded streams of input_event structs
// (there are no input devices here), handed over a pipe as a device would hand them.

#include "core/hotkey/KeyboardMonitor.h"
#include "fakes/FakeKeyboardEvents.h"
#include "fakes/SessionHarness.h"
#include "linux/hotkey/EvdevKeyboardEvents.h"
#include "linux/runtime/StdLoop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace parlune;
using namespace parlune::ModifierFlag;
using namespace std::chrono_literals;

namespace {

input_event input(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}
input_event press(std::uint16_t code) { return input(EV_KEY, code, 1); }
input_event repeat(std::uint16_t code) { return input(EV_KEY, code, 2); }
input_event release(std::uint16_t code) { return input(EV_KEY, code, 0); }
input_event report() { return input(EV_SYN, SYN_REPORT, 0); }

std::string describe(const KeyEvent& key) {
    const char* type = key.type == KeyEventType::keyDown ? "down" : key.type == KeyEventType::keyUp ? "up" : "flags";
    std::string text = std::string(type) + " " + std::to_string(key.keyCode) + " " + std::to_string(key.flags);
    if (key.textLength > 0) text += " u" + std::to_string(key.text[0]);
    return text;
}

std::vector<std::string> decodeAll(const std::vector<input_event>& events) {
    EvdevKeyDecoder decoder;
    std::vector<std::string> keys;
    for (const auto& key : decoder.feed(events.data(), events.size() * sizeof(input_event))) keys.push_back(describe(key));
    return keys;
}

using Lines = std::vector<std::string>;

std::string flagsOf(std::uint64_t flags) { return std::to_string(flags); }

}  // namespace

TEST(EvdevKeys, RecordedStreamsDecodeToKeyEvents) {
    struct Case {
        const char* name;
        std::vector<input_event> events;
        Lines keys;
    };
    const Case cases[] = {
        {"Right Control held with auto-repeat: one press, one release",
         {press(KEY_RIGHTCTRL), report(), repeat(KEY_RIGHTCTRL), report(), repeat(KEY_RIGHTCTRL), release(KEY_RIGHTCTRL), report()},
         {"flags 62 " + flagsOf(control), "flags 62 0"}},
        {"Shift held with A: the key carries the modifier word",
         {press(KEY_LEFTSHIFT), press(KEY_A), repeat(KEY_A), release(KEY_A), release(KEY_LEFTSHIFT)},
         {"flags 56 " + flagsOf(shift), "down 0 " + flagsOf(shift), "up 0 " + flagsOf(shift), "flags 56 0"}},
        {"the twin modifier keeps the bit while one side is let go",
         {press(KEY_LEFTALT), press(KEY_RIGHTALT), release(KEY_LEFTALT), release(KEY_RIGHTALT)},
         {"flags 58 " + flagsOf(option), "flags 61 " + flagsOf(option), "flags 58 " + flagsOf(option), "flags 61 0"}},
        {"Super is command; F5 carries its code unit",
         {press(KEY_LEFTMETA), press(KEY_F5), release(KEY_F5), release(KEY_LEFTMETA)},
         {"flags 55 " + flagsOf(command), "down 96 " + flagsOf(command) + " u63240", "up 96 " + flagsOf(command) + " u63240",
          "flags 55 0"}},
        {"Caps Lock toggles at its press",
         {press(KEY_CAPSLOCK), release(KEY_CAPSLOCK), press(KEY_A), press(KEY_CAPSLOCK), release(KEY_CAPSLOCK)},
         {"flags 57 " + flagsOf(capsLock), "flags 57 " + flagsOf(capsLock), "down 0 " + flagsOf(capsLock), "flags 57 0",
          "flags 57 0"}},
        {"other event types, keys without a macOS key and resent states give nothing",
         {input(EV_MSC, MSC_SCAN, 458976), input(EV_LED, LED_NUML, 1), press(KEY_PRINT), release(KEY_PRINT),
          release(KEY_B), input(EV_KEY, KEY_MAX + 1, 1)},
         {}},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeAll(c.events), c.keys) << c.name;
}

TEST(EvdevKeys, AStructSplitAcrossReadsIsDecodedWhole) {
    EvdevKeyDecoder decoder;
    const input_event event = press(KEY_RIGHTCTRL);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&event);
    EXPECT_TRUE(decoder.feed(bytes, 5).empty());
    const auto keys = decoder.feed(bytes + 5, sizeof event - 5);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(describe(keys[0]), "flags 62 " + flagsOf(control));
}

// The monitor over the evdev source, its events written into a pipe as a keyboard device would.
TEST(EvdevKeys, TheMonitorSeesTheHotkeyThroughAStreamAndKeepsItsShortcutRule) {
    const auto folder = std::filesystem::temp_directory_path() / ("parlune-evdev-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    StdLoop loop;
    fakes::CapturedLog log;
    auto events = std::make_shared<EvdevKeyboardEvents>(loop, folder.string());
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC | O_NONBLOCK), 0);
    events->addStream(pipe[0], "recorded keyboard");
    auto monitor = KeyboardMonitor::create(loop, events, std::make_shared<fakes::FakeAccessibilityTrust>());
    Lines reports;
    monitor->setOnKeyDown([&] { reports.push_back("down"); });
    monitor->setOnKeyUp([&] { reports.push_back("up"); });
    monitor->setOnOtherKeyWhileHeld([&] { reports.push_back("other key"); });
    monitor->startMonitoring(RecordedHotkey{62, 0, "Right Control"});
    ASSERT_TRUE(monitor->isWatching()) << monitor->watchProblem();
    EXPECT_FALSE(monitor->takesHotkey()) << "read-only: the applications get every key";

    const std::vector<input_event> stream{press(KEY_RIGHTCTRL), report(),   repeat(KEY_RIGHTCTRL), repeat(KEY_RIGHTCTRL),
                                          release(KEY_RIGHTCTRL), report(), press(KEY_RIGHTCTRL),  press(KEY_C),
                                          release(KEY_C),       release(KEY_RIGHTCTRL)};
    ASSERT_EQ(::write(pipe[1], stream.data(), stream.size() * sizeof(input_event)),
              static_cast<ssize_t>(stream.size() * sizeof(input_event)));
    EXPECT_TRUE(loop.runUntil([&] { return reports.size() >= 4; }, 5s));
    EXPECT_EQ(reports, (Lines{"down", "up", "down", "other key"}));

    // The end of the stream is a keyboard unplugged: it is let go, and a new start says why not.
    ::close(pipe[1]);
    EXPECT_TRUE(loop.runUntil([&] { return events->deviceCount() == 0; }, 5s));
    monitor->stopMonitoring();
    monitor->startMonitoring(RecordedHotkey{62, 0, "Right Control"});
    EXPECT_FALSE(monitor->isWatching());
    EXPECT_EQ(monitor->watchProblem(), "no input devices in " + folder.string());
    EXPECT_EQ(log.lines(), (Lines{"⚠️ CGEvent tap unavailable — falling back to NSEvent monitors"}));
    std::filesystem::remove_all(folder);
}

TEST(EvdevKeys, WhyNoKeyboardCanBeRead) {
    const auto folder = std::filesystem::temp_directory_path() / ("parlune-evdev-why-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string reason;
    EXPECT_FALSE(EvdevKeyboardEvents::available((folder / "missing").string(), &reason));
    EXPECT_EQ(reason, "no " + (folder / "missing").string() + " here");
    EXPECT_FALSE(EvdevKeyboardEvents::available(folder.string(), &reason));
    EXPECT_EQ(reason, "no input devices in " + folder.string());
    std::ofstream(folder / "event0") << "not a device";  // a node that is no keyboard
    EXPECT_FALSE(EvdevKeyboardEvents::available(folder.string(), &reason));
    EXPECT_EQ(reason, "no keyboard in " + folder.string() +
                          " can be read — add yourself to the input group (sudo usermod -aG input $USER) and log in again");
    std::filesystem::remove_all(folder);
}
