#pragma once

// Keeps the feed within Whatnot's limit of 10 requests per second: a bucket
// of `burst` turns refilled at `per_second`, so that no window of one second
// ever holds more than burst + per_second requests and the long-run average
// stays at per_second or below. A 429's Retry-After pauses it.

#include <chrono>

namespace parcelo::orders {

class RateLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(double burst, double per_second);

    // Sleeps until a request may be sent, then takes its turn.
    void wait_turn();

    // No request before `until`.
    void pause_until(Clock::time_point until);

  private:
    void refill(Clock::time_point now);

    double burst_;
    double per_second_;
    double turns_;
    Clock::time_point refilled_at_;
    Clock::time_point paused_until_;
};

}  // namespace parcelo::orders
