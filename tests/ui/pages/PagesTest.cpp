// The onboarding and the main window's pages, rendered offscreen and driven by clicks and keys over
// a whole AppState on fakes; each page is written out as a PNG.

#include "ui/UiTest.h"
#include "ui/models/AppStateModel.h"
#include "ui/runtime/QtEventLoop.h"

#include "core/account/SupabaseManager.h"
#include "fakes/PermissionWorkers.h"
#include "fakes/FakeHttpClient.h"
#include "fakes/SessionHarness.h"
#include "ui/models/SpeechModelsModel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

using namespace parlune;
using namespace parlune::testing;
using namespace std::chrono_literals;

namespace {

class ListedApps final : public ApplicationScanner {
public:
    std::vector<InstalledApp> apps;
    std::vector<InstalledApp> scanApplications() override { return apps; }
};

std::string iconFile(const TemporaryFolder& folder, const std::string& name, QColor colour) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(colour);
    const auto path = folder.path() + "/" + name + ".png";
    image.save(QString::fromStdString(path));
    return path;
}

// A window holding one view of the module, 290 × 360.
std::unique_ptr<QQuickWindow> viewWindow(const QString& view, QObject* model) {
    QQmlComponent component(&uiEngine());
    component.setData((QStringLiteral("import QtQuick\nimport Parlune\nWindow { width: 290; height: 360; visible: true; color: \"white\"\n") +
                       view + QStringLiteral(" { objectName: \"view\"; anchors.fill: parent; appState: root } \n property var root }"))
                          .toUtf8(),
                      QUrl());
    auto* window = qobject_cast<QQuickWindow*>(component.createWithInitialProperties({{"root", QVariant::fromValue(model)}}));
    if (window == nullptr) qWarning() << component.errorString();
    return std::unique_ptr<QQuickWindow>(window);
}

struct PagesFixture {
    // `accounts`: whether this installation has a backend (the sign-in page then comes first).
    explicit PagesFixture(bool accounts = true) {
        uiApplication();
        // No request reaches a client here: the sign-in is driven in the account tests.
        if (accounts) installation = SupabaseManager::shared().install([] { return std::shared_ptr<SupabaseClient>(); });
        scanner->apps = {{"/apps/thunderbird.desktop", "Thunderbird", iconFile(icons, "t", QColor("#2a6fdb"))},
                         {"/apps/zoom.desktop", "Zoom", iconFile(icons, "z", QColor("#2d8cff"))},
                         {"/apps/notion.desktop", "Notion", iconFile(icons, "n", QColor("#333333"))},
                         {"/apps/obsidian.desktop", "Obsidian", iconFile(icons, "o", QColor("#7c3aed"))},
                         {"/apps/discord.desktop", "Discord", iconFile(icons, "d", QColor("#5865f2"))},
                         {"/apps/telegram.desktop", "Telegram", iconFile(icons, "g", QColor("#27a7e7"))},
                         {"/apps/terminal.desktop", "Terminal", iconFile(icons, "m", QColor("#111111"))}};
        auto bundle = harness.bundle();
        bundle.loop = &loop;
        bundle.dictationManager = dictation;
        bundle.keyboardMonitor = monitor;
        bundle.applicationScanner = scanner;
        app = AppState::create(bundle);
        model = std::make_unique<AppStateModel>(app, ViewWorkers::of(bundle));
    }
    PagesModel& pages() const { return *model->pages(); }

    QtEventLoop loop;
    TemporaryFolder icons;
    fakes::SessionHarness harness;
    std::shared_ptr<fakes::PermissionDictation> dictation = std::make_shared<fakes::PermissionDictation>();
    std::shared_ptr<fakes::PermissionMonitor> monitor = std::make_shared<fakes::PermissionMonitor>();
    std::shared_ptr<ListedApps> scanner = std::make_shared<ListedApps>();
    std::shared_ptr<AppState> app;
    std::unique_ptr<AppStateModel> model;
    SupabaseManager::Installation installation;
};

