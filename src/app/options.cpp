/*
 * Turns the command line into an Options value in one left-to-right pass that ends at the first
 * argument it cannot accept. The rule that ties two options together is checked after the loop, so
 * their order does not matter.
 */
#include "app/options.h"

#include <charconv>
#include <string_view>

namespace parcelo::app {

std::expected<Options, std::string> parse_options(std::span<const char* const> arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--version") {
            options.show_version = true;
        } else if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--page-port") {
            if (i + 1 == arguments.size())
                return std::unexpected(std::string("--page-port needs a port number"));
            const std::string_view text = arguments[++i];
            unsigned port = 0;
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
            // The whole text must be a number: "80x" stops before the end, an empty or negative
            // text is a parse error, and 70000 fits an unsigned but exceeds 65535.
            if (error != std::errc{} || end != text.data() + text.size() || port > 65535) {
                return std::unexpected("Invalid page port: " + std::string(text));
            }
            options.page_port = static_cast<std::uint16_t>(port);
        } else {
            return std::unexpected("Unknown argument: " + std::string(argument));
        }
    }
    if (options.page_port && !options.headless) {
        return std::unexpected(std::string("--page-port is for --headless only"));
    }
    return options;
}

}  // namespace parcelo::app
