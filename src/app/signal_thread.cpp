#include "app/signal_thread.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "core/console.h"
#include "core/system_error.h"
#include "platform/platform.h"

namespace parcelo::app {
namespace {

// Bit n set: signal n arrived and has not been taken yet.
std::atomic<unsigned> pending_signals{0};
int signal_write_end = -1;

static_assert(std::atomic<unsigned>::is_always_lock_free, "used from a signal handler");

extern "C" void record_signal(int signal_number) {
    const int saved_errno = errno;
    pending_signals.fetch_or(1u << signal_number);
    char byte = 1;
    // Non-blocking: a full pipe already holds a wake-up.
    [[maybe_unused]] ssize_t ignored =
        platform::send_without_sigpipe(signal_write_end, &byte, 1, MSG_DONTWAIT);
    errno = saved_errno;
}

int take_lowest_pending_signal() {
    const unsigned pending = pending_signals.exchange(0);
    for (int number = 1; number < 32; ++number) {
        if (pending & (1u << number)) return number;
    }
    return 0;
}

void wait_for_signal(int read_end, ExitRequest request_exit) {
    int signal_number = 0;
    while (signal_number == 0) {
        char byte;
        ssize_t got = ::recv(read_end, &byte, 1, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        signal_number = take_lowest_pending_signal();
    }
    core::print_error("Parcelo received signal " + std::to_string(signal_number) +
                      "; shutting down");
    if (!request_exit(signal_number)) {
        // The event loop has already gone; nothing else will end the process.
        std::fflush(nullptr);
        std::_Exit(0);
    }
}

}  // namespace

std::expected<void, std::string> start_signal_thread(ExitRequest request_exit) {
    auto ends = platform::open_socket_pair();
    if (!ends) {
        core::print_error("Could not install shutdown signals: " +
                          core::system_error_text(ends.error()));
        return {};
    }
    // Both ends live as long as the process: the handler and the thread use
    // them until the end.
    signal_write_end = ends->second.release();

    struct sigaction action {};
    action.sa_handler = record_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM}) {
        if (::sigaction(number, &action, nullptr) != 0) {
            core::print_error("Could not install shutdown signals: " +
                              core::last_system_error_text());
            return {};
        }
    }
    try {
        // The signal thread: waits for a shutdown signal and asks the shell's
        // event loop to end.
        std::thread(wait_for_signal, ends->first.release(), std::move(request_exit)).detach();
    } catch (const std::system_error& failure) {
        return std::unexpected(core::system_error_text(failure.code().value()));
    }
    return {};
}

}  // namespace parcelo::app
