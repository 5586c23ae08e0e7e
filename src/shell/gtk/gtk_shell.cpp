#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>

#include "core/bundle_identifier.h"
#include "core/console.h"
#include "core/paths.h"
#include "core/private_files.h"
#include "core/strict_json.h"
#include "core/system_error.h"
#include "shell/command_worker.h"
#include "shell/embedded_assets.h"
#include "shell/gtk/link_policy.h"
#include "shell/gtk/page_bridge_script.h"
#include "shell/headless/page_access.h"
#include "shell/main_window.h"
#include "shell/script_json.h"

namespace parcelo::shell {
namespace {

constexpr const char* kScheme = "parcelo";
constexpr const char* kPageOrigin = "parcelo://localhost/";
constexpr const char* kStartUri = "parcelo://localhost/index.html";
constexpr const char* kWindowLabel = "main";
constexpr const char* kWindowTitle = "Parcelo";
constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;
// Where WebKit keeps local storage and its other site data, below the
// application data directory.
constexpr const char* kWebDataFolder = "webview";
constexpr std::size_t kMaxQueuedEvents = 64;

// The id of a call whose message as a whole cannot be read: the bridge
// script writes it first, as {"id":N,...}.
std::optional<std::int64_t> leading_call_id(std::string_view text) {
    constexpr std::string_view kPrefix = R"({"id":)";
    if (!text.starts_with(kPrefix)) return std::nullopt;
    text.remove_prefix(kPrefix.size());
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end == text.data() || end == text.data() + text.size() ||
        *end != ',') {
        return std::nullopt;
    }
    return id;
}

// The script that settles the page's call `id` with `answer`.
std::string settle_script(std::int64_t id, const CommandAnswer& answer) {
    const std::string settled = answer ? json_for_script(*answer) : json_for_script(answer.error());
    return "window.__parceloSettle(" + std::to_string(id) + "," + (answer ? "true" : "false") +
           "," + settled + ");";
}

// Whether `uri` is of the application's own page.
bool is_own_page(const char* uri) { return uri != nullptr && g_str_has_prefix(uri, kPageOrigin); }

class GtkShell final : public WindowShell {
  public:
    GtkShell(CommandDispatcher dispatcher, const std::string& secret)
        : secret_(secret),
          secret_suffix_(",\"secret\":\"" + secret + "\"}"),
          worker_(std::move(dispatcher)) {}

    int run(const std::function<void()>& launched) override;
    std::expected<void, std::string> emit(std::string_view event, const Json& payload) override;
    bool request_exit(int status) override;
    void present_main_window() override;

  private:
    struct PostedEvent {
        GtkShell* shell;
        std::string name;
        std::string payload;
    };
    struct PostedExit {
        GtkShell* shell;
        int status;
    };
    struct PostedScript {
        GtkShell* shell;
        std::string script;
    };

    void create_main_window();
    void deliver_event(const std::string& name, const std::string& payload);
    void evaluate(const std::string& script);
    void on_page_message(const std::string& text);
    void settle(std::int64_t id, const CommandAnswer& answer);
    void settle_from_worker(std::int64_t id, const CommandAnswer& answer);
    bool page_is_ours() const;

    static void serve_asset(WebKitURISchemeRequest* request, gpointer self);
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                          gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    // Known to the bridge script alone, which ends every message with it (as
    // the last member of its JSON object); a message without it is not the page's.
    const std::string secret_;
    const std::string secret_suffix_;
    // The fields below belong to the main thread.
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    // The page's script has said it is ready for answers and events; false
    // again from the start of every new load.
    bool page_ready_ = false;
    std::deque<std::pair<std::string, std::string>> queued_events_;
    int exit_status_ = 0;
    // Read from any thread: once the loop is gone, requests to it go nowhere.
    std::atomic<bool> loop_ended_{false};
    // Last, so that its thread has stopped before anything it posts to goes.
    CommandWorker worker_;
};

int GtkShell::run(const std::function<void()>& launched) {
    struct Launch {
        GtkShell* shell;
        const std::function<void()>* launched;
    } launch{this, &launched};
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer data) -> gboolean {
            auto* launch = static_cast<Launch*>(data);
            launch->shell->create_main_window();
            (*launch->launched)();
            return G_SOURCE_REMOVE;
        },
        &launch, nullptr);
    // The main thread runs GTK: the window, the page, answers and events
    // posted to it from other threads. It never waits for a command, which
    // runs on the command thread (worker_).
    gtk_main();
    loop_ended_.store(true);
    return exit_status_;
}

