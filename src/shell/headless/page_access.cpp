/*
 * Makes the page token and checks requests against it and the port; no function here keeps state
 * between calls.
 */
#include "shell/headless/page_access.h"

#include "core/system_error.h"
#include "platform/platform.h"

namespace parcelo::shell {

std::expected<std::string, std::string> make_page_token() {
    unsigned char bytes[32];
    if (int error = platform::fill_random_bytes(bytes); error != 0) {
        return std::unexpected(core::system_error_text(error));
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        // High half first, so byte 0x3A becomes "3a" and leading zeros are kept.
        token.push_back(kDigits[byte >> 4]);
        token.push_back(kDigits[byte & 0x0F]);
    }
    return token;
}

bool is_loopback_host(std::string_view host_header, std::uint16_t port) {
    return host_header == "127.0.0.1:" + std::to_string(port);
}

bool token_matches(std::string_view presented, std::string_view expected) {
    // An empty expected token matches nothing, not even an empty presented one. Equal lengths also
    // keep the loop's indexing in range.
    if (presented.size() != expected.size() || expected.empty()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference |= static_cast<unsigned char>(presented[i] ^ expected[i]);
    }
    return difference == 0;
}

}  // namespace parcelo::shell
