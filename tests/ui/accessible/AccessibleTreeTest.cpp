// What a screen reader finds in the real application: the parlune binary on a private X server
// with a session bus and the accessibility bus, its windows read through AT-SPI as an assistive
// technology reads them, and its buttons pressed through their accessible actions. The trees are
// printed and written to the screenshot folder (accessible-tree-*.txt), next to the PNG files of
// the screen.

#include "linux/insertion/DesktopSession.h"

#include "fakes/Process.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <atspi/atspi.h>

using namespace parlune::testing;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// One object of the tree as a screen reader sees it.
struct Node {
    int depth = 0;
    std::string role;
    std::string name;
    std::string description;
    std::vector<std::string> states;
    bool has(const std::string& state) const { return std::find(states.begin(), states.end(), state) != states.end(); }
};

std::string text(gchar* owned) {
    std::string value = owned != nullptr ? owned : "";
    g_free(owned);
    return value;
}

const std::vector<std::pair<AtspiStateType, const char*>> shownStates = {
    {ATSPI_STATE_SHOWING, "showing"},     {ATSPI_STATE_ENABLED, "enabled"},     {ATSPI_STATE_FOCUSABLE, "focusable"},
    {ATSPI_STATE_FOCUSED, "focused"},     {ATSPI_STATE_CHECKABLE, "checkable"}, {ATSPI_STATE_CHECKED, "checked"},
    {ATSPI_STATE_ACTIVE, "active"},
};

