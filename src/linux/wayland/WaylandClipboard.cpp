#include "linux/wayland/WaylandClipboard.h"

#include "core/log/Log.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <future>
#include <map>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace parlune {
namespace {

using Forms = std::vector<std::pair<std::string, std::string>>;

// The plain-text forms, in the order a reader prefers them.
constexpr std::array<std::string_view, 5> textTypes{"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING",
                                                    "TEXT"};

bool isTextType(std::string_view type) {
    return std::find(textTypes.begin(), textTypes.end(), type) != textTypes.end();
}

struct SavedForms final : ClipboardSnapshot {
    explicit SavedForms(std::shared_ptr<const Forms> saved) : forms(std::move(saved)) {}
    std::shared_ptr<const Forms> forms;
};

// Writes `data` into `fd` and closes it, on a thread of its own: a reader may take its time, or
// never read at all, and the connection's thread must go on serving meanwhile.
void writeAndClose(int fd, std::shared_ptr<const Forms> forms, std::size_t index) {
    std::thread([fd, forms = std::move(forms), index] {
        const std::string& data = (*forms)[index].second;
        std::size_t written = 0;
        while (written < data.size()) {
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, static_cast<int>(WaylandClipboard::readLimit.count())) <= 0) break;
            const ssize_t count = ::write(fd, data.data() + written, data.size() - written);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            written += static_cast<std::size_t>(count);
        }
        ::close(fd);
    }).detach();
}

// One source of ours: what it offers, and whom to tell when it is fetched or replaced.
struct Source {
    std::shared_ptr<const Forms> forms;
    std::function<void(ClipboardOffer::State)> report;  // empty for a put-back
    const void* tag = nullptr;                           // the offer it stands for
    TimerHandle quiet;                                   // runs out when the reads have ended
};

}  // namespace

struct WaylandClipboard::State {
    WaylandSession* session = nullptr;
    zwlr_data_control_v1* control = nullptr;
    // Offers the compositor introduced, with their types; the current selection is one of them.
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers;
    zwlr_data_control_offer_v1* selection = nullptr;
    std::map<zwlr_data_control_source_v1*, Source> sources;
    zwlr_data_control_source_v1* own = nullptr;  // ours while it holds the selection

    void dropOffer(zwlr_data_control_offer_v1* offer) {
        zwlr_data_control_offer_v1_destroy(offer);
        offers.erase(offer);
    }
    void dropSource(zwlr_data_control_source_v1* source) {
        zwlr_data_control_source_v1_destroy(source);
        if (auto found = sources.find(source); found != sources.end()) found->second.quiet.cancel();
        sources.erase(source);
        if (own == source) own = nullptr;
    }
    // Takes the selection with `forms`.
    void offer(std::shared_ptr<const Forms> forms, std::function<void(ClipboardOffer::State)> report, const void* tag);
    // Reads the given types of the current selection; each part is none when it could not be read.
    void receive(std::vector<std::string> types, std::function<void(std::vector<std::optional<std::string>>)> done);
};

