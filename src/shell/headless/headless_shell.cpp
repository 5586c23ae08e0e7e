#include "shell/headless/headless_shell.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/console.h"
#include "core/strict_json.h"
#include "core/system_error.h"
#include "shell/command_worker.h"
#include "shell/embedded_assets.h"
#include "shell/headless/page_access.h"
#include "shell/headless/page_shim.h"
#include "shell/script_json.h"

namespace parcelo::shell {
namespace {

constexpr const char* kTokenHeader = "X-Parcelo-Token";
constexpr const char* kInvokePrefix = "/__parcelo/invoke/";
constexpr const char* kEventsPath = "/__parcelo/events";
// The largest command: a 10 MB PDF as a JSON array of byte values, up to four
// characters each.
constexpr std::size_t kMaxCommandBodyBytes = 48 * 1024 * 1024;
// Connections served at once (an open page holds one for its event stream
// and a few for its commands), and accepted ones that may wait for a turn.
// A connection beyond both is answered "busy" at once and closed.
constexpr std::size_t kServingConnections = 16;
constexpr std::size_t kWaitingConnections = 32;
constexpr time_t kIdleConnectionSeconds = 2;

// True on the accepting thread while it turns away a connection that found
// every place taken.
thread_local bool turning_away = false;

// The server's connections: a fixed set of workers and a bounded line of
// accepted connections waiting for one, so that connections that say
// nothing cannot pile up without end.
class BoundedConnectionQueue final : public httplib::TaskQueue {
  public:
    BoundedConnectionQueue() {
        // The connection threads: each serves one connection at a time (its
        // requests, an event stream, or a command, whose answer it waits for
        // from the command thread).
        for (std::size_t i = 0; i < kServingConnections; ++i)
            workers_.emplace_back([this] { work(); });
    }

    void enqueue(std::function<void()> serve) override {
        {
            std::lock_guard lock(mutex_);
            if (waiting_.size() < kWaitingConnections) {
                waiting_.push_back(std::move(serve));
                changed_.notify_one();
                return;
            }
        }
        // The library closes the connection once it has been served; here it
        // is served with a refusal before anything of it is read past the head.
        turning_away = true;
        serve();
        turning_away = false;
    }

    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            shut_down_ = true;
            changed_.notify_all();
        }
        for (auto& worker : workers_) worker.join();
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> serve;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return shut_down_ || !waiting_.empty(); });
                if (waiting_.empty()) return;
                serve = std::move(waiting_.front());
                waiting_.pop_front();
            }
            serve();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> waiting_;  // guarded by mutex_
    bool shut_down_ = false;                     // guarded by mutex_
    std::vector<std::thread> workers_;
};
// A comment line now and then keeps idle event streams from being closed by
// whatever sits between the page and us, and finds streams whose reader left.
constexpr auto kKeepAlive = std::chrono::seconds(15);
// Events that arrive while no page listens wait for the next one, up to this many.
constexpr std::size_t kMaxQueuedEvents = 64;

// The open event streams and the events waiting for a page to connect.
class EventHub {
  public:
    struct Stream {
        std::deque<std::string> messages;  // guarded by EventHub::mutex_
    };

    std::shared_ptr<Stream> open() {
        auto stream = std::make_shared<Stream>();
        std::lock_guard lock(mutex_);
        stream->messages.swap(waiting_);
        streams_.push_back(stream);
        return stream;
    }

    void close(const std::shared_ptr<Stream>& stream) {
        std::lock_guard lock(mutex_);
        std::erase(streams_, stream);
    }

    void publish(std::string message) {
        std::lock_guard lock(mutex_);
        if (streams_.empty()) {
            if (waiting_.size() == kMaxQueuedEvents) waiting_.pop_front();
            waiting_.push_back(std::move(message));
            return;
        }
        for (auto& stream : streams_) stream->messages.push_back(message);
        changed_.notify_all();
    }

