// Measures, from outside the viewer's process, how long its event loop takes
// to answer: the window manager's ping (_NET_WM_PING) is sent to the
// viewer's top-level window over and over, one at a time, and every answer
// is printed with its round trip. A ping is answered by the event loop
// itself, so the round trip includes what a timer inside the process does
// not see: waits on locks, on the disk, on the display server.
//
//   tavolix-ping-probe PID [INTERVAL_MS]
//
// Prints "ready <window>" once the window is found, then one line per ping:
// "<sent> <round trip>" in nanoseconds of CLOCK_MONOTONIC (the clock of
// std::chrono::steady_clock), and ends when its standard input closes or the
// window goes away. A ping still unanswered at the end is printed with the
// time it has waited.
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct ConnectionCloser {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

template <typename T> struct ReplyFree {
    void operator()(T* r) const { std::free(r); }
};
template <typename T> using Reply = std::unique_ptr<T, ReplyFree<T>>;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::optional<uint32_t> CardinalProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop) {
    const Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, prop, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!r || xcb_get_property_value_length(r.get()) < 4) {
        return std::nullopt;
    }
    return *static_cast<uint32_t*>(xcb_get_property_value(r.get()));
}

bool Viewable(xcb_connection_t* c, xcb_window_t w) {
    const Reply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The viewable top-level window of pid that says it answers pings.
std::optional<xcb_window_t> FindWindow(xcb_connection_t* c, xcb_window_t root, uint32_t pid,
                                       xcb_atom_t pidAtom, xcb_atom_t protocols, xcb_atom_t ping) {
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) {
        return std::nullopt;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        const xcb_window_t w = children[i];
        if (CardinalProperty(c, w, pidAtom) != pid || !Viewable(c, w)) {
            continue;
        }
        const Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, protocols, XCB_ATOM_ATOM, 0, 32), nullptr));
        if (!p) {
            continue;
        }
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(p.get()));
        const int n = xcb_get_property_value_length(p.get()) / 4;
        if (std::find(atoms, atoms + n, ping) != atoms + n) {
            return w;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PID [INTERVAL_MS]\n", argv[0]);
        return 2;
    }
    const uint32_t pid = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const int intervalMs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    int screenNumber = 0;
    Connection c(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(c.get())) {
        std::fprintf(stderr, "ping probe: no display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&it);
    }
    const xcb_window_t root = it.data->root;
    const xcb_atom_t protocols = Atom(c.get(), "WM_PROTOCOLS");
    const xcb_atom_t ping = Atom(c.get(), "_NET_WM_PING");
    const xcb_atom_t pidAtom = Atom(c.get(), "_NET_WM_PID");
    // The answer is sent to the root window for the window manager, to the
    // clients that see the root's structure events; the substructure events
    // tell the window's end.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c.get(), root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c.get());

    std::optional<xcb_window_t> window;
    const int64_t giveUp = NowNs() + int64_t{60} * 1000 * 1000 * 1000;
    while (!(window = FindWindow(c.get(), root, pid, pidAtom, protocols, ping))) {
        if (NowNs() > giveUp) {
            std::fprintf(stderr, "ping probe: no window of process %u answers pings\n", pid);
            return 1;
        }
        ::usleep(20000);
    }
    std::printf("ready %u\n", *window);
    std::fflush(stdout);

    uint32_t serial = 1;
    int64_t sentAt = 0;
    bool waiting = false;
    int64_t nextSend = NowNs();
    pollfd fds[2] = {{xcb_get_file_descriptor(c.get()), POLLIN, 0}, {0, POLLIN, 0}};
    bool windowGone = false;
    while (!windowGone) {
        const int64_t now = NowNs();
        if (!waiting && now >= nextSend) {
            xcb_client_message_event_t e{};
            e.response_type = XCB_CLIENT_MESSAGE;
            e.format = 32;
            e.window = *window;
            e.type = protocols;
            e.data.data32[0] = ping;
            e.data.data32[1] = ++serial; // the timestamp field, echoed back
            e.data.data32[2] = *window;
            xcb_send_event(c.get(), 0, *window, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&e));
            xcb_flush(c.get());
            sentAt = now;
            waiting = true;
        }
        const int timeoutMs =
            waiting ? 50 : static_cast<int>(std::max<int64_t>(0, (nextSend - now) / 1000000));
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) {
            break;
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buf[256];
            if (::read(0, buf, sizeof buf) <= 0) {
                break; // the bench is done
            }
        }
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c.get())) {
            const std::unique_ptr<xcb_generic_event_t, ReplyFree<xcb_generic_event_t>> ev(raw);
            const uint8_t type = ev->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev.get());
                if (m->type == protocols && m->data.data32[0] == ping &&
                    m->data.data32[1] == serial && waiting) {
                    const int64_t done = NowNs();
                    std::printf("%lld %lld\n", static_cast<long long>(sentAt),
                                static_cast<long long>(done - sentAt));
                    std::fflush(stdout);
                    waiting = false;
                    nextSend = sentAt + int64_t{intervalMs} * 1000000;
                }
            } else if (type == XCB_DESTROY_NOTIFY) {
                const auto* d = reinterpret_cast<const xcb_destroy_notify_event_t*>(ev.get());
                windowGone = windowGone || d->window == *window;
            }
        }
        if (xcb_connection_has_error(c.get())) {
            break;
        }
    }
    if (waiting) {
        std::printf("%lld %lld unanswered\n", static_cast<long long>(sentAt),
                    static_cast<long long>(NowNs() - sentAt));
    }
    return 0;
}
