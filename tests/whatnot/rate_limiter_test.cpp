#include "orders/rate_limiter.h"

#include <gtest/gtest.h>

#include <vector>

namespace parcelo::orders {
namespace {

using Clock = RateLimiter::Clock;

// The most turns in any window of one second among `times`.
std::size_t busiest_second(const std::vector<Clock::time_point>& times) {
    std::size_t most = 0;
    for (std::size_t first = 0; first < times.size(); ++first) {
        std::size_t count = 0;
        for (std::size_t later = first; later < times.size(); ++later) {
            if (times[later] - times[first] < std::chrono::seconds(1)) ++count;
        }
        most = std::max(most, count);
    }
    return most;
}

// However slow or fast the machine, a limiter of 4 + 5 a second never lets
// a second hold more than 9 turns; slowness only makes it fewer.
TEST(RateLimiter, NoSecondHoldsMoreThanTheBurstAndTheRate) {
    RateLimiter limiter(4, 5);
    std::vector<Clock::time_point> times;
    for (int i = 0; i < 16; ++i) {
        limiter.wait_turn();
        times.push_back(Clock::now());
    }
    EXPECT_LE(busiest_second(times), 9u);
    // 16 turns with 4 at once and 5 a second take at least 2.4 s.
    EXPECT_GE(times.back() - times.front(), std::chrono::milliseconds(2300));
}

TEST(RateLimiter, APauseHoldsEveryTurnBackUntilItEnds) {
    RateLimiter limiter(4, 5);
    const auto until = Clock::now() + std::chrono::milliseconds(300);
    limiter.pause_until(until);
    limiter.wait_turn();
    EXPECT_GE(Clock::now(), until);
}

}  // namespace
}  // namespace parcelo::orders
