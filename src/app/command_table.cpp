#include "app/command_table.h"

#include <vector>

#include "app/connection_status.h"
#include "bridge/bridge.h"

namespace parcelo::app {
namespace {

using arguments::Required;
using arguments::StringArray;
using bridge::OrderKind;

// Commands over the order bridge's shared state need it registered first.
std::expected<bridge::BridgeState*, std::string> registered_bridge(CommandContext& context) {
    if (!context.bridge_state) return std::unexpected(std::string("Order bridge is not running"));
    return context.bridge_state.get();
}

CommandAnswer drain(CommandContext& context, OrderKind kind) {
    auto state = registered_bridge(context);
    if (!state) return std::unexpected(state.error());
    auto records = core::parse_strict_json(bridge::drain_orders(**state, kind));
    if (!records) return std::unexpected("Could not read pending orders: " + records.error());
    return std::move(*records);
}

CommandAnswer acknowledge(CommandContext& context, OrderKind kind,
                          const std::vector<std::string>& ids) {
    auto state = registered_bridge(context);
    if (!state) return std::unexpected(state.error());
    auto removed = bridge::acknowledge_orders(**state, kind, ids);
    if (!removed) return std::unexpected(removed.error());
    return Json(*removed);
}

std::vector<Command> build_command_table() {
    std::vector<Command> table;
    table.push_back(make_command("get_pairing_key", [](CommandContext& context) -> CommandAnswer {
        auto state = registered_bridge(context);
        if (!state) return std::unexpected(state.error());
        return Json(bridge::get_pairing_key(**state));
    }));
    table.push_back(
        make_command("chrome_pairing_verified", [](CommandContext& context) -> CommandAnswer {
            auto state = registered_bridge(context);
            if (!state) return std::unexpected(state.error());
            return Json(bridge::chrome_pairing_verified(**state));
        }));
    table.push_back(make_command("drain_simulated_orders", [](CommandContext& context) {
        return drain(context, OrderKind::Simulated);
    }));
    table.push_back(make_command(
        "acknowledge_simulated_orders",
        [](CommandContext& context, std::vector<std::string> ids) {
            return acknowledge(context, OrderKind::Simulated, ids);
        },
        Required<StringArray>{"ids"}));
    table.push_back(make_command("drain_real_orders", [](CommandContext& context) {
        return drain(context, OrderKind::Real);
    }));
    table.push_back(make_command(
        "acknowledge_real_orders",
        [](CommandContext& context, std::vector<std::string> ids) {
            return acknowledge(context, OrderKind::Real, ids);
        },
        Required<StringArray>{"ids"}));
    table.push_back(make_command("get_whatnot_connection_status",
                                 [](CommandContext&) { return read_connection_status(); }));
    return table;
}

}  // namespace

std::span<const Command> command_table() {
    static const std::vector<Command> table = build_command_table();
    return table;
}

std::string unknown_command_text(std::string_view name) {
    return "Unknown command " + std::string(name);
}

CommandAnswer dispatch_command(CommandContext& context, std::string_view name,
                               const Json& arguments) {
    for (const Command& command : command_table()) {
        if (command.name != name) continue;
        if (!arguments.is_null() && !arguments.is_object()) {
            return std::unexpected("Command " + std::string(name) +
                                   " needs its arguments as a JSON object");
        }
        return command.run(context, arguments);
    }
    return std::unexpected(unknown_command_text(name));
}

}  // namespace parcelo::app