QQuickItem* waitForItem(QQuickWindow* window, const QString& name) {
    QQuickItem* found = nullptr;
    waitUntil([&] { return (found = visibleItem(window, name)) != nullptr; }, 5s);
    return found;
}

void sendMouse(QQuickWindow* window, QEvent::Type type, QPointF at, Qt::MouseButton button) {
    QMouseEvent event(type, at, window->mapToGlobal(at), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

void hover(QQuickWindow* window, QPointF at) { sendMouse(window, QEvent::MouseMove, at, Qt::NoButton); }

bool click(QQuickWindow* window, const QString& name) {
    pump(30ms);  // layouts settle
    auto* item = waitForItem(window, name);
    if (item == nullptr) {
        ADD_FAILURE() << "no visible " << name.toStdString();
        return false;
    }
    const QPointF at = sceneRect(item).center();
    hover(window, at);
    sendMouse(window, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(window, QEvent::MouseButtonRelease, at, Qt::LeftButton);
    pump(20ms);
    return true;
}

void key(QQuickWindow* window, int qtKey, quint32 scanCode, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, scanCode, 0, 0, text);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, scanCode, 0, 0, text);
    QCoreApplication::sendEvent(window, &release);
}

void type(QQuickWindow* window, const QString& text) {
    for (const QChar c : text) key(window, c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : Qt::Key_Space, 0, QString(c));
}

QString textOf(QQuickWindow* window, const QString& name) {
    auto* item = waitForItem(window, name);
    return item != nullptr ? item->property("text").toString() : QString();
}

void shot(QQuickWindow* window, const std::string& name) {
    pump(450ms);  // the cross-fades end
    std::cout << "screenshot " << saveScreenshot(grab(window), name) << "\n";
}

void step(const std::string& text) { std::cout << "click-through: " << text << std::endl; }

constexpr quint32 xRightAlt = 108;  // the X key code of the right Alt key

}  // namespace