namespace {

void onOfferType(void* data, zwlr_data_control_offer_v1* offer, const char* type) {
    auto& state = *static_cast<WaylandClipboard::State*>(data);
    auto found = state.offers.find(offer);
    if (found != state.offers.end() && found->second.size() < 4 * WaylandClipboard::mostForms) found->second.emplace_back(type);
}
const zwlr_data_control_offer_v1_listener offerListener{onOfferType};

void onDataOffer(void* data, zwlr_data_control_v1*, zwlr_data_control_offer_v1* offer) {
    auto& state = *static_cast<WaylandClipboard::State*>(data);
    state.offers[offer];
    zwlr_data_control_offer_v1_add_listener(offer, &offerListener, &state);
}

void onSelection(void* data, zwlr_data_control_v1*, zwlr_data_control_offer_v1* offer) {
    auto& state = *static_cast<WaylandClipboard::State*>(data);
    // Every other offer is stale now.
    std::vector<zwlr_data_control_offer_v1*> stale;
    for (const auto& entry : state.offers) {
        if (entry.first != offer) stale.push_back(entry.first);
    }
    for (auto* old : stale) state.dropOffer(old);
    state.selection = offer;
}

void onFinished(void* data, zwlr_data_control_v1* control) {
    auto& state = *static_cast<WaylandClipboard::State*>(data);
    log::line("⚠️ Wayland: the compositor withdrew the clipboard control");
    zwlr_data_control_v1_destroy(control);
    state.control = nullptr;
}
const zwlr_data_control_v1_listener controlListener{onDataOffer, onSelection, onFinished};

void onSend(void* data, zwlr_data_control_source_v1* source, const char* type, std::int32_t fd) {
    auto& state = *static_cast<WaylandClipboard::State*>(data);
    auto found = state.sources.find(source);
    if (found == state.sources.end()) {
        ::close(fd);
        return;
    }
    const Forms& forms = *found->second.forms;
    const auto form = std::find_if(forms.begin(), forms.end(), [&](const auto& entry) { return entry.first == type; });
    if (form == forms.end()) {
        ::close(fd);
        return;
    }
    writeAndClose(fd, found->second.forms, static_cast<std::size_t>(form - forms.begin()));
    // Some toolkits (GTK 3) read a new selection as soon as it appears, and again for the paste
    // itself: the text counts as fetched once no more reads came for a moment.
    if (found->second.report && isTextType(type)) {
        found->second.quiet.cancel();
        found->second.quiet = state.session->threadLoop().postAfter(WaylandClipboard::fetchQuietTime,
                                                                     [report = found->second.report] { report(ClipboardOffer::State::fetched); });
    }
}

void onCancelled(void* data, zwlr_data_control_source_v1* source) {
    auto& state = *static_cast<WaylandClipboard::State*>(data);
    auto found = state.sources.find(source);
    if (found != state.sources.end() && found->second.report) {
        found->second.quiet.cancel();
        found->second.report(ClipboardOffer::State::replaced);
    }
    state.dropSource(source);
}
const zwlr_data_control_source_v1_listener sourceListener{onSend, onCancelled};

// One pipe being read to its end.
struct Part {
    int fd = -1;
    std::string data;
    bool complete = false;
    WatchHandle watch;
};

struct Transfer {
    std::vector<Part> parts;
    std::size_t open = 0;
    std::size_t total = 0;
    TimerHandle deadline;
    std::function<void(std::vector<std::optional<std::string>>)> done;

    void close(Part& part, bool complete) {
        if (part.fd < 0) return;
        part.watch.cancel();
        ::close(part.fd);
        part.fd = -1;
        part.complete = complete;
        if (--open == 0) finish();
    }
    void finish() {
        deadline.cancel();
        std::vector<std::optional<std::string>> results;
        for (auto& part : parts) results.push_back(part.complete ? std::optional(std::move(part.data)) : std::nullopt);
        if (auto callback = std::exchange(done, nullptr)) callback(std::move(results));
    }
};

}  // namespace

void WaylandClipboard::State::offer(std::shared_ptr<const Forms> forms, std::function<void(ClipboardOffer::State)> report,
                                    const void* tag) {
    if (control == nullptr) {
        if (report) report(ClipboardOffer::State::replaced);
        return;
    }
    auto* source = zwlr_data_control_manager_v1_create_data_source(session->globals().dataControl);
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, this);
    for (const auto& form : *forms) zwlr_data_control_source_v1_offer(source, form.first.c_str());
    sources[source] = Source{std::move(forms), std::move(report), tag, {}};
    zwlr_data_control_v1_set_selection(control, source);
    own = source;
    // Keys typed next (on this connection or another) must find the new selection in place.
    wl_display_roundtrip(session->globals().display);
}

