/*
 * Stores, finds and clears one secret through libsecret's blocking calls. All three use the same
 * schema and the same fixed account value, so a new token replaces the old one and a lookup finds
 * what was stored. Each call runs inside with_time_limit, where a watcher thread cancels it if it
 * takes too long. Callers are expected to ask session_has_keyring first, as these functions do not
 * check it.
 */
#include "whatnot/secret_keyring.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace parcelo::whatnot {
namespace {

constexpr auto kKeyringTimeLimit = std::chrono::seconds(5);

// The schema's name and its attribute are part of how a stored token is matched, so changing
// either would leave tokens that are already stored unfound. The null entry ends the attribute
// list.
const SecretSchema* token_schema() {
    static const SecretSchema schema = {
        "com.tolvane.desktop.WhatnotToken",
        SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

constexpr const char* kAccountAttribute = "whatnot-seller";

// Cancels `cancellable` unless the call it guards returns within the limit.
class TimeLimit {
  public:
    explicit TimeLimit(GCancellable* cancellable)
        : watcher_([this, cancellable] {
              std::unique_lock lock(mutex_);
              // Waiting with a predicate copes with false wake-ups and with a call that finished
              // before the watcher began to wait. It gives false only when the time ran out with
              // done_ still unset.
              if (!done_changed_.wait_for(lock, kKeyringTimeLimit, [this] { return done_; })) {
                  g_cancellable_cancel(cancellable);
              }
          }) {}
    // Setting done_ under the mutex means the watcher cannot miss the change between its test and
    // its wait. After the join it no longer touches the members or the cancellable.
    ~TimeLimit() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_one();
        watcher_.join();
    }
    TimeLimit(const TimeLimit&) = delete;
    TimeLimit& operator=(const TimeLimit&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;  // guarded by mutex_
    // Must stay the last member: members are initialised in order of declaration, and the thread
    // uses the others as soon as it starts.
    std::thread watcher_;
};

// Takes over `error` and frees it, so the caller must not use it afterwards.
std::string keyring_error_text(GError* error) {
    std::string text = "The desktop keyring did not answer";
    if (error != nullptr) {
        text = std::string("The desktop keyring failed: ") + error->message;
        g_error_free(error);
    }
    return text;
}

// Runs one libsecret call under the time limit.
template <typename Call>
auto with_time_limit(Call call) {
    GCancellable* cancellable = g_cancellable_new();
    // The inner scope ends the TimeLimit, and with it the watcher, before the cancellable is
    // released below; otherwise a late cancel could reach a freed object.
    auto outcome = [&] {
        TimeLimit limit(cancellable);
        return call(cancellable);
    }();
    g_object_unref(cancellable);
    return outcome;
}

}  // namespace

bool session_has_keyring() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    // With no address in the environment, the bus may still be at its usual socket, such as
    // /run/user/1000/bus. Only a socket counts, not a plain file of that name.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    struct stat status {};
    const std::string bus = std::string(runtime) + "/bus";
    return ::stat(bus.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

std::expected<void, std::string> keyring_store(std::string_view token) {
    // The C call needs a terminating zero, which a string_view does not promise.
    const std::string secret(token);
    GError* error = nullptr;
    const gboolean stored = with_time_limit([&](GCancellable* cancellable) {
        return secret_password_store_sync(
            token_schema(), SECRET_COLLECTION_DEFAULT, "Parcelo: Whatnot personal access token",
            secret.c_str(), cancellable, &error, "account", kAccountAttribute, nullptr);
    });
    if (!stored) return std::unexpected(keyring_error_text(error));
    return {};
}

std::expected<std::optional<std::string>, std::string> keyring_lookup() {
    GError* error = nullptr;
    gchar* found = with_time_limit([&](GCancellable* cancellable) {
        return secret_password_lookup_sync(token_schema(), cancellable, &error, "account",
                                           kAccountAttribute, nullptr);
    });
    // libsecret returns null both for a failure and for a missing secret; only the error tells
    // them apart, so it is tested first.
    if (error != nullptr) return std::unexpected(keyring_error_text(error));
    if (found == nullptr) return std::optional<std::string>{};
    std::string token(found);
    secret_password_free(found);
    return std::optional<std::string>(std::move(token));
}

std::expected<void, std::string> keyring_clear() {
    GError* error = nullptr;
    // The returned flag is not used: it is also false when there was nothing to clear, which
    // counts as success here.
    with_time_limit([&](GCancellable* cancellable) {
        return secret_password_clear_sync(token_schema(), cancellable, &error, "account",
                                          kAccountAttribute, nullptr);
    });
    if (error != nullptr) return std::unexpected(keyring_error_text(error));
    return {};
}

}  // namespace parcelo::whatnot
