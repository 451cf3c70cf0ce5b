#include "linux/insertion/SelectionServer.h"

#include "core/log/Log.h"
#include "core/text/Text.h"
#include "linux/insertion/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace parlune {
namespace {

std::string latin1ToUtf8(const std::string& bytes) {
    std::string result;
    for (unsigned char c : bytes) result += fromCodePoint(c);
    return result;
}

std::string utf8ToLatin1(const std::string& text) {
    std::string result;
    for (char32_t c : codePoints(text)) result += c < 0x100 ? static_cast<char>(c) : '?';
    return result;
}

// The bytes one item of `format` takes in Xlib's memory (32-bit items are held as longs).
std::size_t itemSize(int format) {
    return format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
}

std::size_t itemCount(const SelectionServer::Form& form) { return form.data.size() / itemSize(form.format); }

// The size of a form on the wire.
std::size_t wireSize(const SelectionServer::Form& form) {
    return itemCount(form) * static_cast<std::size_t>(form.format / 8);
}

}  // namespace

struct SelectionServer::Read {
    Completion<Fetched> done;
    XId target = 0;
    XId property = 0;
    std::size_t maxBytes = 0;
    bool incremental = false;
    bool discarding = false;  // too large to keep: the pieces are taken and dropped
    Form received;
    TimerHandle limit;
};

std::shared_ptr<SelectionServer> SelectionServer::create(std::shared_ptr<X11Connection> connection) {
    std::shared_ptr<SelectionServer> server(new SelectionServer(std::move(connection)));
    server->window_ = x11::createHiddenWindow(*server->connection_);
    server->clipboard_ = server->atom("CLIPBOARD");
    server->events_ = server->connection_->addEventHandler([weakSelf = std::weak_ptr<SelectionServer>(server)](_XEvent& event) {
        if (auto self = weakSelf.lock()) self->onEvent(event);
    });
    return server;
}

SelectionServer::~SelectionServer() {
    for (auto& [key, transfer] : transfers_) transfer.expiry.cancel();
    if (read_) read_->limit.cancel();
    if (handOver_) handOver_->limit.cancel();
    if (connection_->isAlive()) XDestroyWindow(connection_->display(), window_);
}

SelectionServer::XId SelectionServer::atom(const char* name) {
    auto found = atoms_.find(name);
    if (found != atoms_.end()) return found->second;
    const XId value = x11::atom(*connection_, name);
    atoms_.emplace(name, value);
    return value;
}

std::string SelectionServer::atomName(XId value) {
    std::string name;
    connection_->checked([&] {
        if (char* text = XGetAtomName(connection_->display(), value)) {
            name = text;
            XFree(text);
        }
    });
    return name.empty() ? "atom " + std::to_string(value) : name;
}

bool SelectionServer::ownsClipboard() {
    return connection_->isAlive() && XGetSelectionOwner(connection_->display(), clipboard_) == window_;
}

std::shared_ptr<const SelectionServer::Forms> SelectionServer::textForms(const std::string& text) {
    auto forms = std::make_shared<Forms>();
    const Form utf8{atom("UTF8_STRING"), 8, text};
    (*forms)[atom("UTF8_STRING")] = utf8;
    (*forms)[atom("TEXT")] = utf8;
    (*forms)[XA_STRING] = Form{XA_STRING, 8, utf8ToLatin1(text)};
    (*forms)[atom("text/plain;charset=utf-8")] = Form{atom("text/plain;charset=utf-8"), 8, text};
    (*forms)[atom("text/plain")] = Form{atom("text/plain"), 8, text};
    return forms;
}

std::optional<std::string> SelectionServer::textOf(const Forms& forms) {
    for (const XId target : {atom("UTF8_STRING"), atom("text/plain;charset=utf-8")}) {
        auto found = forms.find(target);
        if (found != forms.end() && found->second.format == 8) return found->second.data;
    }
    auto latin1 = forms.find(XA_STRING);
    if (latin1 != forms.end() && latin1->second.format == 8) return latin1ToUtf8(latin1->second.data);
    return std::nullopt;
}

