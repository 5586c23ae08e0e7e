/*
 * Runs one blocking HTTP request on a fresh libcurl handle and turns the outcome into an answer or
 * a readable failure text. The two collecting callbacks run inside curl_easy_perform and fill a
 * single Collected on perform_http's stack, which is read once the transfer has ended. A request
 * with a body becomes a POST, one without stays a GET. An answer of any HTTP status counts as
 * success here, so callers must look at the status themselves.
 */
#include "whatnot/http_exchange.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/durable_file.h"
#include "core/unicode_text.h"

namespace parcelo::whatnot {
namespace {

// No answer we read is anywhere near this; a longer one is a fault.
constexpr std::size_t kAnswerLimit = 8 * 1024 * 1024;
constexpr std::size_t kSystemBundleLimit = 16 * 1024 * 1024;

void initialise_curl_once() {
    // Threads that arrive during the first call wait until it has finished, so no handle is
    // created while the global setup is still running.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Collected {
    std::string body;
    std::optional<long> retry_after;
    // Marks a stop made by collect_body, which libcurl itself would report only as a general write
    // error.
    bool too_long = false;
};

// libcurl may deliver a body in many pieces. The size is tested before appending, so the body
// never grows past the limit: 8388608 bytes in total are accepted, one more is not. Returning
// fewer bytes than were offered makes libcurl end the transfer.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* target) {
    auto* collected = static_cast<Collected*>(target);
    const std::size_t bytes = size * count;
    if (collected->body.size() + bytes > kAnswerLimit) {
        collected->too_long = true;
        return 0;
    }
    collected->body.append(data, bytes);
    return bytes;
}

// Receives one header line per call, the status line and the closing blank line included. From
// "Retry-After: 30\r\n" the value is " 30\r\n"; strtol skips the space, stops at the line end and
// gives 30. The date form of the header starts with no number, so it leaves retry_after empty, as
// a negative number does.
std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* target) {
    auto* collected = static_cast<Collected*>(target);
    const std::string_view line(data, size * count);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos &&
        core::equals_ascii_lowercase(line.substr(0, colon), "retry-after")) {
        // The data from libcurl has no terminating zero, which strtol needs, hence the copy.
        const std::string value(line.substr(colon + 1));
        char* end = nullptr;
        const long seconds = std::strtol(value.c_str(), &end, 10);
        if (end != value.c_str() && seconds >= 0) collected->retry_after = seconds;
    }
    // The whole size is reported even for a header that was not understood, since a smaller number
    // would abort the transfer.
    return size * count;
}

// The system's certificates followed by the extra ones, for a handle that
// must trust both: libcurl's CA blob replaces its CA file rather than adding
// to it.
std::string trusted_certificates(CURL* handle, const std::string& extra) {
    std::string bundle;
    char* system_file = nullptr;
    // Asks this handle for the CA file libcurl uses by default. Without such a path, or when the
    // file cannot be read, the result holds the extra certificates alone.
    if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &system_file) == CURLE_OK &&
        system_file != nullptr) {
        if (auto text = core::read_whole_file(system_file, kSystemBundleLimit)) bundle = *text;
    }
    // Keeps the last END line of the system's bundle and the first BEGIN line of the extra one
    // from running together, which would spoil both PEM blocks.
    if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
    return bundle + extra;
}

std::string failure_text(CURLcode code, const char* detail) {
    std::string text;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            text = "no answer in time";
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            text = "the server's certificate could not be verified";
            break;
        default:
            text = curl_easy_strerror(code);
    }
    // libcurl fills the error buffer only when it has more to say; an empty one adds no brackets.
    if (detail != nullptr && *detail != '\0') text += std::string(" (") + detail + ")";
    return text;
}

}  // namespace

std::expected<HttpAnswer, std::string> perform_http(const HttpRequest& request) {
    initialise_curl_once();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) return std::unexpected(std::string("could not start a request"));
    CURL* curl = handle.get();
    char detail[CURL_ERROR_SIZE] = {};
    Collected collected;
    curl_slist* headers = nullptr;
    for (const std::string& header : request.headers) {
        headers = curl_slist_append(headers, header.c_str());
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers,
                                                                            curl_slist_free_all);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect comes back as an ordinary 3xx answer, so the request's headers, which may carry a
    // token, go to no other address.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which does not suit a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Covers the whole exchange, connecting included. libcurl reads zero as no limit, so callers
    // must give a positive time. Connecting gets at most 5000 ms of it: a limit of 10000 leaves
    // 5000 for connecting, a limit of 2000 leaves 2000.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min<long long>(request.time_limit.count(), 5000)));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collected);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &collected);
    // The loopback bridge must be reached directly, whatever proxy is set.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost");
    // Declared outside the block because the blob below is not copied: libcurl reads these bytes
    // during the transfer, so they must outlive curl_easy_perform.
    std::string certificates;
    if (!request.extra_certificates.empty()) {
        certificates = trusted_certificates(curl, request.extra_certificates);
        curl_blob blob{certificates.data(), certificates.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (request.body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl keeps only this pointer, so the request's body must stay unchanged until the
        // transfer ends. The explicit size lets the body hold zero bytes or be empty.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size()));
    }
    const CURLcode code = curl_easy_perform(curl);
    // Tested before the code, because the stop made by collect_body also sets an error code and
    // its general text would hide the real reason.
    if (collected.too_long) return std::unexpected(std::string("the answer was too long"));
    if (code != CURLE_OK) return std::unexpected(failure_text(code, detail));
    HttpAnswer answer;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.body = std::move(collected.body);
    answer.retry_after_seconds = collected.retry_after;
    return answer;
}

}  // namespace parcelo::whatnot
