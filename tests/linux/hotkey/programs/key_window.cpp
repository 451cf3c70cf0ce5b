// A window that takes the keyboard focus of the display in $DISPLAY and prints every key it is sent,
// one line each, with the modifier state the key came with:
//
//   ready
//   press keycode=54 keysym=c state=0x4 Control+c
//   release keycode=54 keysym=c state=0x4 Control+c
//
// It runs until it is stopped.

#include <X11/Xlib.h>
#include <X11/XKBlib.h>

#include <cstdio>
#include <string>

namespace {

std::string chord(unsigned state, const char* name) {
    static const struct {
        unsigned mask;
        const char* name;
    } modifiers[] = {{ControlMask, "Control"}, {ShiftMask, "Shift"}, {Mod1Mask, "Alt"},
                     {Mod4Mask, "Super"},      {LockMask, "Lock"}};
    std::string text;
    for (const auto& modifier : modifiers) {
        if ((state & modifier.mask) != 0) text += std::string(modifier.name) + "+";
    }
    return text + name;
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "key_window: cannot open the display\n");
        return 1;
    }
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 20, 20, 300, 120, 0, 0, WhitePixel(display, 0));
    XStoreName(display, window, "key window");
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display, window);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            XSync(display, False);
            std::printf("ready\n");
            std::fflush(stdout);
            continue;
        }
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        const XKeyEvent& key = event.xkey;
        const KeySym symbol = XkbKeycodeToKeysym(display, static_cast<KeyCode>(key.keycode), 0, 0);
        const char* name = symbol != NoSymbol ? XKeysymToString(symbol) : nullptr;
        if (name == nullptr) name = "?";
        std::printf("%s keycode=%u keysym=%s state=0x%x %s\n", key.type == KeyPress ? "press" : "release",
                    key.keycode, name, key.state, chord(key.state, name).c_str());
        std::fflush(stdout);
    }
}
