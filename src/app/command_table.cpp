/*
 * Builds the list of native commands once and runs them by name. dispatch_command finds the entry
 * and calls its run, in which make_command reads the declared arguments before the entry's lambda
 * sees any of them. A lambda's parameters must therefore match the declared arguments in order and
 * type, with std::optional for an Optional one. Most lambdas then hand over to the bridge state,
 * the printing service or the Whatnot account held in the context, and answer with a failure text
 * when that owner is not registered.
 */
#include "app/command_table.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "app/connection_status.h"
#include "app/whatnot_account.h"
#include "bridge/bridge.h"
#include "printing/printing.h"

namespace parcelo::app {
namespace {

using arguments::Boolean;
using arguments::ByteArray;
using arguments::JsonArray;
using arguments::Number;
using arguments::Optional;
using arguments::Required;
using arguments::String;
using arguments::StringArray;
using arguments::UnsignedInteger;
using bridge::OrderKind;

std::string unknown_command_text(std::string_view name) {
    return "Unknown command " + std::string(name);
}

// Commands over the order bridge's shared state need it registered first.
std::expected<bridge::BridgeState*, std::string> registered_bridge(CommandContext& context) {
    // The pointer is borrowed: the context's shared_ptr keeps the state alive during the command,
    // so callers use it and do not keep it. They write **state, once for the expected and once for
    // the pointer.
    if (!context.bridge_state) return std::unexpected(std::string("Order bridge is not running"));
    return context.bridge_state.get();
}

CommandAnswer drain(CommandContext& context, OrderKind kind) {
    auto state = registered_bridge(context);
    if (!state) return std::unexpected(state.error());
    // The inbox writes its records in their own member order; they go to the
    // page as written.
    return core::JsonText::already_written(bridge::drain_orders(**state, kind));
}

// The kind comes from the command's own entry and not from the page, so ids sent to
// acknowledge_simulated_orders are passed on as Simulated whatever they look like. A failure text
// from the bridge goes to the page unchanged.
CommandAnswer acknowledge(CommandContext& context, OrderKind kind,
                          const std::vector<std::string>& ids) {
    auto state = registered_bridge(context);
    if (!state) return std::unexpected(state.error());
    auto removed = bridge::acknowledge_orders(**state, kind, ids);
    if (!removed) return std::unexpected(removed.error());
    return core::JsonText(Json(*removed));
}

// A printing operation's outcome as a command answer.
template <typename Value>
CommandAnswer answer(std::expected<Value, std::string> outcome) {
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // A JsonText is already serialised and passes through as it is; wrapping it in Json would be a
    // second conversion. The test has to be if constexpr, so that the branch not chosen is left
    // out for that type and need not compile for it.
    if constexpr (std::is_same_v<Value, core::JsonText>) {
        return std::move(*outcome);
    } else {
        return core::JsonText(Json(std::move(*outcome)));
    }
}

// Runs `operation` on the printing service, which must be registered first.
template <typename Operation>
CommandAnswer with_printing(CommandContext& context, Operation operation) {
    // The operation runs before this returns, which is why the entries' inner lambdas may capture
    // their parameters by reference. It must return a std::expected with a string error, holding
    // either a JsonText or a value that Json can be built from.
    if (!context.printing) return std::unexpected(std::string("Printing is not set up"));
    return answer(operation(*context.printing));
}

// A show time from the page (milliseconds), kept in the signed range the
// history stores.
std::optional<std::int64_t> show_time(std::optional<std::uint64_t> value) {
    // Nothing given stays nothing, so the service can tell it from a show time of 0.
    if (!value) return std::nullopt;
    // Lowered before the cast, which would otherwise turn large values negative:
    // 9223372036854775808 becomes 9223372036854775807 and not -9223372036854775808. The comparison
    // is made in unsigned 64 bits, where INT64_MAX fits without loss.
    return static_cast<std::int64_t>(std::min<std::uint64_t>(*value, INT64_MAX));
}

// A label's size from the two optional dimension arguments: neither given is
// the 2 x 1 inch label that callers without them have always printed; one
// alone is no size.
printing::LabelSize label_size_argument(std::optional<double> width, std::optional<double> height) {
    if (!width && !height) return {};
    // A width of 4 without a height gives {4, 0}: the missing side is not filled in from the
    // default label, so a half-given size cannot pass for a complete one.
    return {width.value_or(0), height.value_or(0)};
}

void add_printing_commands(std::vector<Command>& table) {
    // The path and the bytes are both optional here, and this entry does not check which of them
    // was given; the service receives the two as they came.
    table.push_back(make_command(
        "submit_label_pdf",
        [](CommandContext& context, std::string printer, std::optional<std::string> pdf_path,
           std::optional<std::vector<std::uint8_t>> pdf_bytes, std::string request_id,
           std::optional<double> width, std::optional<double> height) {
            return with_printing(context, [&](printing::PrintingService& service) {
                // The braces fill the request by position, so their order has to follow the
                // request type and not the order in which the page names its arguments.
                return service.submit_label_pdf({std::move(printer), std::move(pdf_path),
                                                 std::move(pdf_bytes), std::move(request_id),
                                                 label_size_argument(width, height)});
            });
        },
        Required<String>{"printer"}, Optional<String>{"pdfPath"}, Optional<ByteArray>{"pdfBytes"},
        Required<String>{"requestId"}, Optional<Number>{"labelWidthInches"},
        Optional<Number>{"labelHeightInches"}));
    table.push_back(make_command(
        "check_printer_label_size",
        [](CommandContext& context, std::string printer, double width, double height,
           std::optional<std::string> feed_name) -> CommandAnswer {
            // A feedDirection that is absent or null counts as "auto". The name is checked before
            // the printing service is looked for, so an unknown one is reported even when printing
            // is not set up.
            const auto feed = printing::feed_direction_from_name(feed_name.value_or("auto"));
            if (!feed) return std::unexpected(std::string("Unknown feed direction."));
            return with_printing(context, [&](printing::PrintingService& service) {
                return service.check_printer_label_size(printer, {width, height}, *feed);
            });
        },
        Required<String>{"printer"}, Required<Number>{"labelWidthInches"},
        Required<Number>{"labelHeightInches"}, Optional<String>{"feedDirection"}));
    table.push_back(make_command(
        "check_printer",
        [](CommandContext& context, std::string printer) {
            return with_printing(context, [&](printing::PrintingService& service) {
                return service.check_printer(printer);
            });
        },
        Required<String>{"printer"}));
    table.push_back(make_command("list_printers", [](CommandContext& context) {
        return with_printing(
            context, [&](printing::PrintingService& service) { return service.list_printers(); });
    }));
    table.push_back(make_command(
        "get_print_job_status",
        [](CommandContext& context, std::string printer, std::string job_id) {
            return with_printing(context, [&](printing::PrintingService& service) {
                return service.get_print_job_status(printer, job_id);
            });
        },
        Required<String>{"printer"}, Required<String>{"jobId"}));
    table.push_back(make_command(
        "get_printer_state",
        [](CommandContext& context, std::string printer) -> CommandAnswer {
            // This entry builds its JSON object from the state's two fields itself, so it does not
            // go through with_printing and answer, and it repeats their check with the same
            // failure text.
            if (!context.printing) return std::unexpected(std::string("Printing is not set up"));
            auto state = context.printing->get_printer_state(printer);
            if (!state) return std::unexpected(state.error());
            return core::JsonText(Json{{"state", state->state}, {"message", state->message}});
        },
        Required<String>{"printer"}));
    table.push_back(make_command(
        "save_label_pdf",
        [](CommandContext& context, std::vector<std::uint8_t> pdf_bytes,
           std::string suggested_name) {
            return with_printing(context, [&](printing::PrintingService& service) {
                return service.save_label_pdf(pdf_bytes, suggested_name);
            });
        },
        Required<ByteArray>{"pdfBytes"}, Required<String>{"suggestedName"}));
    table.push_back(make_command(
        "save_packing_list_csv",
        [](CommandContext& context, std::string csv_text, std::string suggested_name) {
            return with_printing(context, [&](printing::PrintingService& service) {
                return service.save_packing_list_csv(csv_text, suggested_name);
            });
        },
        Required<String>{"csvText"}, Required<String>{"suggestedName"}));
    table.push_back(make_command("native_queue_load", [](CommandContext& context) {
        return with_printing(context, [&](printing::PrintingService& service) {
            return service.native_queue_load();
        });
    }));
    table.push_back(make_command(
        "native_queue_save",
        [](CommandContext& context, Json jobs, std::uint64_t expected_revision) {
            // JsonArray has only established that jobs is an array; its elements reach the service
            // unchecked. The same holds for archive_show_jobs.
            return with_printing(context, [&](printing::PrintingService& service) {
                return service.native_queue_save(jobs, expected_revision);
            });
        },
        Required<JsonArray>{"jobs"}, Required<UnsignedInteger>{"expectedRevision"}));
    // The show history beside the queue: past shows' settled jobs.
    table.push_back(make_command(
        "archive_show_jobs",
        [](CommandContext& context, Json jobs, std::optional<std::uint64_t> show_start,
           std::optional<std::uint64_t> show_end) {
            return with_printing(context, [&](printing::PrintingService& service) {
                return service.archive_show_jobs(jobs, show_time(show_start), show_time(show_end));
            });
        },
        Required<JsonArray>{"jobs"}, Optional<UnsignedInteger>{"showStart"},
        Optional<UnsignedInteger>{"showEnd"}));
    table.push_back(make_command("list_show_history", [](CommandContext& context) {
        return with_printing(context, [&](printing::PrintingService& service) {
            return service.list_show_history();
        });
    }));
    table.push_back(make_command(
        "load_show_history",
        [](CommandContext& context, std::uint64_t show_start) {
            return with_printing(context, [&](printing::PrintingService& service) {
                // The argument is required, so show_time has a value here and the 0 is not used;
                // value_or only unwraps the optional. Going through show_time gives a showStart
                // the same number here as in archive_show_jobs.
                return service.load_show_history(show_time(show_start).value_or(0));
            });
        },
        Required<UnsignedInteger>{"showStart"}));
    table.push_back(make_command(
        "find_archived_orders",
        [](CommandContext& context, std::vector<std::string> ids) {
            return with_printing(context, [&](printing::PrintingService& service) {
                return service.find_archived_orders(ids);
            });
        },
        Required<StringArray>{"ids"}));
}

// Runs `operation` on the Whatnot account, which must be registered first.
template <typename Operation>
CommandAnswer with_account(CommandContext& context, Operation operation) {
    // Unlike with_printing, this returns the operation's result without passing it through answer,
    // so the account's methods have to give something that already converts to a CommandAnswer.
    if (!context.whatnot_account) return std::unexpected(std::string("Parcelo is not set up"));
    return operation(*context.whatnot_account);
}

void add_whatnot_account_commands(std::vector<Command>& table) {
    table.push_back(make_command(
        "connect_whatnot_account",
        [](CommandContext& context, std::string token) {
            return with_account(context,
                                [&](WhatnotAccount& account) { return account.connect(token); });
        },
        Required<String>{"token"}));
    table.push_back(make_command("disconnect_whatnot_account", [](CommandContext& context) {
        return with_account(context, [](WhatnotAccount& account) { return account.disconnect(); });
    }));
    table.push_back(make_command("whatnot_account_status", [](CommandContext& context) {
        return with_account(context, [](WhatnotAccount& account) { return account.status(); });
    }));
    table.push_back(make_command(
        "set_whatnot_shop_orders",
        [](CommandContext& context, bool enabled) {
            return with_account(
                context, [&](WhatnotAccount& account) { return account.set_shop_orders(enabled); });
        },
        Required<Boolean>{"enabled"}));
}

// The order of entries does not affect which command runs as long as the names differ; a second
// entry under a used name would never be reached. Each Command keeps only a view of its name, so
// names must outlive the table, as string literals do.
std::vector<Command> build_command_table() {
    std::vector<Command> table;
    // The return type is spelled out because the two returns have different types, std::unexpected
    // and JsonText, from which a lambda cannot deduce one.
    table.push_back(make_command("get_pairing_key", [](CommandContext& context) -> CommandAnswer {
        auto state = registered_bridge(context);
        if (!state) return std::unexpected(state.error());
        return core::JsonText(Json(bridge::get_pairing_key(**state)));
    }));
    table.push_back(
        make_command("chrome_pairing_verified", [](CommandContext& context) -> CommandAnswer {
            auto state = registered_bridge(context);
            if (!state) return std::unexpected(state.error());
            return core::JsonText(Json(bridge::chrome_pairing_verified(**state)));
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
    add_printing_commands(table);
    // Ignores the context, so it can answer even when no owner is registered.
    table.push_back(make_command("get_whatnot_connection_status",
                                 [](CommandContext&) { return read_connection_status(); }));
    add_whatnot_account_commands(table);
    return table;
}

}  // namespace

std::span<const Command> command_table() {
    // Built on the first call and kept until the process ends, so the returned span stays valid.
    // The language makes this initialisation happen once even if threads race to it.
    static const std::vector<Command> table = build_command_table();
    return table;
}

CommandAnswer dispatch_command(CommandContext& context, std::string_view name,
                               const Json& arguments) {
    for (const Command& command : command_table()) {
        if (command.name != name) continue;
        // read_argument treats whatever is not an object as if no arguments were given. Without
        // this check, an array sent to a command with only optional arguments, or none, would be
        // accepted silently. Null passes on purpose: required arguments then fail as missing, and
        // optional ones count as not given.
        if (!arguments.is_null() && !arguments.is_object()) {
            return std::unexpected("Command " + std::string(name) +
                                   " needs its arguments as a JSON object");
        }
        return command.run(context, arguments);
    }
    return std::unexpected(unknown_command_text(name));
}

}  // namespace parcelo::app
