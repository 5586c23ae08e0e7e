// parcelo-whatnot-orders --watch: follows the seller's live shows through the
// Seller API and delivers each order to Parcelo's loopback bridge, as the
// extension would. It reads the seller's token from its store (never from its
// arguments or environment), runs once per user (a second one stands by until
// the first ends) and ends with status 78 when no account is connected.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "core/console.h"
#include "core/order_feed_contract.h"
#include "core/private_files.h"
#include "core/system_error.h"
#include "orders/order_feed.h"
#include "whatnot/whatnot_api.h"

namespace {

using namespace parcelo;

constexpr int kUsageStatus = 64;
constexpr int kFailureStatus = 1;

void complain(std::string_view text) {
    core::print_error(std::string(orders::kOrderFeedExecutableName) + ": " + std::string(text));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1] != orders::kWatchArgument) {
        complain("usage: " + std::string(orders::kOrderFeedExecutableName) + " " +
                 std::string(orders::kWatchArgument));
        return kUsageStatus;
    }
    auto api = whatnot::WhatnotApi::from_environment();
    if (!api) {
        complain(api.error());
        return kUsageStatus;
    }
    auto directory = core::open_tolvane_directory();
    if (!directory) {
        complain(directory.error());
        return kFailureStatus;
    }
    // Held until the process ends; the system releases it however we end.
    const std::string lock_path = (*directory / orders::kFeedLockFileName).string();
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        complain("Could not open " + lock_path + ": " + core::last_system_error_text());
        return kFailureStatus;
    }
    // A feed left running by a Parcelo that was killed goes on delivering to
    // the next one; this one stands by until it ends, so that a feed always
    // runs while an account is connected.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            complain("Could not lock " + lock_path + ": " + core::last_system_error_text());
            return kFailureStatus;
        }
        complain("another order feed is running; standing by until it ends");
        int locked;
        while ((locked = ::flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            complain("Could not lock " + lock_path + ": " + core::last_system_error_text());
            return kFailureStatus;
        }
    }
    orders::OrderFeed feed(std::move(*api), *directory);
    return feed.run();
}