TEST(Pages, ContinueButtonStates) {
    PagesFixture f;
    QQmlComponent component(&uiEngine());
    component.setData(
        "import QtQuick\nimport Parlune\nWindow { width: 290; height: 200; visible: true; color: \"white\"\n"
        "property int presses: 0\n"
        "Column { x: 20; y: 20; width: 250; spacing: 8\n"
        " ContinueButton { objectName: \"plain\"; width: 250; title: \"Continue\"; onAction: presses++ }\n"
        " ContinueButton { objectName: \"loading\"; width: 250; title: \"Continue\"; isLoading: true; onAction: presses++ }\n"
        " ContinueButton { objectName: \"dot\"; width: 250; title: \"Accessibility\"; hasStatusDot: true; statusDotColor: \"green\"; isDisabled: true; onAction: presses++ } } }",
        QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    pump(400ms);
    auto* loading = findItem(window.get(), "loading");
    EXPECT_DOUBLE_EQ(loading->opacity(), 0.5);
    EXPECT_DOUBLE_EQ(loading->scale(), 0.95);
    EXPECT_EQ(loading->findChild<QQuickItem*>("continueTitle")->property("text").toString(), "Loading...");
    EXPECT_DOUBLE_EQ(findItem(window.get(), "plain")->opacity(), 1.0);
    click(window.get(), "loading");
    click(window.get(), "dot");
    EXPECT_EQ(window->property("presses").toInt(), 0);
    click(window.get(), "plain");
    EXPECT_EQ(window->property("presses").toInt(), 1);
    const QImage image = grab(window.get());
    saveScreenshot(image, "pages-continue-button");
    EXPECT_TRUE(near(colorAt(image, QPointF(40, 30)), QColor::fromRgbF(0.2, 0.2, 0.22), 40));  // the dark ground
}

TEST(Pages, ClickThroughTheOnboardingEndsOnTheHomePage) {
    PagesFixture f;
    auto window = viewWindow("ContentView", f.model.get());
    ASSERT_NE(window, nullptr);
    auto* w = window.get();
    step("sign-in page");
    shot(w, "onboarding-0-sign-in");
    // Signing in through the browser is driven in the account tests; here the step is taken as done.
    f.app->setOnboardingStep(1);

    step("Work page");
    ASSERT_TRUE(waitUntil([&] { return textOf(w, "categoryName") == "Work"; }));
    auto* icons = waitForItem(w, "categoryIcons");
    ASSERT_TRUE(waitUntil([&] { return icons->childItems().size() == 4; }));  // three icons and the repeater
    shot(w, "onboarding-1-work");
    ASSERT_TRUE(click(w, "chipFormal"));
    ASSERT_TRUE(click(w, "categoryContinue"));
    EXPECT_EQ(f.app->onboardingStep().get(), 2);
    for (const auto* id : {"/apps/thunderbird.desktop", "/apps/zoom.desktop", "/apps/notion.desktop", "/apps/obsidian.desktop"}) {
        EXPECT_EQ(f.app->styleForApp(id), WritingStyle::formal) << id;
    }
    step("Social page, content faded out and in");
    ASSERT_TRUE(waitUntil([&] { return textOf(w, "categoryPrompt") == "Set a default style for social apps."; }));
    shot(w, "onboarding-2-social");
    ASSERT_TRUE(click(w, "categoryContinue"));
    ASSERT_TRUE(waitUntil([&] { return textOf(w, "categoryName") == "Code"; }));
    ASSERT_TRUE(click(w, "categoryContinue"));
    EXPECT_EQ(f.app->styleForApp("/apps/discord.desktop"), WritingStyle::standard);
    EXPECT_EQ(f.app->onboardingStep().get(), 4);

    step("permissions page, both red");
    shot(w, "onboarding-4-permissions");
    const int requestsAtStart = f.monitor->requests;
    ASSERT_TRUE(click(w, "speechButton"));
    ASSERT_TRUE(click(w, "accessibilityButton"));
    EXPECT_EQ(f.dictation->checks, 1);
    EXPECT_EQ(f.monitor->requests, requestsAtStart + 1);
    f.dictation->status.set(SpeechAuthorizationStatus::authorized);
    f.monitor->permission.set(true);
    pump(50ms);
    shot(w, "onboarding-4-permissions-granted");
    step("both granted: the page moves on by itself");
    ASSERT_TRUE(waitUntil([&] { return f.app->onboardingStep().get() == 5; }, 3s));

    step("practice page");
    auto* tryContinue = waitForItem(w, "tryContinue");
    ASSERT_NE(tryContinue, nullptr);
    EXPECT_TRUE(tryContinue->property("isDisabled").toBool());
    auto* practice = waitForItem(w, "practiceBox");
    ASSERT_TRUE(waitUntil([&] { return practice->hasActiveFocus(); }, 2s));
    type(w, "   ");
    EXPECT_TRUE(tryContinue->property("isDisabled").toBool());
    ASSERT_TRUE(click(w, "shortcutButton"));
    key(w, Qt::Key_AltGr, xRightAlt, QString());
    ASSERT_TRUE(waitUntil([&] { return f.app->selectedHotkey().get().displayName == "Right Option"; }, 2s));
    EXPECT_EQ(textOf(w, "tryInstruction"), "Press and hold the Right Option key and start speaking.");
    step("recorded a new shortcut: " + f.app->selectedHotkey().get().displayName);
    practice->forceActiveFocus();
    practice->setProperty("text", "Hello from the practice box");
    pump(20ms);
    EXPECT_FALSE(tryContinue->property("isDisabled").toBool());
    shot(w, "onboarding-5-try");
    ASSERT_TRUE(click(w, "tryContinue"));
    EXPECT_TRUE(f.app->hasCompletedOnboarding().get());
    EXPECT_EQ(f.harness.store->value(AppState::hasCompletedOnboardingKey), nlohmann::json(true));
    EXPECT_EQ(f.app->onboardingStep().get(), 0);
    ASSERT_NE(waitForItem(w, "totalWordsLine"), nullptr);
    step("home page");
    shot(w, "home");
}

TEST(Pages, OutOfRangeStepCompletesTheOnboarding) {
    PagesFixture f;
    auto window = viewWindow("ContentView", f.model.get());
    pump(100ms);
    f.app->setOnboardingStep(7);
    ASSERT_TRUE(waitUntil([&] { return f.app->hasCompletedOnboarding().get(); }, 2s));
    EXPECT_EQ(f.app->onboardingStep().get(), 0);
}

TEST(Pages, TheRecorderNamesAKeyWithoutItsModifiersApplied) {
    struct Case {
        int qtKey;
        quint32 scanCode;  // X key code
        QString text;      // what the key types with the modifiers applied
        Qt::KeyboardModifiers modifiers;
        std::string name;
    };
    const std::vector<Case> cases = {
        {Qt::Key_D, 40, QString(QChar(0x04)), Qt::ControlModifier, "⌃D"},
        {Qt::Key_T, 28, QString(QChar(0x14)), Qt::ControlModifier | Qt::ShiftModifier, "⌃⇧T"},
        {Qt::Key_1, 10, QStringLiteral("1"), Qt::AltModifier, "⌥1"},
        {Qt::Key_Space, 65, QString(QChar(0x00)), Qt::ControlModifier, "⌃Space"},
        {Qt::Key_Q, 24, QString(QChar(0x11)), Qt::ControlModifier | Qt::AltModifier, "⌃⌥Q"},
    };
    PagesFixture f;
    f.app->setHasCompletedOnboarding(true);
    auto window = viewWindow("ContentView", f.model.get());
    auto* w = window.get();
    ASSERT_TRUE(click(w, "gearButton"));
    ASSERT_TRUE(click(w, "settingsRowPreference"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(click(w, "recordButton"));
        ASSERT_TRUE(waitUntil([&] { return textOf(w, "hotkeyName") == "Press a key combo..."; }, 2s));
        key(w, c.qtKey, c.scanCode, c.text, c.modifiers);
        EXPECT_TRUE(waitUntil([&] { return f.app->selectedHotkey().get().displayName == c.name; }, 2s))
            << f.app->selectedHotkey().get().displayName;
        EXPECT_EQ(textOf(w, "hotkeyName").toStdString(), c.name);
    }
}

TEST(Pages, HomeAndSettingsPages) {
    PagesFixture f;
    f.app->setHasCompletedOnboarding(true);
    f.app->addWords(1);
    f.app->setDictionaryWords({"Parlune"});
    auto window = viewWindow("ContentView", f.model.get());
    auto* w = window.get();
    f.app->addWords(1234566);  // 1,234,567 words in all
    EXPECT_EQ(textOf(w, "totalWordsLine"), QString::fromStdString(totalWordsLine(1234567)));
    EXPECT_TRUE(textOf(w, "minutesSavedLine").endsWith(" minutes saved."));
    shot(w, "home-statistics");

    ASSERT_TRUE(click(w, "gearButton"));
    step("settings list");
    shot(w, "settings");

    ASSERT_TRUE(click(w, "settingsRowStyle"));
    auto* chips = waitForItem(w, "styleChips");
    ASSERT_TRUE(waitUntil([&] { return waitForItem(w, "app:Zoom") != nullptr; }));
    EXPECT_FALSE(chips->property("chips").toList().at(0).toMap().value("enabled").toBool());
    auto* search = waitForItem(w, "searchField");
    search->forceActiveFocus();
    type(w, "zo");
    EXPECT_EQ(f.pages().filteredApps().size(), 1);
    type(w, "OM");
    EXPECT_EQ(f.pages().selectedAppName(), "Zoom");
    EXPECT_EQ(search->property("text").toString(), "");
    EXPECT_FALSE(search->hasActiveFocus());
    ASSERT_TRUE(click(w, "chipCasual"));
    EXPECT_EQ(f.app->styleForApp("/apps/zoom.desktop"), WritingStyle::casual);
    shot(w, "settings-style");
    ASSERT_TRUE(click(w, "app:Zoom"));  // again: no selection, chips off
    EXPECT_FALSE(chips->property("chips").toList().at(0).toMap().value("enabled").toBool());
    ASSERT_TRUE(click(w, "backButton"));

    ASSERT_TRUE(click(w, "settingsRowDictionary"));
    auto* entry = waitForItem(w, "newWordField");
    ASSERT_NE(entry, nullptr);
    entry->forceActiveFocus();
    type(w, " hello ");
    key(w, Qt::Key_Return, 36, "\r");
    pump(20ms);
    EXPECT_EQ(f.app->dictionaryWords().get(), (std::vector<std::string>{"hello", "Parlune"}));
    auto* row = waitForItem(w, "word:hello");
    ASSERT_NE(row, nullptr);
    auto* cross = row->findChild<QQuickItem*>("deleteButton");
    hover(w, QPointF(1, 1));  // the pointer away from the rows: the cross hides
    EXPECT_TRUE(waitUntil([&] { return cross->opacity() == 0.0; }, 1s));
    hover(w, sceneRect(row).center());
    ASSERT_TRUE(waitUntil([&] { return cross->opacity() == 1.0; }, 1s));
    shot(w, "settings-dictionary");
    const QPointF at = sceneRect(cross).center();
    sendMouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton);
    EXPECT_EQ(f.app->dictionaryWords().get(), (std::vector<std::string>{"Parlune"}));
    ASSERT_TRUE(click(w, "backButton"));

    ASSERT_TRUE(click(w, "settingsRowPreference"));
    ASSERT_TRUE(click(w, "recordButton"));
    EXPECT_EQ(textOf(w, "hotkeyName"), "Press a key combo...");
    shot(w, "settings-preference-recording");
    key(w, Qt::Key_AltGr, xRightAlt, QString());
    ASSERT_TRUE(waitUntil([&] { return textOf(w, "hotkeyName") == "Right Option"; }, 2s));
    EXPECT_EQ(f.pages().tryInstruction(), "Press and hold the Right Option key and start speaking.");
    EXPECT_EQ(f.monitor->started.back().displayName, "Right Option");
    ASSERT_TRUE(click(w, "providerFast"));
    EXPECT_EQ(f.app->selectedModelProvider().get(), ModelProvider::llamaScout);
    shot(w, "settings-preference");
    ASSERT_TRUE(click(w, "backButton"));

    ASSERT_TRUE(click(w, "settingsRowPermissions"));
    auto* speech = waitForItem(w, "speechButton");
    ASSERT_NE(speech, nullptr);
    EXPECT_EQ(speech->property("statusDotColor").value<QColor>(), QColor("red"));
    f.dictation->status.set(SpeechAuthorizationStatus::authorized);
    EXPECT_EQ(speech->property("statusDotColor").value<QColor>(), QColor("green"));
    const int refreshesBefore = f.monitor->refreshes;
    EXPECT_TRUE(waitUntil([&] { return f.monitor->refreshes > refreshesBefore; }, 3s)) << "rechecked while the page shows";
    shot(w, "settings-permissions");
    ASSERT_TRUE(click(w, "backButton"));
    ASSERT_TRUE(click(w, "settingsRowAccount"));
    shot(w, "settings-account");
    ASSERT_TRUE(click(w, "backButton"));
    ASSERT_TRUE(click(w, "backButton"));

    ASSERT_TRUE(click(w, "restartButton"));
    EXPECT_FALSE(f.app->hasCompletedOnboarding().get());
    EXPECT_EQ(f.app->onboardingStep().get(), 0);
    EXPECT_NE(waitForItem(w, "signUpContinue"), nullptr);
}

// A fresh installation without a backend: the onboarding starts on the Work page, also when it is
// restarted; the account page says that accounts are not offered; a permission that cannot be
// granted on this desktop says what to do.
TEST(Pages, WithoutABackendTheFirstRunStartsAfterTheSignInPage) {
    PagesFixture f(false);
    auto window = viewWindow("ContentView", f.model.get());
    auto* w = window.get();
    EXPECT_EQ(textOf(w, "categoryName"), "Work");
    EXPECT_EQ(f.app->onboardingStep().get(), 1);
    EXPECT_EQ(visibleItem(w, "signUpContinue"), nullptr);
    shot(w, "onboarding-no-backend-first-page");
    ASSERT_TRUE(click(w, "categoryContinue"));
    EXPECT_EQ(f.app->onboardingStep().get(), 2);
    ASSERT_TRUE(waitUntil([&] { return textOf(w, "categoryName") == "Social"; }));
    shot(w, "onboarding-no-backend-after-continue");

    f.app->setOnboardingStep(4);
    f.dictation->status.set(SpeechAuthorizationStatus::restricted);
    f.monitor->advice = "✗ Accessibility bus: cannot be asked (no session bus) — log in to a desktop session with the "
                        "accessibility bus (at-spi2-core)";
    f.monitor->permission.set(false);
    auto* speechAdvice = waitForItem(w, "permissionAdvice0");
    auto* accessibilityAdvice = waitForItem(w, "permissionAdvice1");
    ASSERT_NE(speechAdvice, nullptr);
    ASSERT_NE(accessibilityAdvice, nullptr);
    EXPECT_EQ(speechAdvice->property("text").toString().toStdString(),
              "✗ Speech model: PocketSphinx US English cannot be loaded — run: sudo apt-get install pocketsphinx-en-us");
    EXPECT_EQ(accessibilityAdvice->property("text").toString().toStdString(), f.monitor->advice);
    shot(w, "onboarding-permissions-with-advice");
    f.monitor->advice.clear();
    f.monitor->permission.set(true);
    EXPECT_TRUE(waitUntil([&] { return visibleItem(w, "permissionAdvice1") == nullptr; }, 2s));
    // A hotkey the desktop's source cannot watch is named with the source's reason.
    f.monitor->problem = "no keyboard in /dev/input can be read — add yourself to the input group "
                         "(sudo usermod -aG input $USER) and log in again";
    f.monitor->permission.set(false);
    auto* hotkeyProblem = waitForItem(w, "permissionAdvice1");
    ASSERT_NE(hotkeyProblem, nullptr);
    EXPECT_EQ(hotkeyProblem->property("text").toString().toStdString(),
              "The hotkey cannot be watched here: " + f.monitor->problem);
    f.monitor->problem.clear();
    f.monitor->permission.set(true);
    EXPECT_TRUE(waitUntil([&] { return visibleItem(w, "permissionAdvice1") == nullptr; }, 2s));

    f.app->setOnboardingStep(7);  // completes
    ASSERT_TRUE(waitUntil([&] { return f.app->hasCompletedOnboarding().get(); }, 2s));
    ASSERT_TRUE(click(w, "gearButton"));
    ASSERT_TRUE(click(w, "settingsRowAccount"));
    EXPECT_EQ(textOf(w, "accountsUnavailable"), "Accounts are not available in this installation.");
    EXPECT_EQ(visibleItem(w, "logOutButton"), nullptr);
    shot(w, "settings-account-no-backend");
    ASSERT_TRUE(click(w, "backButton"));
    ASSERT_TRUE(click(w, "backButton"));
    ASSERT_TRUE(click(w, "restartButton"));
    EXPECT_FALSE(f.app->hasCompletedOnboarding().get());
    EXPECT_EQ(f.app->onboardingStep().get(), 1) << "a restart starts after the sign-in page too";
    EXPECT_EQ(textOf(w, "categoryName"), "Work");
}

// The keyboard alone: Tab reaches the chips and Continue, Space chooses, Enter presses, Escape
// goes back from a settings page.
TEST(Pages, TheKeyboardReachesAndPressesTheControls) {
    PagesFixture f(false);
    auto window = viewWindow("ContentView", f.model.get());
    auto* w = window.get();
    ASSERT_EQ(textOf(w, "categoryName"), "Work");
    w->requestActivate();
    pump(400ms);
    std::vector<QString> reached;
    for (int i = 0; i < 5; ++i) {
        key(w, Qt::Key_Tab, 23, "\t");
        pump(20ms);
        auto* focused = w->activeFocusItem();
        reached.push_back(focused ? focused->objectName() : QString());
    }
    std::cout << "tab order:";
    for (const auto& name : reached) std::cout << " [" << name.toStdString() << "]";
    std::cout << std::endl;
    // Tab to the Formal chip and choose it with Space, then Continue with Enter.
    for (int i = 0; i < 10 && !(w->activeFocusItem() && w->activeFocusItem()->objectName() == "chipFormal"); ++i) key(w, Qt::Key_Tab, 23, "\t");
    ASSERT_NE(w->activeFocusItem(), nullptr);
    ASSERT_EQ(w->activeFocusItem()->objectName(), "chipFormal");
    key(w, Qt::Key_Space, 65, " ");
    pump(20ms);
    for (int i = 0; i < 10 && !(w->activeFocusItem() && w->activeFocusItem()->objectName() == "categoryContinue"); ++i) key(w, Qt::Key_Tab, 23, "\t");
    ASSERT_EQ(w->activeFocusItem()->objectName(), "categoryContinue");
    shot(w, "onboarding-keyboard-focus-continue");
    key(w, Qt::Key_Return, 36, "\r");
    pump(20ms);
    EXPECT_EQ(f.app->onboardingStep().get(), 2);
    EXPECT_EQ(f.app->styleForApp("/apps/thunderbird.desktop"), WritingStyle::formal);

    f.app->setHasCompletedOnboarding(true);
    ASSERT_TRUE(click(w, "gearButton"));
    ASSERT_TRUE(click(w, "settingsRowDictionary"));
    ASSERT_NE(waitForItem(w, "newWordField"), nullptr);
    QTest::keyClick(w, Qt::Key_Escape);  // through the window system, as a shortcut is
    pump(400ms);
    EXPECT_NE(waitForItem(w, "settingsRowAccount"), nullptr) << "Escape went back to the settings list";
    QTest::keyClick(w, Qt::Key_Escape);
    pump(400ms);
    EXPECT_NE(waitForItem(w, "totalWordsLine"), nullptr) << "and from there to the home page";
}

// Settings → Speech models: an installed model is chosen with a click; choosing one that is not
// installed offers its download and keeps the chosen one until it is installed; the download shows
// its progress and can be cancelled.
TEST(Pages, SpeechModelsAreChosenAndDownloadedWithProgress) {
    PagesFixture f;
    f.app->setHasCompletedOnboarding(true);
    TemporaryFolder folder;
    const std::filesystem::path root = std::filesystem::path(folder.path()) / "models";
    for (const char* file : {"tokens.txt", "e.onnx", "d.onnx", "j.onnx"}) writeFile(root / "installed-one" / file, "x");
    // The archive of the other one, as published: one top folder holding the files.
    for (const char* file : {"tokens.txt", "e.onnx", "d.onnx", "j.onnx"}) writeFile(std::filesystem::path(folder.path()) / "src" / "tiny-stream-en" / file, file);
    const std::string archive = folder.path() + "/tiny-stream-en.tar.bz2";
    ASSERT_EQ(runProcess({"/usr/bin/tar", "-cjf", archive, "-C", folder.path() + "/src", "tiny-stream-en"}).exitCode, 0);
    const std::string archiveBytes = readFile(archive);
    const std::string files = R"("licence": "Apache-2.0", "files": {"tokens": "tokens.txt", "encoder": "e.onnx", "decoder": "d.onnx", "joiner": "j.onnx"})";
    DeploymentConfig deployment;
    deployment.modelCatalogURL = writeFile(std::filesystem::path(folder.path()) / "catalogue.json",
        R"({"baseURL": "https://models.invalid/", "models": [
            {"name": "installed-one", "title": "Installed one", "family": "streaming-transducer", "archive": "i.tar.bz2", )" + files + R"(},
            {"name": "tiny-stream-en", "title": "Tiny stream", "family": "streaming-transducer", "archive": "t.tar.bz2", "downloadMB": 1, )" + files + "}]}").string();
    deployment.modelMirrorURL = "http://127.0.0.1:9/mirror";

    auto http = std::make_shared<fakes::FakeHttpClient>();
    bool hold = true;
    http->respond = [&](const HttpRequest& request) -> std::optional<fakes::FakeHttpClient::Reply> {
        if (hold) {
            request.onProgress(archiveBytes.size() / 2, archiveBytes.size());
            return std::nullopt;  // never ends by itself
        }
        writeFile(request.bodyFile, archiveBytes);
        request.onProgress(archiveBytes.size(), archiveBytes.size());
        return fakes::FakeHttpClient::Reply{HttpResult::response(200, ""), {}};
    };
    SpeechModelsModel models(f.loop, f.app, http, deployment, root);
    f.model->setSpeechModels(&models);
    ASSERT_TRUE(waitUntil([&] { return models.models().size() == 2; }));

    auto window = viewWindow("ContentView", f.model.get());
    auto* w = window.get();
    ASSERT_TRUE(click(w, "gearButton"));
    ASSERT_TRUE(click(w, "settingsRowSpeechModels"));
    ASSERT_TRUE(click(w, "speechModelChoice:installed-one"));
    EXPECT_EQ(f.app->selectedSpeechModel().get(), "installed-one");
    EXPECT_EQ(f.app->selectedRecognizer().get(), RecognizerChoice::model) << "dictation turns to the chosen model";
    EXPECT_EQ(f.model->recognitionStatus(), "installed-one");
    EXPECT_EQ(visibleItem(w, "speechModelDownload:installed-one"), nullptr);

    ASSERT_TRUE(click(w, "speechModelChoice:tiny-stream-en"));
    EXPECT_EQ(models.offered(), "tiny-stream-en");
    EXPECT_EQ(f.app->selectedSpeechModel().get(), "installed-one") << "kept until the new one is installed";
    shot(w, "settings-speech-models-offered");
    ASSERT_TRUE(click(w, "speechModelDownload:tiny-stream-en"));
    const QString halfWay = QString::number(archiveBytes.size() / 2 * 100 / archiveBytes.size()) + "% · ";
    ASSERT_TRUE(waitUntil([&] { return textOf(w, "speechModelProgressText").startsWith(halfWay); }))
        << textOf(w, "speechModelProgressText").toStdString() << " / " << models.progressText().toStdString() << " / "
        << models.downloading().toStdString() << " / " << http->exchanges.size() << " / " << models.message().toStdString();
    ASSERT_EQ(http->exchanges.size(), 1u);
    EXPECT_EQ(http->exchanges[0].request.url, "http://127.0.0.1:9/mirror/t.tar.bz2");
    EXPECT_NE(visibleItem(w, "speechModelProgress"), nullptr);
    shot(w, "settings-speech-models-downloading");

    ASSERT_TRUE(click(w, "speechModelCancel"));
    ASSERT_TRUE(waitUntil([&] { return models.downloading().isEmpty(); }));
    EXPECT_EQ(textOf(w, "speechModelMessage"), "The download of tiny-stream-en was cancelled.");
    EXPECT_EQ(f.app->selectedSpeechModel().get(), "installed-one");
    EXPECT_FALSE(std::filesystem::exists(root / "tiny-stream-en"));

    hold = false;
    ASSERT_TRUE(click(w, "speechModelChoice:tiny-stream-en"));
    ASSERT_TRUE(click(w, "speechModelDownload:tiny-stream-en"));
    ASSERT_TRUE(waitUntil([&] { return f.app->selectedSpeechModel().get() == "tiny-stream-en"; }));
    EXPECT_EQ(textOf(w, "speechModelMessage"), QString::fromStdString("tiny-stream-en installed in " + (root / "tiny-stream-en").string()));
    EXPECT_TRUE(models.store().isInstalled("tiny-stream-en"));
    shot(w, "settings-speech-models-installed");
    ASSERT_TRUE(click(w, "speechModelChoice:built-in"));
    EXPECT_EQ(f.app->selectedRecognizer().get(), RecognizerChoice::device);
    EXPECT_EQ(f.model->recognitionStatus(), "On this computer");
    EXPECT_EQ(f.app->selectedSpeechModel().get(), "tiny-stream-en") << "the model stays chosen for a later return";
    f.model->setSpeechModels(nullptr);
}