// A reference that is released with the holder.
struct Ref {
    AtspiAccessible* object = nullptr;
    explicit Ref(AtspiAccessible* o = nullptr) : object(o) {}
    ~Ref() {
        if (object != nullptr) g_object_unref(object);
    }
    Ref(Ref&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
};

Node describe(AtspiAccessible* object, int depth) {
    Node node;
    node.depth = depth;
    node.role = text(atspi_accessible_get_role_name(object, nullptr));
    node.name = text(atspi_accessible_get_name(object, nullptr));
    node.description = text(atspi_accessible_get_description(object, nullptr));
    if (AtspiStateSet* states = atspi_accessible_get_state_set(object)) {
        for (const auto& [type, name] : shownStates) {
            if (atspi_state_set_contains(states, type)) node.states.emplace_back(name);
        }
        g_object_unref(states);
    }
    return node;
}

// Walks the subtree of `object` depth first; `visit` may stop the walk by returning false.
bool walk(AtspiAccessible* object, int depth, const std::function<bool(AtspiAccessible*, const Node&)>& visit) {
    if (depth > 40) return true;
    const Node node = describe(object, depth);
    if (!visit(object, node)) return false;
    const gint count = atspi_accessible_get_child_count(object, nullptr);
    for (gint i = 0; i < count; ++i) {
        Ref child(atspi_accessible_get_child_at_index(object, i, nullptr));
        if (child.object == nullptr) continue;
        if (!walk(child.object, depth + 1, visit)) return false;
    }
    return true;
}

// The application named "parlune" on the desktop; none while it has not registered.
std::optional<Ref> findApplication() {
    Ref desktop(atspi_get_desktop(0));
    const gint count = atspi_accessible_get_child_count(desktop.object, nullptr);
    for (gint i = 0; i < count; ++i) {
        Ref app(atspi_accessible_get_child_at_index(desktop.object, i, nullptr));
        if (app.object != nullptr && text(atspi_accessible_get_name(app.object, nullptr)) == "parlune") return app;
    }
    return std::nullopt;
}

// The showing objects of the application's frames, in tree order.
std::vector<Node> readTree() {
    std::vector<Node> nodes;
    auto app = findApplication();
    if (!app) return nodes;
    walk(app->object, 0, [&](AtspiAccessible*, const Node& node) {
        if (node.depth > 0 && !node.has("showing")) return true;  // hidden windows and pages
        nodes.push_back(node);
        return true;
    });
    return nodes;
}

std::string format(const std::vector<Node>& nodes) {
    std::ostringstream out;
    for (const auto& node : nodes) {
        out << std::string(static_cast<std::size_t>(node.depth) * 2, ' ') << "[" << node.role << "] \"" << node.name << "\"";
        if (!node.description.empty()) out << " (" << node.description << ")";
        for (const auto& state : node.states) {
            if (state != "showing") out << " " << state;
        }
        out << "\n";
    }
    return out.str();
}

std::string screenshotFolder() {
    const std::string folder = std::string(PARLUNE_SCREENSHOT_DIR);
    fs::create_directories(folder);
    return folder;
}

// Prints the tree and keeps it as accessible-tree-NAME.txt.
void record(const std::string& name, const std::vector<Node>& nodes) {
    const std::string tree = format(nodes);
    const std::string path = screenshotFolder() + "/accessible-tree-" + name + ".txt";
    std::ofstream(path) << tree;
    std::cout << "accessible tree " << name << " (" << path << "):\n" << tree << std::endl;
}

const Node* findNode(const std::vector<Node>& nodes, const std::string& role, const std::string& name) {
    for (const auto& node : nodes) {
        if (node.role == role && node.name == name) return &node;
    }
    return nullptr;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// Waits until the tree holds `role` "name" (showing); the tree then.
std::vector<Node> waitForNode(const std::string& role, const std::string& name, std::chrono::milliseconds bound = 30s) {
    std::vector<Node> nodes;
    waitFor([&] {
        nodes = readTree();
        return findNode(nodes, role, name) != nullptr;
    }, bound);
    return nodes;
}

// Presses the showing push button `name` through its accessible action, as a screen reader user does.
bool press(const std::string& name) {
    auto app = findApplication();
    if (!app) return false;
    bool pressed = false;
    walk(app->object, 0, [&](AtspiAccessible* object, const Node& node) {
        if (node.depth > 0 && !node.has("showing")) return true;
        if (node.role != "push button" || node.name != name) return true;
        AtspiAction* action = atspi_accessible_get_action_iface(object);
        if (action == nullptr) return true;
        const gint count = atspi_action_get_n_actions(action, nullptr);
        for (gint i = 0; i < count && !pressed; ++i) {
            const std::string actionName = text(atspi_action_get_action_name(action, i, nullptr));
            if (actionName == "Press" || actionName == "press") pressed = atspi_action_do_action(action, i, nullptr) != FALSE;
        }
        g_object_unref(action);
        return !pressed;
    });
    return pressed;
}

// The main window (its content, the pane named "Parlune") as it is on the screen, saved as NAME.png.
std::string screenshot(const std::string& name) {
    std::optional<AtspiRect> extents;
    if (auto app = findApplication()) {
        walk(app->object, 0, [&](AtspiAccessible* object, const Node& node) {
            if (node.role != "panel" || node.name != "Parlune" || !node.has("showing")) return true;
            AtspiComponent* component = atspi_accessible_get_component_iface(object);
            if (component == nullptr) return true;
            if (AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
                if (rect->width > 0 && rect->height > 0) extents = *rect;
                g_free(rect);
            }
            g_object_unref(component);
            return !extents;
        });
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return {};
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    int x = 0, y = 0, width = attributes.width, height = attributes.height;
    if (extents) {
        x = std::max(0, extents->x);
        y = std::max(0, extents->y);
        width = std::min(extents->width, attributes.width - x);
        height = std::min(extents->height, attributes.height - y);
    }
    XImage* image = XGetImage(display, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    std::string path;
    if (image != nullptr) {
        QImage copy(width, height, QImage::Format_RGB32);
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) copy.setPixel(column, row, static_cast<QRgb>(XGetPixel(image, column, row)) | 0xff000000u);
        }
        XDestroyImage(image);
        path = screenshotFolder() + "/" + name + ".png";
        copy.save(QString::fromStdString(path));
    }
    XCloseDisplay(display);
    std::cout << "screenshot " << path << std::endl;
    return path;
}

// The real application with accessibility on, over the session's folders; no backend configured.
std::unique_ptr<DesktopProgram> startParlune(DesktopSession& session) {
    const std::string siteFolder = session.home() + "/site";
    fs::create_directories(siteFolder);
    return session.start({PARLUNE_BINARY}, {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"QT_ACCESSIBILITY", "1"},
                                           {"XDG_CONFIG_DIRS", siteFolder}});
}

void writeSettings(DesktopSession& session, const std::string& json) {
    const fs::path folder = fs::path(session.home()) / "config" / "parlune";
    fs::create_directories(folder);
    std::ofstream(folder / "settings.json") << json;
}

class AccessibleTree : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = DesktopSession::shared();
        ASSERT_NE(session_, nullptr) << "the private desktop did not start";
        // libatspi reads the session bus of this process's environment, set by the session.
        static const bool initialised = [] {
            atspi_init();
            return true;
        }();
        (void)initialised;
    }
    DesktopSession* session_ = nullptr;
};

}  // namespace

