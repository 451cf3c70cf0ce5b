#include "linux/hotkey/EvdevKeyboardEvents.h"

#include "core/log/Log.h"
#include "core/values/KeyNames.h"
#include "core/values/Values.h"
#include "linux/hotkey/X11Keys.h"

#include <libevdev/libevdev.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

namespace parlune {
namespace {

constexpr unsigned x11Offset = 8;  // an X11 key code is the evdev code plus 8

struct ModifierKey {
    unsigned code;
    std::uint64_t flag;
};
constexpr std::array<ModifierKey, 8> modifierKeys{{
    {KEY_LEFTSHIFT, ModifierFlag::shift},
    {KEY_RIGHTSHIFT, ModifierFlag::shift},
    {KEY_LEFTCTRL, ModifierFlag::control},
    {KEY_RIGHTCTRL, ModifierFlag::control},
    {KEY_LEFTALT, ModifierFlag::option},
    {KEY_RIGHTALT, ModifierFlag::option},
    {KEY_LEFTMETA, ModifierFlag::command},
    {KEY_RIGHTMETA, ModifierFlag::command},
}};

bool isEventNode(const char* name) { return std::strncmp(name, "event", 5) == 0; }

}  // namespace

// ---- Decoding ------------------------------------------------------------------------------------

std::uint64_t EvdevKeyDecoder::flags() const {
    std::uint64_t flags = capsLocked_ ? ModifierFlag::capsLock : 0;
    for (const auto& key : modifierKeys) {
        if (held_.test(key.code)) flags |= key.flag;
    }
    return flags;
}

std::optional<KeyEvent> EvdevKeyDecoder::decode(const input_event& event) {
    if (event.type != EV_KEY || event.code >= KEY_CNT) return std::nullopt;
    if (event.value != 0 && event.value != 1) return std::nullopt;  // 2: auto-repeat
    const bool press = event.value == 1;
    if (held_.test(event.code) == press) return std::nullopt;  // nothing changed (a state resent)
    held_.set(event.code, press);
    if (event.code == KEY_CAPSLOCK && press) capsLocked_ = !capsLocked_;
    const auto macCode = x11keys::macKeyCode(event.code + x11Offset);
    if (!macCode) return std::nullopt;
    KeyEvent key;
    key.keyCode = *macCode;
    key.flags = flags();
    if (isModifierKeyCode(*macCode)) {
        key.type = KeyEventType::flagsChanged;
        return key;
    }
    key.type = press ? KeyEventType::keyDown : KeyEventType::keyUp;
    if (const auto unit = x11keys::fixedCodeUnit(*macCode)) {
        key.text[0] = *unit;
        key.textLength = 1;
    }
    return key;
}

std::vector<KeyEvent> EvdevKeyDecoder::feed(const void* bytes, std::size_t size) {
    const auto* data = static_cast<const unsigned char*>(bytes);
    partial_.insert(partial_.end(), data, data + size);
    std::vector<KeyEvent> keys;
    std::size_t offset = 0;
    for (; offset + sizeof(input_event) <= partial_.size(); offset += sizeof(input_event)) {
        input_event event{};
        std::memcpy(&event, partial_.data() + offset, sizeof event);
        if (auto key = decode(event)) keys.push_back(*key);
    }
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(offset));
    return keys;
}

// ---- Devices -------------------------------------------------------------------------------------

struct EvdevKeyboardEvents::Hub : std::enable_shared_from_this<Hub> {
    struct Listener {
        std::uint64_t mask = KeyEventMask::all;
        std::function<KeyDecision(const KeyEvent&)> watcher;
        Handler handler;
    };
    struct Device {
        int fd = -1;
        std::string name;
        EvdevKeyDecoder decoder;
        WatchHandle watch;
    };

    explicit Hub(EventLoop& eventLoop) : loop(eventLoop) {}
    ~Hub() {
        inotifyWatch.cancel();
        if (inotifyFd >= 0) ::close(inotifyFd);
        for (auto& [fd, device] : devices) {
            device->watch.cancel();
            ::close(fd);
        }
    }