// ---- Reading what another application holds ---------------------------------------------------

Task<std::shared_ptr<AsyncEvent>> SelectionServer::beginRead() {
    auto previous = std::exchange(lastRead_, std::make_shared<AsyncEvent>());
    auto mine = lastRead_;
    if (previous) co_await *previous;
    co_return mine;
}

void SelectionServer::endRead(const std::shared_ptr<AsyncEvent>& mine) {
    mine->resolve(Done{});
    if (lastRead_ == mine) lastRead_.reset();
}

Task<std::optional<std::string>> SelectionServer::readText() {
    if (!connection_->isAlive()) co_return std::nullopt;
    auto self = shared_from_this();
    auto mine = co_await beginRead();

    std::optional<std::string> text;
    const Window owner = connection_->isAlive() ? XGetSelectionOwner(connection_->display(), clipboard_) : None;
    if (owner != None && owner == window_ && owned_) {
        if (forms_) text = textOf(*forms_);
    } else if (owner != None) {
        for (const XId target : {atom("UTF8_STRING"), static_cast<XId>(XA_STRING)}) {
            const Fetched reply = co_await fetch(target, std::numeric_limits<std::size_t>::max());
            if (!reply.answered) break;
            if (reply.form && reply.form->format == 8) {
                text = target == XA_STRING ? latin1ToUtf8(reply.form->data) : reply.form->data;
                break;
            }
        }
    }
    endRead(mine);
    co_return text;
}

Task<std::shared_ptr<const SelectionServer::Forms>> SelectionServer::save() {
    if (!connection_->isAlive()) co_return nullptr;
    auto self = shared_from_this();
    auto mine = co_await beginRead();

    std::shared_ptr<const Forms> saved;
    const Window owner = connection_->isAlive() ? XGetSelectionOwner(connection_->display(), clipboard_) : None;
    if (owner != None && owner == window_ && owned_) {
        saved = forms_;  // what we serve stays as it is
    } else if (owner != None) {
        saved = co_await fetchAll();
    }
    endRead(mine);
    co_return saved;
}

Task<std::shared_ptr<const SelectionServer::Forms>> SelectionServer::fetchAll() {
    const TimePoint deadline = connection_->loop().now() + saveLimit;
    const Fetched listed = co_await fetch(atom("TARGETS"), 64 * 1024);
    if (!listed.answered) co_return nullptr;

    // Targets that name no content of their own.
    const std::vector<XId> meta = {atom("TARGETS"), atom("MULTIPLE"), atom("TIMESTAMP"), atom("SAVE_TARGETS"),
                                   atom("DELETE"), atom("INSERT_SELECTION"), atom("INSERT_PROPERTY"), None};
    std::vector<XId> targets;
    if (listed.form && listed.form->format == 32) {
        for (std::size_t i = 0; i < itemCount(*listed.form); ++i) {
            long item = 0;
            std::memcpy(&item, listed.form->data.data() + i * sizeof(long), sizeof(long));
            const XId target = static_cast<XId>(item);
            if (std::ranges::find(meta, target) == meta.end() && std::ranges::find(targets, target) == targets.end()) {
                targets.push_back(target);
            }
        }
    } else {
        targets = {atom("UTF8_STRING"), XA_STRING};  // an owner that lists nothing may still give text
    }

    auto forms = std::make_shared<Forms>();
    std::size_t room = saveBudget;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (connection_->loop().now() >= deadline) {
            log::line("⚠️ Clipboard: the application holding the clipboard was too slow; " + std::to_string(targets.size() - i) +
                      " of its formats will not be put back");
            break;
        }
        Fetched reply = co_await fetch(targets[i], room);
        if (!reply.answered) break;
        if (!reply.form) continue;
        room -= std::min(room, wireSize(*reply.form));
        (*forms)[targets[i]] = std::move(*reply.form);
    }
    if (forms->empty()) co_return nullptr;
    co_return forms;
}

