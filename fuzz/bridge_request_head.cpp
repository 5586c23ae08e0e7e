// Request heads as the bridge reads them: finding the end of the head as the
// bytes arrive in pieces, then every decision taken on the head alone.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/unicode_text.h"
#include "bridge/bridge_response.h"
#include "bridge/request_head.h"

using namespace parcelo::bridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // Arriving in pieces must find the same end as arriving whole.
    const auto whole = find_head_end(input);
    std::optional<std::size_t> pieced;
    const std::size_t step = size > 0 ? 1 + data[0] % 7 : 1;
    for (std::size_t have = 0; have < size && !pieced;) {
        const std::size_t searched = have;
        have = std::min(size, have + step);
        pieced = find_head_end(input.substr(0, have), searched);
    }
    if (whole != pieced) std::abort();

    const std::string_view head = whole ? input.substr(0, *whole) : input;
    const HeadDecision decision =
        decide_on_head(head, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    if (decision.action == HeadDecision::Action::ReadBody && decision.body_length > kMaxBodyBytes)
        std::abort();
    if (decision.action == HeadDecision::Action::Answer) {
        const std::string response = format_response(decision.response);
        if (!parcelo::core::is_valid_utf8(response)) std::abort();
    }
    return 0;
}
