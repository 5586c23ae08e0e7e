#pragma once

// The native commands the page can call: one table, each entry the command's
// name, the arguments it reads, the owner's operation and the JSON answer.
// The dispatcher does no work of its own beyond matching the name, reading
// the arguments and turning the outcome into an answer.

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "app/command_arguments.h"
#include "core/command_answer.h"
#include "core/strict_json.h"

namespace parcelo::bridge {
class BridgeState;
}
namespace parcelo::printing {
class PrintingService;
}

namespace parcelo::app {

class WhatnotAccount;

using core::CommandAnswer;
using core::Json;

// The shared state that commands reach by type, registered during start-up.
// Filled before any command can run; read only on the command thread.
struct CommandContext {
    std::shared_ptr<bridge::BridgeState> bridge_state;
    // The printing back end; one for the process, so that its queue-store
    // lock is the only one.
    std::shared_ptr<printing::PrintingService> printing;
    // The seller's Whatnot account and its order feed.
    std::shared_ptr<WhatnotAccount> whatnot_account;
};

struct Command {
    std::string_view name;
    std::function<CommandAnswer(CommandContext&, const Json& arguments)> run;
};

// Builds a table entry: reads each declared argument in order (the first
// failure ends the call before the operation runs), then calls
// `operation(context, value...)`, which answers with the JSON value or the
// failure text.
template <typename Operation, typename... Specs>
Command make_command(std::string_view name, Operation operation, Specs... specs) {
    return Command{
        name, [=](CommandContext& context, const Json& arguments) -> CommandAnswer {
            std::string failure;
            // Braced initialisation reads the arguments left to right.
            auto values = std::tuple{arguments::read_argument(specs, name, arguments, failure)...};
            if (!failure.empty()) return std::unexpected(failure);
            return std::apply(
                [&](auto&... value) { return operation(context, std::move(*value)...); }, values);
        }};
}

std::span<const Command> command_table();

// Runs the named command. `arguments` is the page's argument object, or null
// when it gave none; any other kind of value is refused.
CommandAnswer dispatch_command(CommandContext& context, std::string_view name,
                               const Json& arguments);

}  // namespace parcelo::app
