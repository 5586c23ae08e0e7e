#pragma once

// The seller's Whatnot account as the page's commands see it: connecting
// (the token checked, then kept), disconnecting, the account's status with
// the order feed's report, and the order feed that runs while an account is
// connected.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app/monitor_supervisor.h"
#include "core/command_answer.h"

namespace parcelo::app {

class WhatnotAccount {
  public:
    // `feed_program` is empty when the executable's directory is unknown:
    // the account can be connected, but no feed runs.
    explicit WhatnotAccount(std::filesystem::path feed_program);

    // Checks `token` with Whatnot, keeps it and starts the feed: {username,
    // tokenStore}, or the failure text.
    core::CommandAnswer connect(const std::string& token);
    // Forgets the token and stops the feed.
    core::CommandAnswer disconnect();
    core::CommandAnswer status();
    core::CommandAnswer set_shop_orders(bool enabled);

    // At start-up: the feed runs when an account was connected before.
    void start_feed_if_connected();
    // At exit, and on disconnect.
    void stop_feed();

  private:
    void start_feed();

    std::filesystem::path feed_program_;
    // Guards `feed_`: the command thread starts and stops it, the exit
    // handler stops it.
    std::mutex feed_mutex_;
    std::shared_ptr<MonitorState> feed_;
};

}  // namespace parcelo::app
