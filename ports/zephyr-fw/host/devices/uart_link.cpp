// What the board's UART (FLEXCOMM3) is connected to:
//   [uart] connect = "loopback"            TX wired to RX
//   [uart] connect = "pty"                 a pseudo-terminal; its path is printed on
//                                          standard error ("FLEXCOMM3: /dev/pts/N")
//   [uart] connect = "tcp", port = 7000    a TCP server on 127.0.0.1 (port 0: any free
//                                          port, printed on standard error); one client
//                                          at a time, bytes sent while none is
//                                          connected are lost as on an open line
// A receive thread hands incoming bytes to the UART driver.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/zephyr-fw/host/devices/sim_device.h"
#include "ports/zephyr-fw/host/drivers/host_uart.h"

namespace {

// Connects the simulated board's UART to a loopback, a pseudo-terminal or a local TCP port, as the
// configuration says. create fills a link_t, opens the endpoint and, unless the mode is loopback,
// starts receive_thread. Outgoing bytes arrive in uart_bytes and go to the endpoint; incoming ones
// are read by the thread and passed to host_uart_receive. The thread changes client under
// sim_lock, and a byte in stop_pipe ends it. destroy must be called with sim_lock held once the
// thread runs, and also cleans up after a failed create.
enum link_mode_t : uint8_t { LINK_LOOPBACK, LINK_PTY, LINK_TCP };

struct link_t {
    link_mode_t mode;
    int fd;         // pty master or listening socket
    int client;     // TCP: the connected client, or -1
    int pty_slave;  // held open so the master never sees a hang-up
    int stop_pipe[2];
    pthread_t thread;
    bool thread_running;
    char description[64];
};

// Loops because a send may take part of the data: with len 10 and a result of 4, the next pass
// sends the remaining 6. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that
// would end the process.
void send_all(int fd, const uint8_t *data, size_t len) {
    while (len > 0) {
        ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
        // A pty master is not a socket, so send refuses it and plain write does the work.
        if (n < 0 && errno == ENOTSOCK) {
            n = write(fd, data, len);
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // the other end is gone: the bytes are lost
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
}

void uart_bytes(sim_device_t *dev, const uint8_t *data, size_t len) {
    auto *l = static_cast<link_t *>(dev->state);
    if (l->mode == LINK_LOOPBACK) {
        host_uart_receive(data, len);
    } else if (l->mode == LINK_PTY) {
        send_all(l->fd, data, len);
    } else if (l->client >= 0) {
        send_all(l->client, data, len);
    }
}

// Waits for fd or the stop pipe; false when stopping.
bool wait_readable(link_t *l, int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {l->stop_pipe[0], POLLIN, 0}};
    for (;;) {
        int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The stop pipe wins even if fd is readable too. A hang-up on fd also counts as readable,
        // so the caller's read gets to see it.
        return n > 0 && !(fds[1].revents & POLLIN);
    }
}

void *receive_thread(void *arg) {
    auto *l = static_cast<link_t *>(arg);
    uint8_t buf[256];
    for (;;) {
        int fd = l->fd;
        if (l->mode == LINK_TCP) {
            if (!wait_readable(l, l->fd)) {
                return nullptr;
            }
            int c = accept(l->fd, nullptr, nullptr);
            if (c < 0) {
                // A failed accept, such as a client that has already gone, just leads back to
                // waiting.
                continue;
            }
            sim_lock();
            l->client = c;
            sim_unlock();
            fd = c;
        }
        // Serves one connection until it ends. The listening socket is not polled meanwhile, so a
        // second client waits in the backlog.
        for (;;) {
            if (!wait_readable(l, fd)) {
                return nullptr;
            }
            ssize_t n = read(fd, buf, sizeof(buf));
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            host_uart_receive(buf, static_cast<size_t>(n));
        }
        // A pty has no next client to wait for, so its thread ends here.
        if (l->mode != LINK_TCP) {
            return nullptr;
        }
        sim_lock();
        close(l->client);
        l->client = -1;
        sim_unlock();
    }
}

void destroy(sim_device_t *dev) {
    auto *l = static_cast<link_t *>(dev->state);
    if (l->thread_running) {
        // The byte is never read back, so every later wait_readable also returns false, whichever
        // loop the thread is in.
        uint8_t b = 1;
        (void)!write(l->stop_pipe[1], &b, 1);
        // The receive thread may wait for the simulation lock the caller holds.
        sim_unlock();
        // Joining comes before the closes and the free below, because the thread still uses the
        // descriptors and l until it returns.
        pthread_join(l->thread, nullptr);
        sim_lock();
    }
    // Entries still at -1 were never opened or are already closed. A TCP client connected at stop
    // time is closed here, since the thread returns without doing so.
    for (int fd : {l->fd, l->client, l->pty_slave, l->stop_pipe[0], l->stop_pipe[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    std::free(l);
}

const sim_device_ops_t ops = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, uart_bytes, destroy};

bool open_pty(sim_config_t *c, link_t *l) {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        if (m >= 0) {
            close(m);
        }
        return sim_config_fail(c, "can't make a pseudo-terminal: %s", std::strerror(errno));
    }
    const char *name = ptsname(m);
    int s = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
    if (s < 0) {
        close(m);
        return sim_config_fail(c, "can't open the pseudo-terminal: %s", std::strerror(errno));
    }
    termios t;
    // Raw mode stops the terminal layer from echoing bytes or translating line ends, which would
    // corrupt binary UART traffic.
    if (tcgetattr(s, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
    }
    l->fd = m;
    l->pty_slave = s;
    std::snprintf(l->description, sizeof(l->description), "%s", name);
    return true;
}

bool open_tcp(sim_config_t *c, link_t *l, int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof(a);
    if (s < 0 || setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0 ||
        bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || listen(s, 1) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &alen) != 0) {
        // Saved first because close may overwrite errno before the message is built.
        int e = errno;
        if (s >= 0) {
            close(s);
        }
        return sim_config_fail(c, "can't listen on 127.0.0.1:%d: %s", port, std::strerror(e));
    }
    l->fd = s;
    // getsockname has replaced the requested port with the bound one, so a request for port 0
    // shows the port the system picked.
    std::snprintf(l->description, sizeof(l->description), "127.0.0.1:%d", ntohs(a.sin_port));
    return true;
}

bool create(sim_device_t *dev, sim_config_t *c) {
    const char *connect = nullptr;
    // Stays -1 when the key is absent; the accepted range starts at 0, so the two can't be
    // confused.
    int64_t port = -1;
    if (!sim_config_string(c, "connect", true, &connect) || !sim_config_int(c, "port", 0, 65535, false, &port)) {
        return false;
    }
    auto *l = static_cast<link_t *>(std::calloc(1, sizeof(link_t)));
    if (l == nullptr) {
        std::abort();
    }
    // calloc leaves zeros, and 0 is a valid descriptor: without this, destroy would close standard
    // input.
    l->fd = l->client = l->pty_slave = l->stop_pipe[0] = l->stop_pipe[1] = -1;
    bool ok;
    if (std::strcmp(connect, "loopback") == 0) {
        l->mode = LINK_LOOPBACK;
        std::snprintf(l->description, sizeof(l->description), "loopback");
        ok = port < 0 || sim_config_fail(c, "'port' belongs to connect = \"tcp\"");
    } else if (std::strcmp(connect, "pty") == 0) {
        l->mode = LINK_PTY;
        ok = (port < 0 || sim_config_fail(c, "'port' belongs to connect = \"tcp\"")) && open_pty(c, l);
    } else if (std::strcmp(connect, "tcp") == 0) {
        l->mode = LINK_TCP;
        ok = (port >= 0 || sim_config_fail(c, "connect = \"tcp\" needs a 'port'")) &&
             open_tcp(c, l, static_cast<int>(port));
    } else {
        ok = sim_config_fail(c, "'connect' must be \"loopback\", \"pty\" or \"tcp\", not \"%s\"", connect);
    }
    if (ok && l->mode != LINK_LOOPBACK) {
        // The pipe must exist before the thread, which polls its read end at once. If thread
        // creation fails, destroy closes both ends.
        if (pipe2(l->stop_pipe, O_CLOEXEC) != 0 || pthread_create(&l->thread, nullptr, receive_thread, l) != 0) {
            ok = sim_config_fail(c, "can't start the UART's receive thread");
        } else {
            l->thread_running = true;
            std::fprintf(stderr, "FLEXCOMM3: %s\n", l->description);
        }
    }
    // Set even on failure, because destroy finds the link through dev->state. thread_running is
    // false then, so destroy neither joins nor touches the lock.
    dev->state = l;
    dev->ops = &ops;
    if (!ok) {
        destroy(dev);
        dev->state = nullptr;
        dev->ops = nullptr;
    }
    return ok;
}

}  // namespace

const sim_device_kind_t sim_kind_uart_link = {"uart", SIM_BUS_UART, create};

bool sim_uart_link_describe(sim_device_t *dev, char *out, size_t out_len) {
    // The ops pointer identifies the device type, so state is cast to link_t just for devices made
    // by create.
    if (dev == nullptr || dev->ops != &ops) {
        return false;
    }
    std::snprintf(out, out_len, "%s", static_cast<link_t *>(dev->state)->description);
    return true;
}