std::expected<void, std::string> GtkShell::emit(std::string_view event, const Json& payload) {
    if (loop_ended_.load()) return std::unexpected(std::string("The window has closed"));
    auto* posted = new PostedEvent{this, std::string(event), json_for_script(payload)};
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto* posted = static_cast<PostedEvent*>(data);
            posted->shell->deliver_event(posted->name, posted->payload);
            return G_SOURCE_REMOVE;
        },
        posted, [](gpointer data) { delete static_cast<PostedEvent*>(data); });
    return {};
}

bool GtkShell::request_exit(int status) {
    if (loop_ended_.load()) return false;
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* posted = static_cast<PostedExit*>(data);
            if (!posted->shell->loop_ended_.exchange(true)) {
                posted->shell->exit_status_ = posted->status;
                gtk_main_quit();
            }
            return G_SOURCE_REMOVE;
        },
        new PostedExit{this, status}, [](gpointer data) { delete static_cast<PostedExit*>(data); });
    return true;
}

void GtkShell::present_main_window() {
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* shell = static_cast<GtkShell*>(data);
            if (shell->window_ == nullptr) return G_SOURCE_REMOVE;
            GtkWindow* window = GTK_WINDOW(shell->window_);
            gtk_window_deiconify(window);
            gtk_widget_show(shell->window_);
            gtk_window_present(window);
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkShell::create_main_window() {
    WebKitWebsiteDataManager* data_manager = nullptr;
    if (auto data_directory = core::app_data_directory()) {
        // Made here, private and durable, before WebKit makes it with modes
        // of its own: the page's settings sit beside the print queue.
        const std::filesystem::path web_data = *data_directory / kWebDataFolder;
        if (int failed = core::create_private_directories(web_data)) {
            core::print_error("Could not create " + web_data.string() + ": " +
                              core::system_error_text(failed));
        }
        const std::string data = web_data.string();
        const std::string cache =
            (std::filesystem::path(g_get_user_cache_dir()) / core::kBundleIdentifier).string();
        data_manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    } else {
        core::print_error("Page storage will not persist: " + data_directory.error());
        data_manager = webkit_website_data_manager_new_ephemeral();
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);

    // Secure and CORS-enabled: local storage and crypto.randomUUID need a
    // secure context, and WebKit hands top-level loads of a scheme that is
    // neither to no handler at all.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    webkit_web_context_register_uri_scheme(context, kScheme, &GtkShell::serve_asset, this, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::parcelo",
                     G_CALLBACK(&GtkShell::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content, "parcelo");
    // Only the application's own page gets the bridge.
    static const char* const kOwnPages[] = {"parcelo://localhost/*", nullptr};
    const std::string bridge_script = window_page_bridge_script(secret_);
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kOwnPages, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_object_unref(context);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkShell::on_permission_request),
                     this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, kWindowLabel);
    gtk_window_set_title(GTK_WINDOW(window_), kWindowTitle);
    gtk_window_set_default_size(GTK_WINDOW(window_), kWindowWidth, kWindowHeight);
    gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShell::on_destroy), this);
    gtk_widget_show_all(window_);
    webkit_web_view_load_uri(view_, kStartUri);
}

void GtkShell::on_destroy(GtkWidget*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    shell->window_ = nullptr;
    shell->view_ = nullptr;
    // Closing the last window ends the application the way an exit request does.
    if (!shell->loop_ended_.exchange(true)) {
        shell->exit_status_ = 0;
        gtk_main_quit();
    }
}

void GtkShell::serve_asset(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    const bool ours = parsed != nullptr && g_strcmp0(g_uri_get_host(parsed), "localhost") == 0;
    if (parsed != nullptr) g_uri_unref(parsed);

    std::optional<EmbeddedAsset> asset;
    if (ours) asset = find_asset(webkit_uri_scheme_request_get_path(request));
    std::expected<std::string, std::string> body = std::unexpected(std::string("Not found"));
    if (asset) body = decompress_asset(*asset);
    if (!body) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, body.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }

    const std::size_t size = body->size();
    auto* owned = new std::string(std::move(*body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
        owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);

    const std::string content_type(content_type_for(asset->key));
    const std::string mime_type = content_type.substr(0, content_type.find(';'));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// The page's alerts reach a seller who is not looking at the window through
// desktop notifications: our own page may show them, no other page may. Other
// requests keep WebKit's default answer.
gboolean GtkShell::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                         gpointer self) {
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
    if (static_cast<GtkShell*>(self)->page_is_ours()) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

bool GtkShell::page_is_ours() const {
    return view_ != nullptr && is_own_page(webkit_web_view_get_uri(view_));
}

void GtkShell::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer self) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    static_cast<GtkShell*>(self)->on_page_message(text);
    g_free(text);
}

