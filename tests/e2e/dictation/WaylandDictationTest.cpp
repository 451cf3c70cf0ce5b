// A whole dictation on a Wayland desktop (sway headless): the real parlune application, Right Control
// held through a virtual keyboard and handed to the application by sway's press and release bindings,
// speech played into the default microphone, a stand-in gateway cleaning the transcript, and the text
// pasted into a native Wayland GTK entry through the data-control clipboard and a virtual keyboard's
// Control+V, with the user's clipboard put back.

#include "e2e/dictation/DictationDesktop.h"
#include "linux/speech/SpeechTesting.h"
#include "linux/wayland/SwayDesktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>

using namespace parlune;
using namespace parlune::testing;
using namespace std::chrono_literals;

namespace {

bool hasLine(const std::string& text, const std::string& prefix) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix)) return true;
    }
    return false;
}

}  // namespace

TEST(WaylandDictation, HeldThroughSwaysBindingsTheCleanedSpeechLandsInANativeGtkEntryAndTheClipboardComesBack) {
    const std::string before = "Meeting notes: ";
    const std::string cleaned = "I'll send the report to the whole team on Friday morning.";
    DictationDesktop desktop({.gatewayListens = true, .cleanedText = cleaned, .playerPlaying = true, .onSway = true});
    ASSERT_EQ(desktop.problem(), "");
    std::cout << "  the application's windows: "
              << (desktop.sway()->compositor().xDisplay().empty() ? "offscreen" : "sway's XWayland " + desktop.sway()->compositor().xDisplay())
              << "\n";
    ASSERT_TRUE(desktop.startApplication()) << "the application's recogniser never became ready\n" << readFile(desktop.logFile());
    ASSERT_TRUE(desktop.startField(before)) << "the application never saw the GTK entry focused\n" << readFile(desktop.logFile());
    desktop.offerClipboardText("copied before dictating ✂");
    ASSERT_EQ(desktop.clipboardText(), std::optional<std::string>("copied before dictating ✂"));

    const auto doctor = desktop.parlune({"doctor"});
    std::cout << "---- parlune doctor on sway (exit status " << doctor.exitCode << ")\n" << doctor.standardOutput << doctor.standardError << "----\n";
    EXPECT_TRUE(hasLine(doctor.standardOutput, "✓ Hotkey source: the key bindings of sway")) << doctor.standardOutput;
    EXPECT_TRUE(hasLine(doctor.standardOutput, "✓ Paste method: virtual keyboard")) << doctor.standardOutput;
    EXPECT_FALSE(hasLine(doctor.standardOutput, "✗ Hotkey:")) << "the X11 grab is not what watches the hotkey here";

    const std::size_t from = desktop.log().count();
    const Utterance sample = fliteSamples()[0];
    const auto dictated = desktop.dictate(sample.file);
    ASSERT_TRUE(dictated) << "the microphone never opened, or the speech could not be played\n" << readFile(desktop.logFile());
    std::cout << "  the hotkey held " << std::chrono::duration_cast<std::chrono::milliseconds>(dictated->released - dictated->pressed).count()
              << " ms (wtype's virtual keyboard), the microphone opened after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(dictated->microphoneOpened - dictated->pressed).count() << " ms\n";
    const bool landed = desktop.waitForFieldText(before + cleaned, 30s);
    const auto lines = desktop.log().lines();
    std::cout << "---- the application's lines from the press on\n";
    for (std::size_t i = from; i < lines.size(); ++i) std::cout << "  " << lines[i].text << "\n";
    std::cout << "----\n";
    ASSERT_TRUE(landed) << desktop.fieldText().value_or("(unchanged)");

    const std::string transcript = rawTranscript(lines);
    EXPECT_LE(wordErrorRate({sample.reference}, {transcript}), 0.35) << transcript;
    EXPECT_EQ(missingInOrder(lines, {"🎙️ Hotkey down — starting dictation", "🎙️ Hotkey up — stopping dictation",
                                     "📋 Preceding field text: " + before, "📝 Raw transcription (", "✅ Processed result: " + cleaned,
                                     "💉 Injecting processed text (" + std::to_string(cleaned.size()) + " chars)"}),
              std::nullopt);
    EXPECT_TRUE(holdsWithin([&] { return desktop.clipboardText() == "copied before dictating ✂"; }, 10s))
        << desktop.clipboardText().value_or("(empty)");
    std::cout << "  field: " << desktop.fieldText().value_or("") << "\n  clipboard: " << desktop.clipboardText().value_or("(empty)") << "\n";

    // The dictation as seen from outside the application too: its lines and the sound server's
    // capture streams, in the order they came.
    std::vector<std::pair<Clock::time_point, std::string>> timeline;
    for (const auto& line : desktop.log().lines()) timeline.emplace_back(line.at, "parlune: " + line.text);
    for (const auto& line : desktop.captures().lines()) timeline.emplace_back(line.at, "sound server: " + line.text);
    std::stable_sort(timeline.begin(), timeline.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::cout << "---- timeline (ms after the press)\n";
    for (const auto& [at, text] : timeline) {
        if (at < dictated->pressed) continue;
        std::cout << "  " << std::chrono::duration_cast<std::chrono::milliseconds>(at - dictated->pressed).count() << "  " << text << "\n";
    }
    std::cout << "----\n";
}