void WaylandClipboard::State::receive(std::vector<std::string> types,
                                      std::function<void(std::vector<std::optional<std::string>>)> done) {
    auto transfer = std::make_shared<Transfer>();
    transfer->done = std::move(done);
    transfer->parts.resize(types.size());
    if (selection == nullptr || types.empty()) {
        transfer->finish();
        return;
    }
    EventLoop& loop = session->threadLoop();
    for (std::size_t i = 0; i < types.size(); ++i) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) continue;
        ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        zwlr_data_control_offer_v1_receive(selection, types[i].c_str(), ends[1]);
        ::close(ends[1]);  // the request carries its own copy
        transfer->parts[i].fd = ends[0];
        ++transfer->open;
    }
    if (transfer->open == 0) {
        transfer->finish();
        return;
    }
    for (std::size_t i = 0; i < transfer->parts.size(); ++i) {
        if (transfer->parts[i].fd < 0) continue;
        transfer->parts[i].watch = loop.watchReadable(transfer->parts[i].fd, [transfer, i] {
            Part& part = transfer->parts[i];
            char buffer[65536];
            for (;;) {
                if (part.fd < 0) return;
                const ssize_t count = ::read(part.fd, buffer, sizeof buffer);
                if (count > 0) {
                    transfer->total += static_cast<std::size_t>(count);
                    if (transfer->total > largestSaved) {
                        transfer->close(part, false);
                        return;
                    }
                    part.data.append(buffer, static_cast<std::size_t>(count));
                    continue;
                }
                if (count < 0 && errno == EINTR) continue;
                if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
                transfer->close(part, count == 0);
                return;
            }
        });
    }
    transfer->deadline = loop.postAfter(readLimit, [transfer] {
        for (auto& part : transfer->parts) transfer->close(part, false);
    });
}

std::shared_ptr<WaylandClipboard> WaylandClipboard::open(std::shared_ptr<WaylandSession> session) {
    if (!session || !session->hasDataControl()) return nullptr;
    // A reader that goes away before the end of a transfer must not end the process.
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);

    std::shared_ptr<WaylandClipboard> clipboard(new WaylandClipboard(session));
    auto state = std::make_shared<State>();
    state->session = session.get();
    const bool ready = session->runAndWait([state](WaylandSession::Globals& globals) {
        state->control = zwlr_data_control_manager_v1_get_data_control(globals.dataControl, globals.seat);
        zwlr_data_control_v1_add_listener(state->control, &controlListener, state.get());
    });
    if (!ready) return nullptr;
    clipboard->state_ = std::move(state);
    return clipboard;
}

WaylandClipboard::~WaylandClipboard() {
    if (!state_) return;
    // What we still own goes with us; a clipboard manager of the desktop may have kept a copy.
    session_->runAndWait([state = state_](WaylandSession::Globals&) {
        while (!state->sources.empty()) state->dropSource(state->sources.begin()->first);
        while (!state->offers.empty()) state->dropOffer(state->offers.begin()->first);
        state->selection = nullptr;
        if (state->control != nullptr) zwlr_data_control_v1_destroy(state->control);
        state->control = nullptr;
    });
}

Task<std::optional<std::string>> WaylandClipboard::readText() {
    Completion<std::optional<std::string>> result;
    EventLoop* main = &session_->mainLoop();
    session_->run([state = state_, result, main](WaylandSession::Globals&) {
        auto answer = [result, main](std::optional<std::string> text) {
            main->post([result, text = std::move(text)]() mutable { result.resolve(std::move(text)); });
        };
        if (state->own != nullptr) {
            for (const auto& form : *state->sources[state->own].forms) {
                if (isTextType(form.first)) return answer(form.second);
            }
            return answer(std::nullopt);
        }
        if (state->selection == nullptr) return answer(std::nullopt);
        const auto& types = state->offers[state->selection];
        for (auto wanted : textTypes) {
            if (std::find(types.begin(), types.end(), wanted) == types.end()) continue;
            state->receive({std::string(wanted)}, [answer](std::vector<std::optional<std::string>> parts) {
                answer(parts.empty() ? std::nullopt : std::move(parts.front()));
            });
            return;
        }
        answer(std::nullopt);
    });
    // A connection that broke meanwhile never answers.
    const TimerHandle limit = main->postAfter(readLimit + std::chrono::seconds(1), [result]() mutable { result.resolve(std::nullopt); });
    auto text = co_await result;
    limit.cancel();
    co_return text;
}

