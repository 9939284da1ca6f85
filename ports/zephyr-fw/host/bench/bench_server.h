// The bench of the virtual board (the board command's --bench SOCKET): a Unix-domain
// socket where a test or a user reads and drives the board's lines and devices, one
// JSON object per line and one answer line each (the protocol is in the README,
// "Bench protocol").
//
// The server runs on threads of its own (one listening, one per connection, at most
// BENCH_MAX_CLIENTS at once); everything it touches is behind the simulation lock.
#pragma once

#include <cstddef>

constexpr int BENCH_MAX_CLIENTS = 8;

struct bench_hooks_t {
    // The reset button: called on a bench thread; null answers the request with an error.
    void (*press_reset)(void *context);
    void *context;
};

// Creates the socket at path and starts serving. Refuses a path that exists (a socket
// left by a board that was killed, or any file): false with a one-line reason in
// error. hooks may be null.
bool bench_server_start(const char *path, const bench_hooks_t *hooks, char *error, size_t error_len);

// Ends every connection (a wait in progress is answered as timed out), joins the
// threads and removes the socket. Does nothing when not started; safe to call twice.
// Not from a signal handler.
void bench_server_stop();

// One request line (without its line feed) to its answer line (with it), as a
// connection does; answer_cap of 8192 fits every answer. The answer's length.
size_t bench_handle_line(const char *line, size_t len, char *answer, size_t answer_cap);