    // A keyboard device: one with letter keys (a power button or a mouse is no keyboard).
    static bool isKeyboard(int fd) {
        libevdev* device = nullptr;
        if (libevdev_new_from_fd(fd, &device) != 0) return false;
        const bool keyboard = libevdev_has_event_code(device, EV_KEY, KEY_A) != 0 &&
                              libevdev_has_event_code(device, EV_KEY, KEY_Z) != 0;
        libevdev_free(device);
        return keyboard;
    }

    void scan(const std::string& folder) {
        DIR* directory = ::opendir(folder.c_str());
        if (directory == nullptr) return;
        while (const dirent* entry = ::readdir(directory)) {
            if (isEventNode(entry->d_name)) openDevice(folder + "/" + entry->d_name);
        }
        ::closedir(directory);
    }

    void follow(const std::string& folder) {
        inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFd < 0) return;
        if (::inotify_add_watch(inotifyFd, folder.c_str(), IN_CREATE | IN_ATTRIB) < 0) {
            ::close(inotifyFd);
            inotifyFd = -1;
            return;
        }
        inotifyWatch = loop.watchReadable(inotifyFd, [weak = weak_from_this(), folder] {
            if (auto self = weak.lock()) self->onFolderChanged(folder);
        });
    }

    void onFolderChanged(const std::string& folder) {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = ::read(inotifyFd, buffer, sizeof buffer);
            if (length <= 0) return;
            for (ssize_t offset = 0; offset < length;) {
                inotify_event notice{};
                std::memcpy(&notice, buffer + offset, sizeof notice);
                const char* name = buffer + offset + static_cast<ssize_t>(sizeof(inotify_event));
                // A node is made before its permissions are set: it is tried at each change.
                if (notice.len > 0 && isEventNode(name)) openDevice(folder + "/" + name);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + notice.len);
            }
        }
    }

    void openDevice(const std::string& path) {
        for (const auto& [fd, device] : devices) {
            if (device->name == path) return;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        if (!isKeyboard(fd)) {
            ::close(fd);
            return;
        }
        addStream(fd, path);
    }

    void addStream(int fd, const std::string& name) {
        auto device = std::make_unique<Device>();
        device->fd = fd;
        device->name = name;
        device->watch = loop.watchReadable(fd, [weak = weak_from_this(), fd] {
            if (auto self = weak.lock()) self->onReadable(fd);
        });
        devices.emplace(fd, std::move(device));
    }

    void onReadable(int fd) {
        const auto found = devices.find(fd);
        if (found == devices.end()) return;
        Device& device = *found->second;
        std::array<input_event, 64> events{};
        const ssize_t length = ::read(fd, events.data(), sizeof events);
        if (length < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (length <= 0) {  // unplugged (ENODEV) or the end of a stream
            device.watch.cancel();
            ::close(fd);
            devices.erase(found);
            return;
        }
        for (const auto& key : device.decoder.feed(events.data(), static_cast<std::size_t>(length))) deliver(key);
    }

    void deliver(const KeyEvent& key) {
        const auto current = listeners;  // a listener may add or remove listeners
        for (const auto& listener : current) {
            if ((listener->mask & eventMaskOf(key.type)) == 0) continue;
            if (listener->watcher) {
                listener->watcher(key);  // read-only: the applications get the key whatever the answer
            } else if (listener->handler) {
                listener->handler(key);
            }
        }
    }

    void remove(const std::shared_ptr<Listener>& listener) { std::erase(listeners, listener); }

    EventLoop& loop;
    std::vector<std::shared_ptr<Listener>> listeners;
    std::map<int, std::unique_ptr<Device>> devices;
    int inotifyFd = -1;
    WatchHandle inotifyWatch;
};

namespace {

template <typename Base>
class EvdevHandle final : public Base {
public:
    EvdevHandle(std::shared_ptr<EvdevKeyboardEvents::Hub> hub, std::shared_ptr<EvdevKeyboardEvents::Hub::Listener> listener)
        : hub_(std::move(hub)), listener_(std::move(listener)) {}
    ~EvdevHandle() override { hub_->remove(listener_); }

private:
    std::shared_ptr<EvdevKeyboardEvents::Hub> hub_;
    std::shared_ptr<EvdevKeyboardEvents::Hub::Listener> listener_;
};

class EvdevWatch final : public HotkeyWatch {
public:
    EvdevWatch(std::shared_ptr<EvdevKeyboardEvents::Hub> hub, std::shared_ptr<EvdevKeyboardEvents::Hub::Listener> listener)
        : hub_(std::move(hub)), listener_(std::move(listener)) {}
    ~EvdevWatch() override { hub_->remove(listener_); }
    bool takesKey() const override { return false; }  // read-only

private:
    std::shared_ptr<EvdevKeyboardEvents::Hub> hub_;
    std::shared_ptr<EvdevKeyboardEvents::Hub::Listener> listener_;
};

}  // namespace

EvdevKeyboardEvents::EvdevKeyboardEvents(EventLoop& loop, std::string folder)
    : folder_(std::move(folder)), hub_(std::make_shared<Hub>(loop)) {
    hub_->scan(folder_);
    hub_->follow(folder_);
}

EvdevKeyboardEvents::~EvdevKeyboardEvents() = default;

bool EvdevKeyboardEvents::available(const std::string& folder, std::string* reason) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        if (reason != nullptr) *reason = "no " + folder + " here";
        return false;
    }
    bool anyNode = false;
    bool readable = false;
    while (const dirent* entry = ::readdir(directory)) {
        if (!isEventNode(entry->d_name)) continue;
        anyNode = true;
        const int fd = ::open((folder + "/" + entry->d_name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        readable = Hub::isKeyboard(fd);
        ::close(fd);
        if (readable) break;
    }
    ::closedir(directory);
    if (!readable && reason != nullptr) {
        *reason = anyNode ? "no keyboard in " + folder + " can be read — add yourself to the input group "
                                "(sudo usermod -aG input $USER) and log in again"
                          : "no input devices in " + folder;
    }
    return readable;
}

WatchOutcome EvdevKeyboardEvents::watchHotkey(const HotkeyRequest& hotkey, HotkeyReceiver receiver) {
    WatchOutcome outcome;
    if (!canSee(hotkey.keyCode, hotkey.modifierFlags)) {
        outcome.reason = displayName(hotkey.keyCode, hotkey.modifierFlags, std::nullopt, std::nullopt) +
                         " has no key code in the kernel's keyboard events";
        return outcome;
    }
    if (hub_->devices.empty()) {
        std::string reason;
        available(folder_, &reason);
        outcome.reason = reason.empty() ? "no keyboard in " + folder_ + " can be read" : reason;
        return outcome;
    }
    auto listener = std::make_shared<Hub::Listener>();
    listener->watcher = std::move(receiver.key);
    hub_->listeners.push_back(listener);
    outcome.watch = std::make_unique<EvdevWatch>(hub_, std::move(listener));
    return outcome;
}

std::unique_ptr<EventMonitor> EvdevKeyboardEvents::addGlobalMonitor(std::uint64_t mask, Handler handler) {
    if (hub_->devices.empty()) return nullptr;
    auto listener = std::make_shared<Hub::Listener>();
    listener->mask = mask;
    listener->handler = std::move(handler);
    hub_->listeners.push_back(listener);
    return std::make_unique<EvdevHandle<EventMonitor>>(hub_, std::move(listener));
}

std::unique_ptr<EventMonitor> EvdevKeyboardEvents::addLocalMonitor(std::uint64_t, Handler) { return nullptr; }

bool EvdevKeyboardEvents::canSee(std::uint16_t keyCode, std::uint64_t modifierFlags) const {
    return x11keys::xKeyCode(keyCode).has_value() && (modifierFlags & ModifierFlag::function) == 0;
}

void EvdevKeyboardEvents::addStream(int fd, const std::string& name) { hub_->addStream(fd, name); }

std::size_t EvdevKeyboardEvents::deviceCount() const { return hub_->devices.size(); }

}  // namespace parlune