Task<SelectionServer::Fetched> SelectionServer::fetch(XId target, std::size_t maxBytes) {
    read_ = std::make_shared<Read>();
    read_->target = target;
    read_->property = atom("_PARLUNE_CLIPBOARD");
    read_->maxBytes = maxBytes;
    auto read = read_;
    Display* display = connection_->display();
    XDeleteProperty(display, window_, read_->property);
    XConvertSelection(display, clipboard_, target, read_->property, window_, CurrentTime);
    armReadLimit();
    // A fast answer may already sit in Xlib's queue, where the descriptor no longer shows it.
    connection_->flush();
    co_return co_await read->done;
}

void SelectionServer::armReadLimit() {
    read_->limit.cancel();
    read_->limit = connection_->loop().postAfter(readLimit, [weakSelf = weak_from_this(), read = std::weak_ptr<Read>(read_)] {
        auto self = weakSelf.lock();
        if (self && self->read_ && self->read_ == read.lock()) {
            log::line("⚠️ Clipboard: the application holding the clipboard did not hand over its " +
                      self->atomName(self->read_->target) + " in time");
            self->finishRead(std::nullopt, false);
        }
    });
}

void SelectionServer::finishRead(std::optional<Form> form, bool answered) {
    auto read = std::exchange(read_, nullptr);
    if (!read) return;
    read->limit.cancel();
    if (connection_->isAlive()) XDeleteProperty(connection_->display(), window_, read->property);
    connection_->flush();
    read->done.resolve(Fetched{std::move(form), answered});
}

// The reply to our request sits in `property` of our window (or, incrementally, a piece of it).
void SelectionServer::takeReply(XId property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(connection_->display(), window_, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success) {
        finishRead(std::nullopt);
        return;
    }
    Form piece{type, format, {}};
    if (data != nullptr) {
        if (format == 8 || format == 16 || format == 32) piece.data.assign(reinterpret_cast<const char*>(data), count * itemSize(format));
        XFree(data);
    }
    Read& read = *read_;
    const auto tooLarge = [&](std::size_t size) {
        log::line("⚠️ Clipboard: the copied " + atomName(read.target) + " is too large to keep (" + std::to_string(size) +
                  " bytes); it will not be put back");
    };
    if (!read.incremental && type == atom("INCR")) {
        // Pieces follow, each announced by a new value of the property; the first says the size.
        read.incremental = true;
        long announced = 0;
        if (format == 32 && piece.data.size() >= sizeof(long)) std::memcpy(&announced, piece.data.data(), sizeof(long));
        if (announced > 0 && static_cast<std::size_t>(announced) > read.maxBytes) {
            tooLarge(static_cast<std::size_t>(announced));
            read.discarding = true;
        }
        armReadLimit();
        return;
    }
    if (type == None || (format != 8 && format != 16 && format != 32)) {
        finishRead(std::nullopt);
        return;
    }
    if (!read.incremental) {
        if (wireSize(piece) > read.maxBytes) {
            tooLarge(wireSize(piece));
            finishRead(std::nullopt);
        } else {
            finishRead(std::move(piece));
        }
        return;
    }
    if (piece.data.empty()) {  // the empty piece ends the transfer
        if (read.discarding) {
            finishRead(std::nullopt);
        } else {
            finishRead(std::move(read.received));
        }
        return;
    }
    if (!read.discarding) {
        read.received.type = type;
        read.received.format = format;
        read.received.data += piece.data;
        if (wireSize(read.received) > read.maxBytes) {
            tooLarge(wireSize(read.received));
            read.discarding = true;
            read.received.data = std::string();
        }
    }
    armReadLimit();
}

// ---- Owning and serving ------------------------------------------------------------------------

void SelectionServer::settle(OfferState state) {
    if (offer_ == 0) return;
    offer_ = 0;
    if (auto onSettled = std::exchange(onSettled_, nullptr)) onSettled(state);
}

