#include "linux/wayland/UinputKeyboard.h"

#include "core/log/Log.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace parlune {
namespace {

constexpr std::uint16_t modifierKeys[] = {KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTSHIFT, KEY_RIGHTSHIFT,
                                          KEY_LEFTALT,  KEY_RIGHTALT,  KEY_LEFTMETA,  KEY_RIGHTMETA};

}  // namespace

std::vector<UinputKeyboard::Event> UinputKeyboard::chordEvents(PasteChord chord) {
    const bool withShift = chord == PasteChord::controlShiftV;
    std::vector<Event> events;
    auto key = [&](std::uint16_t code, bool down) { events.push_back({EV_KEY, code, down ? 1 : 0}); };
    auto report = [&] { events.push_back({EV_SYN, SYN_REPORT, 0}); };
    for (auto modifier : modifierKeys) key(modifier, false);
    report();
    key(KEY_LEFTCTRL, true);
    if (withShift) key(KEY_LEFTSHIFT, true);
    report();
    key(KEY_V, true);
    report();
    key(KEY_V, false);
    report();
    if (withShift) key(KEY_LEFTSHIFT, false);
    key(KEY_LEFTCTRL, false);
    report();
    return events;
}

std::shared_ptr<UinputKeyboard> UinputKeyboard::open(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        log::lineOnce(std::string("⚠️ uinput: ") + path + " cannot be written (" + std::strerror(errno) + ")");
        return nullptr;
    }
    bool ready = ::ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ::ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
    for (auto modifier : modifierKeys) ready = ready && ::ioctl(fd, UI_SET_KEYBIT, modifier) == 0;
    ready = ready && ::ioctl(fd, UI_SET_KEYBIT, KEY_V) == 0;
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1;
    setup.id.product = 0x1;
    std::strncpy(setup.name, "Parlune paste keyboard", UINPUT_MAX_NAME_SIZE - 1);
    ready = ready && ::ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ::ioctl(fd, UI_DEV_CREATE) == 0;
    if (!ready) {
        log::lineOnce(std::string("⚠️ uinput: the paste keyboard could not be created (") + std::strerror(errno) + ")");
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<UinputKeyboard>(new UinputKeyboard(fd, true));
}

std::shared_ptr<UinputKeyboard> UinputKeyboard::onDevice(int fd) {
    return std::shared_ptr<UinputKeyboard>(new UinputKeyboard(fd, false));
}

UinputKeyboard::~UinputKeyboard() {
    if (created_) ::ioctl(fd_, UI_DEV_DESTROY);
    ::close(fd_);
}

bool UinputKeyboard::sendPaste(PasteChord chord) {
    std::vector<input_event> raw;
    for (const auto& event : chordEvents(chord)) {
        input_event encoded{};
        encoded.type = event.type;
        encoded.code = event.code;
        encoded.value = event.value;
        raw.push_back(encoded);
    }
    const auto* bytes = reinterpret_cast<const char*>(raw.data());
    const std::size_t size = raw.size() * sizeof(input_event);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t count = ::write(fd_, bytes + written, size - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace parlune