    // The next message for `stream`; an empty text after the keep-alive
    // period; nothing once the hub is shutting down.
    std::optional<std::string> next(const std::shared_ptr<Stream>& stream) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kKeepAlive,
                          [&] { return shut_down_ || !stream->messages.empty(); });
        if (shut_down_) return std::nullopt;
        if (stream->messages.empty()) return std::string();
        std::string message = std::move(stream->messages.front());
        stream->messages.pop_front();
        return message;
    }

    void shut_down() {
        std::lock_guard lock(mutex_);
        shut_down_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Stream>> streams_;
    std::deque<std::string> waiting_;
    bool shut_down_ = false;
};

class HeadlessShell final : public WindowShell {
  public:
    HeadlessShell(CommandDispatcher dispatcher, std::string token)
        : token_(std::move(token)), worker_(std::move(dispatcher)) {}

    std::expected<void, std::string> bind(std::uint16_t port);
    int run(const std::function<void()>& launched) override;
    std::expected<void, std::string> emit(std::string_view event, const Json& payload) override;
    bool request_exit(int status) override;
    void present_main_window() override {}

  private:
    void install_routes();
    bool wait_until_set_up();
    void serve_invoke(const httplib::Request& request, httplib::Response& response);
    void serve_events(const httplib::Request& request, httplib::Response& response);
    void serve_asset(const httplib::Request& request, httplib::Response& response);

    const std::string token_;
    std::uint16_t port_ = 0;
    httplib::Server server_;
    EventHub events_;
    // Commands run one at a time, whichever connection they come from; the
    // connection's thread waits for the answer.
    CommandWorker worker_;

    // Guards the fields below.
    std::mutex state_mutex_;
    std::condition_variable state_changed_;
    bool set_up_ = false;  // setup has returned; requests may be answered
    bool exit_requested_ = false;
    bool loop_ended_ = false;
    int exit_status_ = 0;
};

void send_json(httplib::Response& response, int status, const std::string& json_text) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(json_text, "application/json; charset=utf-8");
}

void refuse(httplib::Response& response, int status, std::string_view text) {
    send_json(response, status, json_for_script(Json{{"error", text}}));
}

// A refusal given before the request's body was read: the connection ends
// with it, so that the unread body is never read at all (the library would
// otherwise go on with the body as its next request, and hold it whole while
// it looks for the end of a request line). The library keeps a connection
// open whatever the answer's own header says, but closes it once writing the
// answer fails: the body goes out through a provider that, once it has
// written it, says the writing failed.
httplib::Server::HandlerResponse refuse_and_close(httplib::Response& response, int status,
                                                  std::string_view text) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_header("Connection", "close");
    auto body = std::make_shared<const std::string>(json_for_script(Json{{"error", text}}));
    response.set_content_provider(
        body->size(), "application/json; charset=utf-8",
        [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            sink.write(body->data() + offset, length);
            return false;
        });
    return httplib::Server::HandlerResponse::Handled;
}

// The body a request announces, when the server may read it: at most the
// largest command, with its length given up front.
std::optional<std::string> body_refusal(const httplib::Request& request, int& status) {
    if (request.has_header("Transfer-Encoding")) {
        status = 411;
        return "Send the arguments with a Content-Length";
    }
    if (request.method != "POST") {
        // The library would leave such a body unread, to be taken for the
        // next request on the connection.
        const std::string length = request.get_header_value("Content-Length");
        if (length.empty() || length == "0") return std::nullopt;
        status = 400;
        return "Only commands take a body";
    }
    if (!request.has_header("Content-Length")) {
        status = 411;
        return "Send the arguments with a Content-Length";
    }
    const std::string length = request.get_header_value("Content-Length");
    std::size_t bytes = 0;
    const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bytes);
    if (error != std::errc() || end != length.data() + length.size() || length.empty()) {
        status = 400;
        return "Invalid Content-Length";
    }
    if (bytes > kMaxCommandBodyBytes) {
        status = 413;
        return "Command arguments larger than " + std::to_string(kMaxCommandBodyBytes) + " bytes";
    }
    return std::nullopt;
}

