// Icon files found by name through the icon theme folders.

#include "Fixtures.h"
#include "fakes/Process.h"
#include "linux/apps/IconTheme.h"

#include <gtest/gtest.h>

using namespace parlune;
using namespace parlune::testing;
namespace fs = std::filesystem;

namespace {

struct IconTree {
    IconTree() {
        writeFile(share / "hicolor/index.theme",
                  "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps,48x48/apps,64x64/apps,256x256/apps,scalable/apps,"
                  "64x64@2/apps\n"
                  "[16x16/apps]\nSize=16\n[48x48/apps]\nSize=48\nType=Fixed\n[64x64/apps]\nSize=64\nType=Fixed\n"
                  "[256x256/apps]\nSize=256\nType=Fixed\n[scalable/apps]\nSize=128\nMinSize=8\nMaxSize=512\nType=Scalable\n"
                  "[64x64@2/apps]\nSize=64\nScale=2\nType=Fixed\n");
        writeFile(share / "Custom/index.theme",
                  "[Icon Theme]\nName=Custom\nInherits=Middle,hicolor\nDirectories=64x64/apps\n[64x64/apps]\nSize=64\n");
        writeFile(share / "Middle/index.theme",
                  "[Icon Theme]\nName=Middle\nInherits=Custom\nDirectories=apps/64\n[apps/64]\nSize=64\n");
        for (const char* file : {"hicolor/48x48/apps/exact.png", "hicolor/64x64/apps/exact.png",
                                 "hicolor/64x64@2/apps/exact.png", "hicolor/16x16/apps/near.png",
                                 "hicolor/48x48/apps/near.png", "hicolor/256x256/apps/near.png",
                                 "hicolor/16x16/apps/vector.png", "hicolor/scalable/apps/vector.svg",
                                 "hicolor/64x64/apps/themed.png", "Custom/64x64/apps/themed.png",
                                 "Middle/apps/64/inherited.png", "hicolor/64x64/apps/user.png"}) {
            writeFile(share / file, "icon");
        }
        writeFile(home / "hicolor/64x64/apps/user.png", "icon");
        writeFile(pixmaps / "legacy.xpm", "icon");
    }
    IconTheme theme(const std::string& name) const { return IconTheme({name, {home, share, pixmaps}}); }

    TemporaryFolder folder;
    fs::path home = fs::path(folder.path()) / "home/.icons";
    fs::path share = fs::path(folder.path()) / "share/icons";
    fs::path pixmaps = fs::path(folder.path()) / "pixmaps";
};

}  // namespace