std::uint64_t SelectionServer::offerText(std::string text, std::function<void(OfferState)> onSettled) {
    settle(OfferState::replaced);  // an earlier offer still waiting is over
    if (!connection_->isAlive()) {
        onSettled(OfferState::replaced);
        return 0;
    }
    const unsigned long time = x11::serverTime(*connection_, window_);
    forms_ = textForms(text);
    transfers_.clear();
    handedOver_ = false;
    XSetSelectionOwner(connection_->display(), clipboard_, window_, time);
    owned_ = ownsClipboard();
    connection_->flush();
    if (!owned_) {
        log::line("⚠️ Clipboard: could not take the clipboard");
        onSettled(OfferState::replaced);
        return 0;
    }
    ownedSince_ = time;
    offer_ = ++lastOffer_;
    onSettled_ = std::move(onSettled);
    targetClient_ = x11::clientOf(*connection_, x11::activeWindow(*connection_));
    return offer_;
}

bool SelectionServer::putBack(std::uint64_t number, std::shared_ptr<const Forms> forms) {
    // Only the latest offer, while the clipboard is still ours.
    if (!owned_ || number == 0 || number != lastOffer_ || !forms) return false;
    offer_ = 0;
    onSettled_ = nullptr;
    forms_ = std::move(forms);
    transfers_.clear();
    // Owning it again from the same moment tells clipboard watchers that the content changed; the
    // server ignores it when someone else has taken the clipboard since.
    XSetSelectionOwner(connection_->display(), clipboard_, window_, ownedSince_);
    owned_ = ownsClipboard();
    connection_->flush();
    return owned_;
}

void SelectionServer::fetched(XId requestor) {
    if (offer_ == 0) return;
    if (targetClient_ && x11::clientOf(*connection_, requestor) != targetClient_) return;  // e.g. a clipboard manager
    settle(OfferState::fetched);
}

std::size_t SelectionServer::chunkSize() {
    // A quarter of the largest request, in bytes.
    Display* display = connection_->display();
    return static_cast<std::size_t>(std::max({4096L, XExtendedMaxRequestSize(display), XMaxRequestSize(display)}));
}

void SelectionServer::expireTransferLater(XId requestor, XId property) {
    transfers_[{requestor, property}].expiry =
        connection_->loop().postAfter(transferLimit, [weakSelf = weak_from_this(), key = std::make_pair(requestor, property)] {
            if (auto self = weakSelf.lock()) self->transfers_.erase(key);
        });
}

void SelectionServer::serve(const _XEvent& event) {
    const XSelectionRequestEvent& request = event.xselectionrequest;
    Display* display = connection_->display();
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = None;
    reply.xselection.time = request.time;

    const XId property = request.property != None ? request.property : request.target;
    const bool current = request.time == CurrentTime || request.time >= ownedSince_;
    bool countsAsFetch = false;
    // A requestor window that is gone makes these requests fail; nothing was delivered then.
    const int error = connection_->checked([&] {
        if (request.selection != clipboard_ || !owned_ || !current) {
            XSendEvent(display, request.requestor, False, NoEventMask, &reply);
            return;
        }
        const auto form = forms_ ? forms_->find(request.target) : Forms::const_iterator();
        if (request.target == atom("TARGETS")) {
            std::vector<long> targets = {static_cast<long>(atom("TARGETS")), static_cast<long>(atom("TIMESTAMP"))};
            if (forms_) {
                for (const auto& [target, served] : *forms_) targets.push_back(static_cast<long>(target));
            }
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
            reply.xselection.property = property;
        } else if (request.target == atom("TIMESTAMP")) {
            const long time = static_cast<long>(ownedSince_);
            XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&time), 1);
            reply.xselection.property = property;
        } else if (forms_ && form != forms_->end()) {
            const Form& served = form->second;
            if (served.format == 8 && served.data.size() > chunkSize()) {
                // Too large for one request: announce the size, then send pieces as the requestor
                // deletes each one.
                const long size = static_cast<long>(served.data.size());
                XSelectInput(display, request.requestor, PropertyChangeMask);
                XChangeProperty(display, request.requestor, property, atom("INCR"), 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                Transfer transfer;
                transfer.forms = forms_;
                transfer.form = &served;
                transfer.countsAsFetch = true;
                transfers_[{request.requestor, property}] = std::move(transfer);
                expireTransferLater(request.requestor, property);
            } else {
                XChangeProperty(display, request.requestor, property, served.type, served.format, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(served.data.data()),
                                static_cast<int>(itemCount(served)));
                countsAsFetch = true;
            }
            reply.xselection.property = property;
        }
        XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    });
    if (error == 0 && countsAsFetch) fetched(request.requestor);
}

