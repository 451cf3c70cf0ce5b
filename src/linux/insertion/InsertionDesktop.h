#pragma once

#include "core/insertion/AutoDictionaryNotifier.h"
#include "core/insertion/DiffTracker.h"
#include "core/insertion/TextInjector.h"
#include "core/session/PlatformBundle.h"
#include "linux/apps/DesktopEntries.h"
#include "linux/insertion/AtspiAccessibility.h"
#include "linux/insertion/X11Clipboard.h"
#include "linux/hotkey/X11Connection.h"
#include "linux/wayland/WaylandSession.h"
#include "linux/spelling/HunspellSpellChecker.h"
#include "platform/FrontmostApplication.h"

#include <functional>
#include <memory>

namespace parlune {

// The process of the window in front, from the X server.
AtspiAccessibility::FrontmostProcess frontmostProcessOf(const std::shared_ptr<X11Connection>& x11);

// The application of the focused accessible, told apart as a window would be: its program name
// stands for the window class, its process gives the executable.
std::function<std::optional<desktop::WindowIdentity>()> focusedApplicationOf(std::shared_ptr<AtspiAccessibility> accessibility);

// The insertion workers of the Linux desktop: the text injector over AT-SPI, the clipboard and the
// paste keystroke, the correction tracker on it, the dictionary proposals and the Hunspell checker.
// On X11: the X11 clipboard and XTest. In a Wayland session: the compositor's data control, else
// XWayland's clipboard; the virtual keyboard, else XTest while an XWayland window is in front; where
// nothing can type, the text stays on the clipboard for the user to paste. Without a display or an
// accessibility bus they still work, reading nothing and pasting nothing.
struct InsertionDesktop {
    std::shared_ptr<X11Connection> x11;      // none without a display
    std::shared_ptr<WaylandSession> wayland;  // none outside a Wayland session
    std::shared_ptr<IClipboard> clipboard;
    std::shared_ptr<X11Clipboard> x11Clipboard;  // when the clipboard is the X server's
    std::shared_ptr<ISyntheticKeyboard> keyboard;
    // How the paste keystroke is typed, for the log and the doctor: "XTest", "virtual keyboard", ...
    std::string pasteMethod;
    std::shared_ptr<AtspiAccessibility> accessibility;
    std::shared_ptr<TextInjector> textInjector;
    std::shared_ptr<DiffTracker> diffTracker;
    std::shared_ptr<AutoDictionaryNotifier> autoDictionaryNotifier;
    std::shared_ptr<HunspellSpellChecker> spellChecker;

    struct Options {
        // The X connection of the main loop to use (shared with the keyboard); by default its own.
        std::shared_ptr<X11Connection> connection;
        // The application in front, for whether it is a terminal by its desktop entry; without it (and
        // for windows without a known entry) by the window class.
        std::shared_ptr<FrontmostApplicationSource> frontmostApplications;
        // Where proposals are shown; by default panels that only log.
        std::shared_ptr<ISuggestionPanelFactory> suggestionPanels;
        // Where the user is told to paste by hand when nothing can type; by default only the log.
        std::shared_ptr<IPasteByHandNotice> pasteByHandNotice;
        // The Wayland compositor to use (tests); by default $WAYLAND_DISPLAY's in a Wayland session.
        std::string waylandSocket;
    };
    static InsertionDesktop open(EventLoop& loop, Options options);
    static InsertionDesktop open(EventLoop& loop) { return open(loop, Options{}); }

    // Puts the workers into the bundle AppState is made from.
    void install(PlatformBundle& platform) const;
};

}  // namespace parlune
