#include "core/insertion/TextInjector.h"

#include "core/log/Log.h"
#include "core/text/Text.h"

namespace parlune {

std::shared_ptr<TextInjector> TextInjector::create(EventLoop& loop, Services services) {
    return std::shared_ptr<TextInjector>(new TextInjector(loop, std::move(services)));
}

std::shared_ptr<AccessibleElement> TextInjector::getFocusedElement() {
    return services_.accessibility->focusedElement();
}

std::optional<std::string> TextInjector::readText(const AccessibleElement& element) {
    return services_.accessibility->value(element);
}

std::optional<std::string> TextInjector::readPrecedingText() {
    auto element = getFocusedElement();
    if (!element) return std::nullopt;
    auto value = readText(*element);
    if (!value) return std::nullopt;
    return textBefore(*value, services_.accessibility->insertionPoint(*element));
}

std::optional<std::string> TextInjector::textBefore(const std::string& value, std::optional<std::int64_t> location) {
    if (value.empty()) return std::nullopt;
    if (!location || *location < 0) return value;
    if (*location == 0) return std::nullopt;
    const std::u16string units = toUtf16(value);
    if (static_cast<std::uint64_t>(*location) > units.size()) return value;
    return fromUtf16(std::u16string_view(units).substr(0, static_cast<std::size_t>(*location)));
}

void TextInjector::injectTextViaPasteboard(const std::string& text) {
    if (text.empty()) return;
    spawn(loop_, [](std::shared_ptr<TextInjector> self, std::string inserted) -> Task<void> {
        co_await self->insert(std::move(inserted));
    }(shared_from_this(), text));
}

Task<TextInjector::Outcome> TextInjector::insert(std::string text) {
    if (text.empty()) co_return Outcome::nothing;
    auto self = shared_from_this();  // kept alive until the clipboard is settled

    auto previous = std::exchange(lastInsertion_, std::make_shared<AsyncEvent>());
    auto mine = lastInsertion_;
    if (previous) co_await *previous;

    auto saved = co_await services_.clipboard->save();
    auto offer = services_.clipboard->offerText(text);

    co_await waitForModifiersUp();
    const bool terminal = services_.terminalDetector && services_.terminalDetector->frontmostIsTerminalEmulator();
    const PasteChord chord = terminal ? PasteChord::controlShiftV : PasteChord::controlV;
    Outcome outcome = Outcome::pasted;
    if (services_.keyboard->sendPaste(chord)) {
        co_await waitUntilSettled(offer);
        if (saved) services_.clipboard->putBack(*offer, std::move(saved));
    } else {
        // Nothing will fetch the text: putting the previous content back would lose it.
        outcome = Outcome::leftOnClipboard;
        const std::string message = "Press " + chordName(chord) + " to paste";
        log::line("⚠️ No paste keystroke could be typed — the text stays on the clipboard. " + message);
        if (services_.pasteByHandNotice) services_.pasteByHandNotice->show(message);
    }

    mine->resolve(Done{});
    if (lastInsertion_ == mine) lastInsertion_.reset();
    co_return outcome;
}

Task<void> TextInjector::waitForModifiersUp() {
    const TimePoint deadline = loop_.now() + modifierWaitLimit;
    while (services_.keyboard->modifiersHeld() && loop_.now() < deadline) {
        co_await sleepFor(modifierPollInterval);
    }
}

Task<void> TextInjector::waitUntilSettled(const std::shared_ptr<ClipboardOffer>& offer) {
    AsyncEvent settled;
    offer->onSettled([settled]() mutable { settled.resolve(Done{}); });
    const TimerHandle limit = loop_.postAfter(putBackLimit, [settled]() mutable { settled.resolve(Done{}); });
    co_await settled;
    limit.cancel();
    offer->onSettled([] {});
}

}  // namespace parlune