void SelectionServer::continueTransfer(XId requestor, XId property) {
    auto found = transfers_.find({requestor, property});
    if (found == transfers_.end()) return;
    Transfer& transfer = found->second;
    transfer.expiry.cancel();
    const std::string& data = transfer.form->data;
    const std::size_t length = std::min(chunkSize(), data.size() - transfer.offset);
    Display* display = connection_->display();
    const int error = connection_->checked([&] {
        XChangeProperty(display, requestor, property, transfer.form->type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data() + transfer.offset), static_cast<int>(length));
        if (length == 0) XSelectInput(display, requestor, NoEventMask);
    });
    transfer.offset += length;
    if (error != 0 || length == 0) {
        // The empty piece ends the transfer.
        const bool counts = error == 0 && transfer.countsAsFetch;
        transfers_.erase(found);
        if (counts) fetched(requestor);
        return;
    }
    expireTransferLater(requestor, property);
}

void SelectionServer::onEvent(_XEvent& event) {
    switch (event.type) {
        case SelectionRequest:
            serve(event);
            break;
        case SelectionClear:
            if (event.xselectionclear.selection == clipboard_ && event.xselectionclear.window == window_) {
                owned_ = false;
                forms_.reset();
                transfers_.clear();
                settle(OfferState::replaced);
            }
            break;
        case SelectionNotify:
            if (handOver_ && event.xselection.selection == atom("CLIPBOARD_MANAGER")) {
                auto finished = std::exchange(handOver_, std::nullopt);
                finished->limit.cancel();
                finished->done();
            } else if (read_ && event.xselection.requestor == window_ && event.xselection.selection == clipboard_ &&
                       event.xselection.target == read_->target) {
                if (event.xselection.property == None) {
                    finishRead(std::nullopt);  // refused
                } else {
                    takeReply(event.xselection.property);
                }
            }
            break;
        case PropertyNotify:
            if (event.xproperty.window == window_) {
                if (read_ && read_->incremental && event.xproperty.atom == read_->property &&
                    event.xproperty.state == PropertyNewValue) {
                    takeReply(read_->property);
                }
            } else if (event.xproperty.state == PropertyDelete) {
                continueTransfer(event.xproperty.window, event.xproperty.atom);
            }
            break;
        default:
            break;
    }
}

// ---- Leaving ---------------------------------------------------------------------------------

void SelectionServer::handOver(std::function<void()> done) {
    if (handedOver_ || !owned_ || !connection_->isAlive()) {
        done();
        return;
    }
    handedOver_ = true;
    if (XGetSelectionOwner(connection_->display(), atom("CLIPBOARD_MANAGER")) == None) {
        log::line("⚠️ Clipboard: no clipboard manager runs; the clipboard text goes away with this process");
        done();
        return;
    }
    // The manager asks for our targets and each form (served as usual), then answers this request.
    XConvertSelection(connection_->display(), atom("CLIPBOARD_MANAGER"), atom("SAVE_TARGETS"), None, window_, CurrentTime);
    connection_->flush();
    handOver_ = HandOver{std::move(done), connection_->loop().postAfter(handOverLimit, [weakSelf = weak_from_this()] {
                             auto self = weakSelf.lock();
                             if (!self || !self->handOver_) return;
                             log::line("⚠️ Clipboard: the clipboard manager did not take the clipboard text in time");
                             std::exchange(self->handOver_, std::nullopt)->done();
                         })};
}

}  // namespace parlune
