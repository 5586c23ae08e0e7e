/*
 * Puts the order bridge together for the application shell and passes the shell's commands on to
 * the shared BridgeState. start_bridge_thread() needs the results of the other two start-up steps:
 * the state from load_bridge_state() and the listening descriptor from open_bridge_listener(). The
 * state is held by shared_ptr because the bridge thread and the command callers both use it.
 * Start-up failures come back as text for the caller to show; nothing is printed here.
 */
#include "bridge/bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "bridge/bridge_server.h"
#include "bridge/bridge_state.h"
#include "bridge/pairing_key.h"
#include "bridge/sealed_ledger.h"
#include "core/paths.h"
#include "core/system_error.h"
#include "platform/platform.h"

namespace parcelo::bridge {

std::expected<std::shared_ptr<BridgeState>, std::string> load_bridge_state() {
    constexpr std::string_view kKeyFailure = "Could not load secure desktop pairing key: ";
    auto directory = core::tolvane_directory();
    if (!directory) return std::unexpected(std::string(kKeyFailure) + "HOME unavailable");
    // The key comes before the inboxes: without one, neither inbox is loaded. Failures up to here
    // carry the key prefix, later ones do not.
    auto key = load_or_create_pairing_key(*directory);
    if (!key) return std::unexpected(std::string(kKeyFailure) + key.error());

    // Each step resolves the home directory afresh, as start-up does.
    directory = core::tolvane_directory();
    if (!directory) return std::unexpected("Home directory unavailable");
    auto simulated =
        InboxStore::load(OrderKind::Simulated, *directory / inbox_file_name(OrderKind::Simulated));
    if (!simulated) return std::unexpected(simulated.error());
    auto real = InboxStore::load(OrderKind::Real, *directory / inbox_file_name(OrderKind::Real));
    if (!real) return std::unexpected(real.error());
    // Reached only with the key and both inboxes in hand, so no half-loaded state is handed out.
    return std::make_shared<BridgeState>(std::move(*key), std::move(*simulated), std::move(*real));
}

// Gives two paths for each order kind, four in all: one for the inbox and one for its ledger.
// Whether the files exist is not checked here.
std::vector<std::filesystem::path> inbox_temporary_files() {
    auto directory = core::tolvane_directory();
    if (!directory) return {};
    std::vector<std::filesystem::path> files;
    for (OrderKind kind : {OrderKind::Simulated, OrderKind::Real}) {
        const auto inbox = *directory / inbox_file_name(kind);
        files.push_back(inbox_temporary_file(inbox));
        files.push_back(sealed_ledger_temporary_file(inbox));
    }
    return files;
}

std::expected<int, std::string> open_bridge_listener(std::uint16_t port) {
    auto failure = [port](int error_number) {
        return std::unexpected(
            "Parcelo order bridge could not start on 127.0.0.1:" + std::to_string(port) + ": " +
            core::system_error_text(error_number) + ". Refusing to run without order delivery.");
    };
    // Close-on-exec from the start: a child (the monitor, the web view's
    // processes) that outlived us must not keep the next start from the port.
    auto listener = platform::open_socket(AF_INET, SOCK_STREAM);
    if (!listener) return failure(listener.error());
    // Without SO_REUSEADDR, a quick restart could fail to bind while connections of the last run
    // are still in TIME_WAIT.
    int reuse = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Network byte order: port 17841 is 0x45B1 and is stored as the bytes 45 B1.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The chain stops at the first call that fails, so errno still belongs to that call when the
    // message is built.
    if (::setsockopt(listener->get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        ::bind(listener->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener->get(), 128) != 0) {
        return failure(errno);
    }
    // Ownership passes to the caller as a plain descriptor.
    return listener->release();
}

std::expected<void, std::string> start_bridge_thread(int listener,
                                                     std::shared_ptr<BridgeState> state,
                                                     OrdersReadyNotifier notify_real_orders_ready) {
    auto server =
        BridgeServer::create(listener, std::move(state), std::move(notify_real_orders_ready));
    if (!server) return std::unexpected(server.error());
    // std::thread reports a failed start by throwing, for example with EAGAIN when the system has
    // no thread to give; the catch turns that into the error text callers expect.
    try {
        // The bridge thread: serves the extension's connections on the bridge
        // port and saves the orders they deliver; it never runs a command.
        std::thread([server = std::shared_ptr<BridgeServer>(std::move(*server))] {
            // The closure holds the only reference to the server, so the server is destroyed once
            // run() has returned and the thread ends.
            server->run();
        }).detach();
    } catch (const std::system_error& error) {
        return std::unexpected(core::system_error_text(error.code().value()));
    }
    return {};
}

// This and the functions below only forward. They take no lock themselves and rely on the one
// inside BridgeState to keep them apart from the bridge thread.
std::string get_pairing_key(BridgeState& state) { return state.pairing_key(); }

bool chrome_pairing_verified(BridgeState& state) { return state.paired(); }

std::string drain_orders(BridgeState& state, OrderKind kind) { return state.drain(kind); }

std::expected<std::size_t, std::string> acknowledge_orders(BridgeState& state, OrderKind kind,
                                                           const std::vector<std::string>& ids) {
    return state.acknowledge(kind, ids);
}

void set_queued_order_ids(
    BridgeState& state,
    std::function<std::expected<std::vector<std::string>, std::string>()> queued) {
    state.set_queued_order_ids(queued);
}

}  // namespace parcelo::bridge
