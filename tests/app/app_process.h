#pragma once

// Runs a real executable for a test: its own environment, both output
// streams collected as they come, signals, and a bounded wait for its end.
// The waits only bound how long a test may hang; they assert no speed.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace parcelo::test_support {

using namespace std::chrono_literals;

class AppProcess {
  public:
    enum class Stream { Out, Err };

    // `environment` entries replace or add to this process's environment; an
    // empty value removes the variable.
    AppProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment) {
        platform::SpawnOptions options;
        options.empty_standard_input = true;
        for (const auto& [name, value] : environment) {
            if (value.empty()) {
                options.environment_removals.push_back(name);
            } else {
                options.environment_overrides.push_back(name + "=" + value);
            }
        }
        auto out = platform::open_pipe();
        auto err = platform::open_pipe();
        if (!out || !err) std::abort();
        options.standard_output = out->write_end.get();
        options.standard_error = err->write_end.get();
        auto started = platform::spawn_process(program, arguments, options);
        if (!started) std::abort();
        pid_ = *started;
        readers_.emplace_back([this, fd = std::move(out->read_end)] { collect(fd.get(), out_); });
        readers_.emplace_back([this, fd = std::move(err->read_end)] { collect(fd.get(), err_); });
    }

    ~AppProcess() {
        if (!status_) {
            ::kill(pid_, SIGTERM);
            if (!wait_exit(15s)) {
                ::kill(pid_, SIGKILL);
                wait_exit(15s);
            }
        }
        // A monitor left running would keep the pipes open; stop reading.
        stop_reading_ = true;
        for (auto& reader : readers_) reader.join();
    }

    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) { ::kill(pid_, number); }

    // Waits until `needle` has appeared on the stream; false when it has not
    // within `limit` or the stream has ended without it.
    bool wait_for(Stream stream, const std::string& needle,
                  std::chrono::steady_clock::duration limit = 20s) {
        std::unique_lock lock(mutex_);
        const std::string& text = stream == Stream::Out ? out_ : err_;
        const bool& closed = stream == Stream::Out ? out_closed_ : err_closed_;
        return changed_.wait_for(lock, limit, [&] {
            return text.find(needle) != std::string::npos || closed;
        }) && text.find(needle) != std::string::npos;
    }

    // How often `needle` has appeared on the stream so far.
    std::size_t count(Stream stream, const std::string& needle) {
        std::lock_guard lock(mutex_);
        return occurrences(stream == Stream::Out ? out_ : err_, needle);
    }

    // Waits until `needle` has appeared `times` times.
    bool wait_for_count(Stream stream, const std::string& needle, std::size_t times,
                        std::chrono::steady_clock::duration limit = 20s) {
        std::unique_lock lock(mutex_);
        const std::string& text = stream == Stream::Out ? out_ : err_;
        return changed_.wait_for(lock, limit, [&] { return occurrences(text, needle) >= times; });
    }

    std::string out() {
        std::lock_guard lock(mutex_);
        return out_;
    }
    std::string err() {
        std::lock_guard lock(mutex_);
        return err_;
    }

    // The exit status, or nothing if it has not ended within `limit`. A
    // process ended by a signal reports 128 + the signal's number.
    std::optional<int> wait_exit(std::chrono::steady_clock::duration limit = 20s) {
        if (status_) return status_;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
            if (reaped == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return status_;
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
    }

    // The first line on standard output that starts with `prefix`, without
    // its line end, once it has appeared.
    std::optional<std::string> line_starting(const std::string& prefix,
                                             std::chrono::steady_clock::duration limit = 20s) {
        if (!wait_for(Stream::Out, prefix, limit)) return std::nullopt;
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] {
            const auto at = out_.find(prefix);
            return out_.find('\n', at) != std::string::npos || out_closed_;
        });
        const auto at = out_.find(prefix);
        const auto end = out_.find('\n', at);
        return out_.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }

  private:
    void collect(int fd, std::string& into) {
        char buffer[4096];
        for (;;) {
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 100) == 0) {
                if (stop_reading_) got_nothing_more(into);
                if (stop_reading_) break;
                continue;
            }
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            std::lock_guard lock(mutex_);
            if (got <= 0) {
                (&into == &out_ ? out_closed_ : err_closed_) = true;
                changed_.notify_all();
                break;
            }
            into.append(buffer, static_cast<std::size_t>(got));
            changed_.notify_all();
        }
    }

    static std::size_t occurrences(const std::string& text, const std::string& needle) {
        std::size_t found = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            ++found;
        }
        return found;
    }

    void got_nothing_more(std::string& into) {
        std::lock_guard lock(mutex_);
        (&into == &out_ ? out_closed_ : err_closed_) = true;
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    std::atomic<bool> stop_reading_{false};
    std::optional<int> status_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_, err_;
    bool out_closed_ = false, err_closed_ = false;
    std::vector<std::thread> readers_;
};

}  // namespace parcelo::test_support