std::expected<void, std::string> HeadlessShell::bind(std::uint16_t port) {
    // An answer goes out as a head and a body; with Nagle's algorithm the body
    // waits for the peer's delayed acknowledgement of the head, about 40 ms on
    // every other command. Set before binding: accepted sockets take it from
    // the listening one.
    server_.set_tcp_nodelay(true);
    server_.set_payload_max_length(kMaxCommandBodyBytes);
    server_.set_keep_alive_timeout(kIdleConnectionSeconds);
    server_.new_task_queue = [] { return new BoundedConnectionQueue(); };
    // Address reuse only: the library's default also shares the port with
    // any later program of this user that asks, which would split the page's
    // requests between two servers.
    server_.set_socket_options([](socket_t sock) {
        const int on = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    errno = 0;
    if (port != 0) {
        if (!server_.bind_to_port("127.0.0.1", port)) {
            // Another port would be another origin to the browser, without
            // the settings the page saved: say so rather than move.
            return std::unexpected(
                "Parcelo page server could not start on 127.0.0.1:" + std::to_string(port) + ": " +
                core::last_system_error_text() +
                ". The page's settings are kept for this address; stop the program that holds "
                "the port, or choose another with --page-port (the page there starts with "
                "default settings).");
        }
        port_ = port;
    } else {
        const int bound = server_.bind_to_any_port("127.0.0.1");
        if (bound <= 0) {
            return std::unexpected("Parcelo page server could not start on 127.0.0.1: " +
                                   core::last_system_error_text());
        }
        port_ = static_cast<std::uint16_t>(bound);
    }
    install_routes();
    return {};
}

bool HeadlessShell::wait_until_set_up() {
    std::unique_lock lock(state_mutex_);
    state_changed_.wait(lock, [&] { return set_up_ || exit_requested_; });
    return set_up_ && !exit_requested_;
}

void HeadlessShell::install_routes() {
    // Runs once the head is read and before any of the body is: everything
    // that can refuse a request does so here, cheapest first.
    server_.set_pre_routing_handler([this](const httplib::Request& request,
                                           httplib::Response& response) {
        if (turning_away) {
            return refuse_and_close(response, 503, "Parcelo page server is busy; try again");
        }
        if (!is_loopback_host(request.get_header_value("Host"), port_)) {
            return refuse_and_close(
                response, 403, "Requests must be addressed to 127.0.0.1:" + std::to_string(port_));
        }
        const bool command = request.path.starts_with(kInvokePrefix);
        if (command || request.path == kEventsPath) {
            std::string presented = request.get_header_value(kTokenHeader);
            if (presented.empty() && !command) presented = request.get_param_value("token");
            if (!token_matches(presented, token_)) {
                return refuse_and_close(response, 403, "Missing or wrong page token");
            }
        }
        if (request.method != "GET" && request.method != "HEAD" &&
            !(command && request.method == "POST")) {
            return refuse_and_close(response, 405, "Method not allowed");
        }
        int status = 0;
        if (auto refusal = body_refusal(request, status)) {
            return refuse_and_close(response, status, *refusal);
        }
        // Nothing of the page is answered before setup has returned.
        if (!wait_until_set_up()) {
            refuse(response, 503, "Parcelo is shutting down");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.Post(R"(/__parcelo/invoke/([^/]+))",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     serve_invoke(request, response);
                 });
    server_.Get(kEventsPath, [this](const httplib::Request& request, httplib::Response& response) {
        serve_events(request, response);
    });
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        serve_asset(request, response);
    });
}

void HeadlessShell::serve_invoke(const httplib::Request& request, httplib::Response& response) {
    const std::string name = request.matches[1];
    Json arguments;
    if (!request.body.empty()) {
        auto parsed = core::parse_strict_json(request.body);
        if (!parsed) {
            refuse(response, 400, "Command " + name + " arguments are not JSON: " + parsed.error());
            return;
        }
        arguments = std::move(*parsed);
    }
    CommandAnswer answer = worker_.run(name, std::move(arguments));
    if (answer) {
        send_json(response, 200, answer->text());
    } else {
        refuse(response, 400, answer.error());
    }
}

void HeadlessShell::serve_events(const httplib::Request&, httplib::Response& response) {
    auto stream = events_.open();
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, stream, greeted = false](std::size_t, httplib::DataSink& sink) mutable {
            if (!greeted) {
                greeted = true;
                static constexpr std::string_view kHello = ": connected\n\n";
                return sink.write(kHello.data(), kHello.size());
            }
            std::optional<std::string> message = events_.next(stream);
            if (!message) {
                sink.done();
                return true;
            }
            if (message->empty()) *message = ": keep-alive\n\n";
            return sink.write(message->data(), message->size());
        },
        [this, stream](bool) { events_.close(stream); });
}

