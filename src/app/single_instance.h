#pragma once

// Keeps Parcelo to one running copy per machine user. The first copy listens
// on a Unix-domain socket in a folder of the user's own that nobody else may
// use; a copy started while it runs hands over its working directory and
// arguments there and ends. Each start checks for and claims the socket under
// an flock on a lock file beside it, and hands over only to a copy run by the
// same user.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parcelo::app {

// `folder` + the bundle identifier with "." and "-" turned into "_" + "_si.sock".
std::filesystem::path single_instance_socket_path(const std::filesystem::path& folder,
                                                  std::string_view bundle_identifier);

// The folder of the socket: the bundle identifier's folder in the user's
// runtime folder (or cache), created 0700 when missing. The error says why
// there is none: the guard then cannot be had.
std::expected<std::filesystem::path, std::string> single_instance_folder(
    std::string_view bundle_identifier);

// The lock file beside the socket: its path + ".lock".
std::filesystem::path single_instance_lock_path(const std::filesystem::path& socket_path);

struct SecondCopy {
    std::string working_directory;
    std::vector<std::string> arguments;
};

// The bytes a second copy sends: its directory, two zero bytes, then the
// arguments joined with single zero bytes.
std::string encode_second_copy(const SecondCopy& copy);
SecondCopy decode_second_copy(std::string_view message);

class SingleInstanceGuard {
  public:
    enum class Outcome {
        // This is the first copy and listens for later ones.
        Primary,
        // Another copy runs and has been told about this one: end with status 0.
        HandedOver,
        // The socket could be neither reached nor taken over, or another
        // user's program listens on it: run unguarded.
        Unguarded,
    };

    // Connects to the socket at `path`; hands `self` over when another copy
    // of this user answers, otherwise takes the path over (removing a stale
    // socket file).
    static SingleInstanceGuard claim(const std::filesystem::path& path, const SecondCopy& self);
    // A guard that guards nothing, for when there is no place for the socket.
    static SingleInstanceGuard unguarded(std::string reason);

    SingleInstanceGuard(SingleInstanceGuard&& other) noexcept;
    SingleInstanceGuard& operator=(SingleInstanceGuard&&) = delete;
    ~SingleInstanceGuard();

    Outcome outcome() const { return outcome_; }
    // Why an Unguarded guard is not guarding, for the log.
    const std::string& unguarded_reason() const { return unguarded_reason_; }

    // Reads each later copy's message on a detached thread of its own and
    // hands it to `on_second_copy` there. Only for a Primary guard.
    void serve(std::function<void(SecondCopy)> on_second_copy);

  private:
    SingleInstanceGuard(Outcome outcome, int listener, std::string unguarded_reason)
        : outcome_(outcome), listener_(listener), unguarded_reason_(std::move(unguarded_reason)) {}
    Outcome outcome_;
    int listener_;
    std::string unguarded_reason_;
};

}  // namespace parcelo::app
