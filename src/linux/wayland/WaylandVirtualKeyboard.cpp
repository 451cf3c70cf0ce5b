#include "linux/wayland/WaylandVirtualKeyboard.h"

#include "core/log/Log.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace parlune {

struct WaylandVirtualKeyboard::State {
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    std::uint32_t controlMask = 0;
    std::uint32_t shiftMask = 0;
};

namespace {

struct KeymapText {
    std::string text;
    std::uint32_t controlMask = 0;
    std::uint32_t shiftMask = 0;
};

// A US keymap as text, with the masks of its Control and Shift modifiers.
std::optional<KeymapText> usKeymap() {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr) return std::nullopt;
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::optional<KeymapText> result;
    if (keymap != nullptr) {
        if (char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1)) {
            const xkb_mod_index_t control = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
            const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
            if (control != XKB_MOD_INVALID && shift != XKB_MOD_INVALID) {
                result = KeymapText{text, 1u << control, 1u << shift};
            }
            std::free(text);
        }
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return result;
}

// The keymap in a sealed memory file, as the protocol hands it over; -1 when it cannot be made.
int keymapFile(const std::string& text) {
    const int fd = ::memfd_create("parlune-keymap", MFD_CLOEXEC);
    if (fd < 0) return -1;
    const std::size_t size = text.size() + 1;  // with its NUL
    std::size_t written = 0;
    while (written < size) {
        const ssize_t count = ::write(fd, text.c_str() + written, size - written);
        if (count <= 0) {
            ::close(fd);
            return -1;
        }
        written += static_cast<std::size_t>(count);
    }
    return fd;
}

std::uint32_t nowMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

std::shared_ptr<WaylandVirtualKeyboard> WaylandVirtualKeyboard::open(std::shared_ptr<WaylandSession> session) {
    if (!session || !session->hasVirtualKeyboard()) return nullptr;
    const auto keymap = usKeymap();
    if (!keymap) {
        log::line("⚠️ Wayland: no keymap could be made for the virtual keyboard (xkeyboard-config missing?)");
        return nullptr;
    }
    const int fd = keymapFile(keymap->text);
    if (fd < 0) {
        log::line("⚠️ Wayland: the virtual keyboard's keymap could not be written");
        return nullptr;
    }
    auto state = std::make_shared<State>();
    state->controlMask = keymap->controlMask;
    state->shiftMask = keymap->shiftMask;
    const auto size = static_cast<std::uint32_t>(keymap->text.size() + 1);
    const bool ready = session->runAndWait([state, fd, size](WaylandSession::Globals& globals) {
        state->keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.virtualKeyboards, globals.seat);
        zwp_virtual_keyboard_v1_keymap(state->keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
        // A compositor that refuses us says so with a protocol error, which this round trip brings.
        wl_display_roundtrip(globals.display);
    });
    ::close(fd);
    if (!ready || !session->isAlive()) {
        log::line("⚠️ Wayland: the compositor refused a virtual keyboard");
        return nullptr;
    }
    std::shared_ptr<WaylandVirtualKeyboard> keyboard(new WaylandVirtualKeyboard(std::move(session)));
    keyboard->state_ = std::move(state);
    return keyboard;
}

WaylandVirtualKeyboard::~WaylandVirtualKeyboard() {
    session_->runAndWait([state = state_](WaylandSession::Globals&) {
        if (state->keyboard != nullptr) zwp_virtual_keyboard_v1_destroy(state->keyboard);
        state->keyboard = nullptr;
    });
}

bool WaylandVirtualKeyboard::sendPaste(PasteChord chord) {
    if (!session_->isAlive()) return false;
    const bool withShift = chord == PasteChord::controlShiftV;
    session_->run([state = state_, withShift](WaylandSession::Globals&) {
        auto* keyboard = state->keyboard;
        const std::uint32_t time = nowMs();
        auto key = [&](std::uint32_t code, bool down) {
            zwp_virtual_keyboard_v1_key(keyboard, time, code, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        };
        const std::uint32_t held = state->controlMask | (withShift ? state->shiftMask : 0);
        zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
        key(leftControl, true);
        if (withShift) key(leftShift, true);
        zwp_virtual_keyboard_v1_modifiers(keyboard, held, 0, 0, 0);
        key(keyV, true);
        key(keyV, false);
        if (withShift) key(leftShift, false);
        key(leftControl, false);
        zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
    });
    return true;
}

}  // namespace parlune
