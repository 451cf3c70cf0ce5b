#include "linux/insertion/ClipboardReader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <set>
#include <stdexcept>
#include <vector>

namespace parlune::testing {
namespace {

Display* asDisplay(void* display) { return static_cast<Display*>(display); }

std::size_t itemSize(int format) { return format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1; }

std::string nameOf(Display* display, Atom atom) {
    if (atom == None) return "None";
    char* text = XGetAtomName(display, atom);
    std::string name = text != nullptr ? text : "";
    if (text != nullptr) XFree(text);
    return name;
}

}  // namespace

ClipboardReader::ClipboardReader() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("no X display for reading the clipboard");
    Display* display = asDisplay(display_);
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window_, PropertyChangeMask);
}

ClipboardReader::~ClipboardReader() {
    XDestroyWindow(asDisplay(display_), window_);
    XCloseDisplay(asDisplay(display_));
}

bool ClipboardReader::nextEvent(void* event, std::chrono::steady_clock::time_point deadline) {
    Display* display = asDisplay(display_);
    while (XPending(display) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd watched{ConnectionNumber(display), POLLIN, 0};
        poll(&watched, 1, static_cast<int>(std::min<long>(left.count(), 50)));
    }
    XNextEvent(display, static_cast<XEvent*>(event));
    return true;
}

std::optional<ClipboardReader::Reply> ClipboardReader::read(const std::string& target, std::chrono::milliseconds limit) {
    Display* display = asDisplay(display_);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom property = XInternAtom(display, "_TEST_CLIPBOARD_READ", False);
    const Atom wanted = XInternAtom(display, target.c_str(), False);
    const Atom incremental = XInternAtom(display, "INCR", False);
    XDeleteProperty(display, window_, property);
    XConvertSelection(display, clipboard, wanted, property, window_, CurrentTime);
    XFlush(display);

    // Takes the property's value (deleting it, which asks an incremental sender for more).
    const auto take = [&](Reply& into, Atom& type) {
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, window_, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &count, &after, &data);
        std::string bytes;
        if (data != nullptr) {
            bytes.assign(reinterpret_cast<const char*>(data), count * itemSize(format));
            XFree(data);
        }
        if (type != incremental) {
            into.type = nameOf(display, type);
            into.format = format;
        }
        XFlush(display);
        return bytes;
    };

    XEvent event;
    while (true) {
        if (!nextEvent(&event, deadline)) return std::nullopt;
        if (event.type == SelectionNotify && event.xselection.target == wanted) break;
    }
    if (event.xselection.property == None) return std::nullopt;
    Reply reply;
    Atom type = None;
    std::string first = take(reply, type);
    if (type != incremental) {
        reply.data = std::move(first);
        return reply;
    }
    while (true) {
        if (!nextEvent(&event, deadline)) return std::nullopt;
        if (event.type != PropertyNotify || event.xproperty.atom != property || event.xproperty.state != PropertyNewValue) continue;
        const std::string piece = take(reply, type);
        if (piece.empty()) return reply;
        reply.data += piece;
    }
}

std::map<std::string, std::optional<ClipboardReader::Reply>> ClipboardReader::readAll() {
    std::map<std::string, std::optional<Reply>> all;
    const auto listed = read("TARGETS");
    if (!listed || listed->format != 32) return all;
    const std::set<std::string> meta = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"};
    const auto* atoms = reinterpret_cast<const long*>(listed->data.data());
    for (std::size_t i = 0; i < listed->data.size() / sizeof(long); ++i) {
        const std::string name = nameOf(asDisplay(display_), static_cast<Atom>(atoms[i]));
        if (!meta.contains(name)) all[name] = read(name);
    }
    return all;
}

}  // namespace parlune::testing