Task<std::shared_ptr<const ClipboardSnapshot>> WaylandClipboard::save() {
    Completion<std::shared_ptr<const ClipboardSnapshot>> result;
    EventLoop* main = &session_->mainLoop();
    session_->run([state = state_, result, main](WaylandSession::Globals&) {
        auto answer = [result, main](std::shared_ptr<const Forms> forms) {
            std::shared_ptr<const ClipboardSnapshot> saved;
            if (forms && !forms->empty()) saved = std::make_shared<SavedForms>(std::move(forms));
            main->post([result, saved]() mutable { result.resolve(saved); });
        };
        if (state->own != nullptr) return answer(state->sources[state->own].forms);
        if (state->selection == nullptr) return answer(nullptr);
        std::vector<std::string> types;
        for (const auto& type : state->offers[state->selection]) {
            if (types.size() < mostForms && std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
        }
        state->receive(types, [answer, types](std::vector<std::optional<std::string>> parts) {
            auto forms = std::make_shared<Forms>();
            for (std::size_t i = 0; i < parts.size(); ++i) {
                if (parts[i]) forms->emplace_back(types[i], std::move(*parts[i]));
            }
            answer(std::move(forms));
        });
    });
    // A connection that broke meanwhile never answers.
    const TimerHandle limit = main->postAfter(readLimit + std::chrono::seconds(1), [result]() mutable { result.resolve(nullptr); });
    auto saved = co_await result;
    limit.cancel();
    co_return saved;
}

std::shared_ptr<ClipboardOffer> WaylandClipboard::offerText(std::string text) {
    auto offer = std::make_shared<ClipboardOffer>();
    if (!session_->isAlive()) {
        offer->settle(ClipboardOffer::State::replaced);
        return offer;
    }
    auto forms = std::make_shared<Forms>();
    for (auto type : textTypes) forms->emplace_back(std::string(type), text);
    EventLoop* main = &session_->mainLoop();
    auto report = [weakOffer = std::weak_ptr<ClipboardOffer>(offer), main](ClipboardOffer::State settled) {
        main->post([weakOffer, settled] {
            if (auto live = weakOffer.lock()) live->settle(settled);
        });
    };
    session_->run([state = state_, forms = std::shared_ptr<const Forms>(std::move(forms)), report,
                   tag = static_cast<const void*>(offer.get())](WaylandSession::Globals&) mutable {
        state->offer(std::move(forms), std::move(report), tag);
    });
    return offer;
}

bool WaylandClipboard::putBack(const ClipboardOffer& offer, std::shared_ptr<const ClipboardSnapshot> saved) {
    if (offer.state() == ClipboardOffer::State::replaced || !saved || !session_->isAlive()) return false;
    const auto* forms = dynamic_cast<const SavedForms*>(saved.get());
    if (forms == nullptr) return false;
    // Only while the offered text still holds the clipboard: a newer copy by the user stays.
    auto putBackDone = std::make_shared<std::promise<bool>>();
    auto done = putBackDone->get_future();
    const bool ran = session_->runAndWait([state = state_, kept = forms->forms, tag = static_cast<const void*>(&offer),
                                           putBackDone](WaylandSession::Globals&) mutable {
        const bool ours = state->own != nullptr && state->sources[state->own].tag == tag;
        if (ours) state->offer(std::move(kept), nullptr, nullptr);
        putBackDone->set_value(ours);
    });
    return ran && done.get();
}

}  // namespace parlune