// A first run without a backend: the first page a new user sees is the Work style page (the
// sign-in page has nothing to offer), readable and usable through AT-SPI alone.
TEST_F(AccessibleTree, TheFirstRunPagesExposeTheirTextsButtonsAndChoices) {
    writeSettings(*session_, "{}");
    auto parlune = startParlune(*session_);
    auto first = waitForNode("push button", "Continue");
    record("first-page", first);
    ASSERT_NE(findNode(first, "push button", "Continue"), nullptr) << format(first);
    screenshot("xvfb-first-run-1-first-page");

    EXPECT_NE(findNode(first, "panel", "Parlune"), nullptr);
    EXPECT_NE(findNode(first, "label", "Work"), nullptr);
    EXPECT_NE(findNode(first, "label", "Set a default style for work apps."), nullptr);
    EXPECT_NE(findNode(first, "label", "You can come back to this later."), nullptr);
    for (const char* style : {"Casual", "Standard", "Formal"}) {
        const Node* chip = findNode(first, "radio button", style);
        ASSERT_NE(chip, nullptr) << style;
        EXPECT_TRUE(chip->has("focusable")) << style;
        EXPECT_EQ(chip->has("checked"), std::string(style) == "Standard") << style;
    }
    EXPECT_EQ(findNode(first, "push button", "Continue With Apple"), nullptr) << "no sign-in without a backend";

    ASSERT_TRUE(press("Continue"));
    auto second = waitForNode("label", "Set a default style for social apps.", 10s);
    record("after-continue", second);
    EXPECT_NE(findNode(second, "label", "Social"), nullptr) << format(second);
    std::this_thread::sleep_for(500ms);  // the cross-fade ends before the picture is taken
    screenshot("xvfb-first-run-2-after-continue");
}

// Settings after the onboarding: the rows are push buttons, the header a heading with its back
// button, and the account page says in words that accounts are not offered here.
TEST_F(AccessibleTree, SettingsAndTheAccountPageReadAsButtonsAndLabels) {
    writeSettings(*session_, R"({"hasCompletedOnboarding": true})");
    auto parlune = startParlune(*session_);
    auto home = waitForNode("push button", "Settings");
    record("home", home);
    ASSERT_NE(findNode(home, "push button", "Settings"), nullptr) << format(home);
    EXPECT_NE(findNode(home, "push button", "Restart Onboarding"), nullptr);

    ASSERT_TRUE(press("Settings"));
    auto settings = waitForNode("push button", "Account", 10s);
    std::this_thread::sleep_for(500ms);
    settings = readTree();
    record("settings", settings);
    EXPECT_NE(findNode(settings, "heading", "Settings"), nullptr) << format(settings);
    EXPECT_NE(findNode(settings, "push button", "Back"), nullptr);
    for (const char* row : {"Style", "Dictionary", "Preference", "Permissions", "Account"}) {
        EXPECT_NE(findNode(settings, "push button", row), nullptr) << row;
    }

    ASSERT_TRUE(press("Account"));
    auto account = waitForNode("label", "Accounts are not available in this installation.", 10s);
    std::this_thread::sleep_for(500ms);  // the settings list fades out
    account = readTree();
    record("settings-account", account);
    EXPECT_NE(findNode(account, "label", "Accounts are not available in this installation."), nullptr) << format(account);
    EXPECT_NE(findNode(account, "heading", "Account"), nullptr) << format(account);
    EXPECT_EQ(findNode(account, "push button", "Log Out"), nullptr);
    screenshot("xvfb-settings-account-unavailable");
}
