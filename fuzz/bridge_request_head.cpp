// Request heads as the bridge reads them: finding the end of the head as the
// bytes arrive in pieces, every decision taken on the head alone, and the
// reader of a whole request fed the same bytes in receives of any size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/bridge_response.h"
#include "bridge/request_head.h"
#include "bridge/request_reader.h"
#include "core/unicode_text.h"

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

    // The reader, fed in pieces no larger than one receive, stays within its
    // memory bound, delivers only bodies of the announced length, and on a
    // complete head decides as decide_on_head() does.
    constexpr std::string_view kKey =
        "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    RequestReader reader{std::string(kKey)};
    ReadOutcome outcome;
    const std::size_t piece = size > 1 ? 1 + (data[1] * 97u) % kReceiveChunkBytes : 1;
    for (std::size_t at = 0; at < size && outcome.action == ReadOutcome::Action::NeedMore;
         at += piece) {
        outcome = reader.received(input.substr(at, piece));
        if (reader.buffered() > kMaxRequestBytes + kReceiveChunkBytes) std::abort();
    }
    if (outcome.action == ReadOutcome::Action::NeedMore) outcome = reader.ended();
    if (outcome.action == ReadOutcome::Action::Answer &&
        !parcelo::core::is_valid_utf8(format_response(outcome.response)))
        std::abort();
    if (outcome.action == ReadOutcome::Action::Deliver) {
        if (decision.action != HeadDecision::Action::ReadBody) std::abort();
        if (reader.body().size() != decision.body_length || reader.kind() != decision.kind)
            std::abort();
    }
    if (outcome.action == ReadOutcome::Action::Pair &&
        decision.action != HeadDecision::Action::Pair)
        std::abort();
    return 0;
}