void HeadlessShell::serve_asset(const httplib::Request& request, httplib::Response& response) {
    std::optional<EmbeddedAsset> asset = find_asset(request.path);
    if (!asset) {
        response.status = 404;
        response.set_content("Not found", "text/plain; charset=utf-8");
        return;
    }
    auto body = decompress_asset(*asset);
    if (!body) {
        response.status = 500;
        response.set_content(body.error(), "text/plain; charset=utf-8");
        return;
    }
    const std::string_view content_type = content_type_for(asset->key);
    if (content_type.starts_with("text/html")) *body = inject_page_shim(*body);
    response.set_header("Cache-Control", "no-store");
    response.set_content(std::move(*body), std::string(content_type));
}

int HeadlessShell::run(const std::function<void()>& launched) {
    std::atomic<bool> server_ended{false};
    // The server thread accepts connections and hands them to the connection
    // threads; the main thread runs setup and then waits for the exit.
    std::thread server_thread([this, &server_ended] {
        server_.listen_after_bind();
        server_ended.store(true);
    });
    launched();
    {
        std::unique_lock lock(state_mutex_);
        if (!exit_requested_) {
            core::print_notice("Parcelo page: http://127.0.0.1:" + std::to_string(port_) +
                               "/?token=" + token_);
            set_up_ = true;
            state_changed_.notify_all();
        }
        state_changed_.wait(lock, [&] { return exit_requested_; });
        loop_ended_ = true;
    }
    events_.shut_down();
    // The server's stop() does nothing until it runs, and a start-up failure
    // can ask for the exit before the thread has got that far: a stop then
    // would be lost and the join would wait for ever.
    while (!server_.is_running() && !server_ended.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server_.stop();
    server_thread.join();
    std::lock_guard lock(state_mutex_);
    return exit_status_;
}

std::expected<void, std::string> HeadlessShell::emit(std::string_view event, const Json& payload) {
    events_.publish("event: " + std::string(event) + "\ndata: " + json_for_script(payload) +
                    "\n\n");
    return {};
}

bool HeadlessShell::request_exit(int status) {
    std::lock_guard lock(state_mutex_);
    if (loop_ended_) return false;
    if (!exit_requested_) {
        exit_requested_ = true;
        exit_status_ = status;
    }
    state_changed_.notify_all();
    return true;
}

}  // namespace

std::expected<std::unique_ptr<WindowShell>, std::string> make_headless_shell(
    CommandDispatcher dispatcher, std::uint16_t port) {
    auto token = make_page_token();
    if (!token) return std::unexpected("Could not make the page token: " + token.error());
    auto shell = std::make_unique<HeadlessShell>(std::move(dispatcher), std::move(*token));
    if (auto bound = shell->bind(port); !bound) return std::unexpected(bound.error());
    return shell;
}

}  // namespace parcelo::shell