TEST(IconTheme, FindsTheExactSizeElseTheNearestThroughTheThemeItsParentsAndHicolor) {
    IconTree tree;
    auto icons = tree.theme("Custom");
    const fs::path absolute = tree.share / "hicolor/48x48/apps/exact.png";
    const std::pair<std::string, std::string> cases[] = {
        {"exact", (tree.share / "hicolor/64x64/apps/exact.png").string()},
        {"exact.png", (tree.share / "hicolor/64x64/apps/exact.png").string()},  // a file name is taken as its icon
        {"near", (tree.share / "hicolor/48x48/apps/near.png").string()},
        {"vector", (tree.share / "hicolor/scalable/apps/vector.svg").string()},
        {"themed", (tree.share / "Custom/64x64/apps/themed.png").string()},
        {"inherited", (tree.share / "Middle/apps/64/inherited.png").string()},
        {"user", (tree.home / "hicolor/64x64/apps/user.png").string()},         // the first base folder first
        {"legacy", (tree.pixmaps / "legacy.xpm").string()},
        {absolute.string(), absolute.string()},
        {(tree.share / "nothing.png").string(), ""},
        {"missing", ""},
        {"", ""},
        {"apps/exact", ""},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(icons.lookup(name, 64), expected) << name;
    EXPECT_EQ(icons.lookup("near", 16), (tree.share / "hicolor/16x16/apps/near.png").string());
    EXPECT_EQ(icons.lookup("near", 200), (tree.share / "hicolor/256x256/apps/near.png").string());
}

TEST(IconTheme, AnUnknownThemeFallsBackToHicolorAndTheUsersChoiceComesFromGtkSettings) {
    IconTree tree;
    EXPECT_EQ(tree.theme("Nope").lookup("themed"), (tree.share / "hicolor/64x64/apps/themed.png").string());

    ScopedEnvironment config("XDG_CONFIG_HOME", (fs::path(tree.folder.path()) / "config").c_str());
    EXPECT_EQ(IconTheme::Settings::forCurrentUser().themeName, "hicolor");
    writeFile(fs::path(tree.folder.path()) / "config/gtk-4.0/settings.ini", "[Settings]\ngtk-icon-theme-name=Four\n");
    EXPECT_EQ(IconTheme::Settings::forCurrentUser().themeName, "Four");
    writeFile(fs::path(tree.folder.path()) / "config/gtk-3.0/settings.ini",
              "[Settings]\ngtk-theme-name=Adwaita\ngtk-icon-theme-name=Custom\n");
    EXPECT_EQ(IconTheme::Settings::forCurrentUser().themeName, "Custom");
}

// A hostile index: folders by the ten thousand, a chain of inheriting themes, an index too large
// to read. Only what the bounds allow is looked in; real themes stay far within them.
TEST(IconTheme, AHostileThemeIndexIsReadOnlyAsFarAsTheBoundsGo) {
    IconTree tree;
    std::string directories;
    std::string groups;
    for (std::size_t i = 0; i < 3 * IconTheme::maxDirectories; ++i) {
        const std::string name = "d" + std::to_string(i);
        directories += (i == 0 ? "" : ",") + name;
        groups += "[" + name + "]\nSize=64\n";
    }
    writeFile(tree.share / "Huge/index.theme", "[Icon Theme]\nName=Huge\nDirectories=" + directories + "\n" + groups);
    writeFile(tree.share / "Huge/d0/early.png", "icon");
    writeFile(tree.share / ("Huge/d" + std::to_string(IconTheme::maxDirectories - 1) + "/last.png"), "icon");
    writeFile(tree.share / ("Huge/d" + std::to_string(IconTheme::maxDirectories) + "/beyond.png"), "icon");

    // Chain0 inherits Chain1 ... each with one folder; the icon sits past the inheritance bound.
    for (std::size_t i = 0; i < 2 * IconTheme::maxThemes; ++i) {
        const std::string name = "Chain" + std::to_string(i);
        writeFile(tree.share / name / "index.theme", "[Icon Theme]\nName=" + name + "\nInherits=Chain" +
                                                         std::to_string(i + 1) + "\nDirectories=apps\n[apps]\nSize=64\n");
        writeFile(tree.share / name / "apps/placeholder.png", "icon");
    }
    writeFile(tree.share / "Chain2/apps/near-chain.png", "icon");
    writeFile(tree.share / ("Chain" + std::to_string(IconTheme::maxThemes + 2) + "/apps/far-chain.png"), "icon");

    writeFile(tree.share / "Bloated/index.theme", "[Icon Theme]\nName=Bloated\nDirectories=apps\n[apps]\nSize=64\n" +
                                                      std::string(IconTheme::maxIndexBytes, '#') + "\n");
    writeFile(tree.share / "Bloated/apps/bloated.png", "icon");

    const struct {
        const char* theme;
        const char* icon;
        std::string found;  // "" for none
    } cases[] = {
        {"Huge", "early", (tree.share / "Huge/d0/early.png").string()},
        {"Huge", "last", (tree.share / ("Huge/d" + std::to_string(IconTheme::maxDirectories - 1) + "/last.png")).string()},
        {"Huge", "beyond", ""},
        {"Huge", "exact", (tree.share / "hicolor/64x64/apps/exact.png").string()},
        {"Chain0", "near-chain", (tree.share / "Chain2/apps/near-chain.png").string()},
        {"Chain0", "far-chain", ""},
        {"Bloated", "bloated", ""},
        {"Bloated", "exact", (tree.share / "hicolor/64x64/apps/exact.png").string()},
    };
    for (const auto& c : cases) EXPECT_EQ(tree.theme(c.theme).lookup(c.icon, 64), c.found) << c.theme << " " << c.icon;
}
