#include "orders/rate_limiter.h"

#include <algorithm>
#include <thread>

namespace parcelo::orders {

RateLimiter::RateLimiter(double burst, double per_second)
    : burst_(burst), per_second_(per_second), turns_(burst), refilled_at_(Clock::now()) {}

void RateLimiter::refill(Clock::time_point now) {
    const std::chrono::duration<double> elapsed = now - refilled_at_;
    turns_ = std::min(burst_, turns_ + elapsed.count() * per_second_);
    refilled_at_ = now;
}

void RateLimiter::wait_turn() {
    std::this_thread::sleep_until(paused_until_);
    for (;;) {
        refill(Clock::now());
        if (turns_ >= 1.0) {
            turns_ -= 1.0;
            return;
        }
        const auto missing = std::chrono::duration<double>((1.0 - turns_) / per_second_);
        std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(missing));
    }
}

void RateLimiter::pause_until(Clock::time_point until) {
    paused_until_ = std::max(paused_until_, until);
    // The pause is the server's own count; no turns saved up before it are
    // spent in a burst after it.
    refill(Clock::now());
    turns_ = std::min(turns_, 1.0);
}

}  // namespace parcelo::orders
