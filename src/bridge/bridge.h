#pragma once

// The order bridge as the application shell sees it: start-up, the loopback
// server and the six commands over the shared state. Everything else of the
// bridge stays behind this header.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace parcelo::bridge {

inline constexpr std::uint16_t kBridgePort = 17841;

enum class OrderKind { Real, Simulated };

// The pairing key, both inboxes with their paths and the pairing flag, behind
// one lock. Defined in bridge/bridge_state.h.
class BridgeState;

// Loads or creates the pairing key, then loads the simulated and the real
// inbox. The error is the complete message that stops start-up, for example
// "Could not load secure desktop pairing key: HOME unavailable".
std::expected<std::shared_ptr<BridgeState>, std::string> load_bridge_state();

// The temporary files that inbox saves write beside both inboxes; none when
// there is no home directory.
std::vector<std::filesystem::path> inbox_temporary_files();

// Opens the listening socket on 127.0.0.1:`port`. The error is the complete
// "Parcelo order bridge could not start on 127.0.0.1:..." message.
std::expected<int, std::string> open_bridge_listener(std::uint16_t port);

// Called on the bridge thread, with no lock held, after an intake that added
// real orders. The error text is reported on standard error; intake stands.
using OrdersReadyNotifier = std::function<std::expected<void, std::string>()>;

// Serves `listener` on a detached thread for the rest of the process.
// The error is the system error text when the thread cannot be started.
std::expected<void, std::string> start_bridge_thread(int listener,
                                                     std::shared_ptr<BridgeState> state,
                                                     OrdersReadyNotifier notify_real_orders_ready);

// Tells both inboxes how to find the order identifiers the print queue
// holds, which their ledgers keep past the window. Called once at set-up.
void set_queued_order_ids(
    BridgeState& state,
    std::function<std::expected<std::vector<std::string>, std::string>()> queued);

// The commands. Drains answer the JSON array text of the pending records.
std::string get_pairing_key(BridgeState& state);
bool chrome_pairing_verified(BridgeState& state);
std::string drain_orders(BridgeState& state, OrderKind kind);
std::expected<std::size_t, std::string> acknowledge_orders(BridgeState& state, OrderKind kind,
                                                           const std::vector<std::string>& ids);

}  // namespace parcelo::bridge