void GtkShell::on_page_message(const std::string& text) {
    // The commands belong to the application's own page. The view's address
    // alone cannot tell: it changes when a load starts, while the page that
    // started it still runs. The secret tells, since only our page has the
    // script that knows it; any other message gets no answer.
    if (!page_is_ours() || !text.ends_with(secret_suffix_)) return;
    auto message = core::parse_strict_json(text);
    if (!message || !message->is_object()) {
        // Every call must be answered: the page's one save chain waits on it.
        if (auto id = leading_call_id(text)) {
            settle(*id,
                   std::unexpected("Command message is not JSON: " +
                                   (message ? std::string("not an object") : message.error())));
        }
        return;
    }

    if (message->contains("ready")) {
        page_ready_ = true;
        while (!queued_events_.empty()) {
            auto [name, payload] = std::move(queued_events_.front());
            queued_events_.pop_front();
            deliver_event(name, payload);
        }
        return;
    }

    auto id = core::json_int64(message->value("id", Json()));
    if (!id) return;
    auto name = message->find("name");
    if (name == message->end() || !name->is_string()) {
        settle(*id, std::unexpected(std::string("Command message has no command name")));
        return;
    }
    const std::string& command = name->get_ref<const std::string&>();
    Json arguments;
    auto arguments_text = message->find("args");
    if (arguments_text != message->end() && arguments_text->is_string()) {
        auto parsed = core::parse_strict_json(arguments_text->get_ref<const std::string&>());
        if (!parsed) {
            settle(*id, std::unexpected("Command " + command +
                                        " arguments are not JSON: " + parsed.error()));
            return;
        }
        arguments = std::move(*parsed);
    }
    // The main thread only carries the call: the command runs on the
    // command thread, and its answer comes back through the main loop.
    worker_.submit(command, std::move(arguments),
                   [this, id = *id](CommandAnswer answer) { settle_from_worker(id, answer); });
}

void GtkShell::settle(std::int64_t id, const CommandAnswer& answer) {
    evaluate(settle_script(id, answer));
}

// On the command thread: the page is the main thread's alone.
void GtkShell::settle_from_worker(std::int64_t id, const CommandAnswer& answer) {
    if (loop_ended_.load()) return;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* posted = static_cast<PostedScript*>(data);
            if (!posted->shell->loop_ended_.load()) posted->shell->evaluate(posted->script);
            return G_SOURCE_REMOVE;
        },
        new PostedScript{this, settle_script(id, answer)},
        [](gpointer data) { delete static_cast<PostedScript*>(data); });
}

void GtkShell::deliver_event(const std::string& name, const std::string& payload) {
    if (view_ == nullptr) return;
    if (!page_ready_) {
        // Events are hints that the page also polls for; a page that never
        // gets ready must not make them pile up.
        if (queued_events_.size() == kMaxQueuedEvents) queued_events_.pop_front();
        queued_events_.emplace_back(name, payload);
        return;
    }
    evaluate("window.__parceloDeliver(" + json_for_script(name) + "," + payload + ");");
}

void GtkShell::evaluate(const std::string& script) {
    if (view_ == nullptr) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // A new document has none of the old one's listeners; events wait for
    // its script to announce itself.
    if (event == WEBKIT_LOAD_STARTED) static_cast<GtkShell*>(self)->page_ready_ = false;
}

// The view shows the application's own page and nothing else. A link the
// user clicks away from it opens in the default application when it is web,
// mail or telephone; every other way out (script, form, redirect, dropped
// content) goes nowhere.
gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    LinkActivation activation;
    activation.link_clicked =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    activation.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    activation.mouse_button = webkit_navigation_action_get_mouse_button(action);
    activation.ctrl = (modifiers & GDK_CONTROL_MASK) != 0;
    activation.shift = (modifiers & GDK_SHIFT_MASK) != 0;
    activation.alt = (modifiers & GDK_MOD1_MASK) != 0;
    activation.meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;

    const bool stays = is_own_page(uri) && !activation.new_window;
    const bool leaves_for_application =
        uri != nullptr && (opens_in_default_application(uri, activation) ||
                           (!stays && activation.link_clicked && has_external_link_scheme(uri)));
    if (leaves_for_application) {
        webkit_policy_decision_ignore(decision);
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
            core::print_error(std::string("Could not open link: ") + error->message);
            g_error_free(error);
        }
        return TRUE;
    }
    if (!stays) {
        // The application has one window, and it shows its own page.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

std::expected<std::unique_ptr<WindowShell>, std::string> make_main_window(
    CommandDispatcher dispatcher) {
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected(
            std::string("Could not open a display for the window; start Parcelo with --headless "
                        "to use it from a browser"));
    }
    g_set_prgname("parcelo");
    g_set_application_name(kWindowTitle);
    auto secret = make_page_token();
    if (!secret) return std::unexpected("Could not make the page's secret: " + secret.error());
    return std::make_unique<GtkShell>(std::move(dispatcher), *secret);
}

}  // namespace parcelo::shell
