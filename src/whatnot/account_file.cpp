/*
 * Keeps one account record as a small JSON file in the application's directory. Saving reports
 * what failed as text, while loading gives no record when the directory, the file or a JSON object
 * is not to be had. Each call works out the path afresh and nothing is cached, so a load reads
 * whatever the file holds at that moment.
 */
#include "whatnot/account_file.h"

#include <unistd.h>

#include "core/durable_file.h"
#include "core/order_feed_contract.h"
#include "core/paths.h"
#include "core/private_files.h"
#include "core/strict_json.h"
#include "core/system_error.h"

namespace parcelo::whatnot {
namespace {

constexpr std::size_t kAccountFileLimit = 64 * 1024;

std::optional<std::filesystem::path> account_path() {
    auto directory = core::tolvane_directory();
    if (!directory) return std::nullopt;
    return *directory / orders::kAccountFileName;
}

}  // namespace

std::expected<void, std::string> save_account(const AccountRecord& account) {
    auto path = account_path();
    if (!path) return std::unexpected(std::string("HOME directory unavailable"));
    // A nonzero result is a system error number, turned into text for the message. The directory
    // has to exist before the temporary file can be written into it.
    if (int failed = core::create_private_directories(path->parent_path())) {
        return std::unexpected("Could not create " + path->parent_path().string() + ": " +
                               core::system_error_text(failed));
    }
    const core::Json document{{"username", account.username},
                              {"tokenStore", account.token_place},
                              {"shopOrders", account.shop_orders}};
    // The temporary name is the full file name plus ".tmp", in the same directory. One left there
    // by an earlier save is removed before the exclusive write; that there is usually none is why
    // the unlink result is ignored.
    std::filesystem::path temporary = *path;
    temporary += ".tmp";
    ::unlink(temporary.c_str());
    core::DurableWriteOptions options;
    options.exclusive = true;
    auto written = core::write_file_durably(*path, temporary, document.dump(), options);
    if (!written) {
        return std::unexpected("Could not save the Whatnot account: " + written.error().text());
    }
    return {};
}

std::optional<AccountRecord> load_account() {
    auto path = account_path();
    if (!path) return std::nullopt;
    auto text = core::read_whole_file(*path, kAccountFileLimit);
    if (!text) return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value, which is not an object,
    // so the check below covers both broken JSON and valid JSON such as an array.
    const core::Json document = core::Json::parse(*text, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    AccountRecord account;
    // A field that is absent or of another type keeps the record's default and does not fail the
    // load: {"username": 5} still returns a record.
    if (auto username = document.find("username");
        username != document.end() && username->is_string()) {
        account.username = username->get<std::string>();
    }
    if (auto place = document.find("tokenStore"); place != document.end() && place->is_string()) {
        account.token_place = place->get<std::string>();
    }
    if (auto shop = document.find("shopOrders"); shop != document.end() && shop->is_boolean()) {
        account.shop_orders = shop->get<bool>();
    }
    return account;
}

void forget_account() {
    // The result is ignored, so forgetting an account that was never saved does nothing.
    if (auto path = account_path()) ::unlink(path->c_str());
}

}  // namespace parcelo::whatnot
