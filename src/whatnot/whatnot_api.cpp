/*
 * Builds a client from the environment, sends authorised GET requests through perform_http and
 * uses one of them to check a token. from_environment settles the address and the extra
 * certificates once, and each later request reuses them. get passes every status on unjudged;
 * check_token sorts the outcome into a username or a text fit for the page.
 */
#include "whatnot/whatnot_api.h"

#include <cerrno>
#include <cstdlib>

#include "core/durable_file.h"
#include "core/strict_json.h"
#include "core/system_error.h"

namespace parcelo::whatnot {
namespace {

constexpr std::size_t kCertificateFileLimit = 1024 * 1024;

// The problem document's own words, when the server sent one.
std::string problem_detail(const std::string& body) {
    // Parsing without exceptions turns a body that is not JSON, such as an HTML error page, into a
    // value that is no object, so the result is simply empty. "detail" is tried before the more
    // general "title".
    const core::Json problem = core::Json::parse(body, nullptr, false);
    if (!problem.is_object()) return {};
    for (const char* member : {"detail", "title"}) {
        if (auto found = problem.find(member); found != problem.end() && found->is_string()) {
            return found->get<std::string>();
        }
    }
    return {};
}

}  // namespace

std::expected<WhatnotApi, std::string> WhatnotApi::from_environment() {
    WhatnotApi api;
    api.base_ = std::string(kDefaultApiBase);
    // An empty variable counts the same as an unset one and leaves the default address in place.
    if (const char* base = std::getenv("PARCELO_WHATNOT_API"); base != nullptr && *base != '\0') {
        const std::string_view text(base);
        // The token travels in a header of each request, so an address without encryption is
        // refused before any request can be made.
        if (!text.starts_with("https://")) {
            return std::unexpected(std::string("PARCELO_WHATNOT_API must be an https:// address"));
        }
        api.base_ = std::string(text);
        while (api.base_.ends_with('/')) api.base_.pop_back();
    }
    if (const char* ca = std::getenv("PARCELO_WHATNOT_API_CA"); ca != nullptr && *ca != '\0') {
        // Read here rather than per request, so an unreadable file is reported before any token is
        // sent. A later change to the file has no effect on this client.
        auto pem = core::read_whole_file(ca, kCertificateFileLimit);
        if (!pem) {
            return std::unexpected(std::string("Could not read PARCELO_WHATNOT_API_CA ") + ca +
                                   ": " + core::system_error_text(pem.error()));
        }
        api.extra_certificates_ = std::move(*pem);
    }
    return api;
}

std::expected<HttpAnswer, std::string> WhatnotApi::get(std::string_view path,
                                                       std::string_view token,
                                                       std::chrono::milliseconds time_limit) const {
    // The body stays unset, which is what makes perform_http send a GET.
    HttpRequest request;
    request.url = base_ + std::string(path);
    request.headers = {"Authorization: Bearer " + std::string(token), "Accept: application/json"};
    request.time_limit = time_limit;
    request.extra_certificates = extra_certificates_;
    return perform_http(request);
}

std::expected<std::string, std::string> check_token(const WhatnotApi& api, std::string_view token,
                                                    std::chrono::milliseconds time_limit) {
    auto answer = api.get("/users/me", token, time_limit);
    if (!answer) return std::unexpected(std::string(kNoAnswerPrefix) + answer.error() + ".");
    // Only 401 blames the token. Other statuses, such as 429 or 503, say nothing certain about it,
    // so their text asks the user to try again.
    if (answer->status == 401) return std::unexpected(std::string(kTokenRefusedText));
    if (answer->status != 200) {
        std::string text = "Whatnot answered " + std::to_string(answer->status) +
                           " to the token check; try again in a moment.";
        // A 503 whose problem document has the detail "Down for maintenance" ends in "Whatnot
        // said: Down for maintenance".
        if (auto detail = problem_detail(answer->body); !detail.empty()) {
            text += " Whatnot said: " + detail;
        }
        return std::unexpected(text);
    }
    // A status of 200 alone does not prove the token: the body must be an object with a text
    // username, otherwise the answer counts as unreadable.
    const core::Json me = core::Json::parse(answer->body, nullptr, false);
    if (me.is_object()) {
        if (auto username = me.find("username"); username != me.end() && username->is_string()) {
            return username->get<std::string>();
        }
    }
    return std::unexpected(std::string(
        "Whatnot's answer to the token check was not readable; try again in a moment."));
}

}  // namespace parcelo::whatnot
