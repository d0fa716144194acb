#include "src/shell/gtk/gtk_app.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "config/page_scripts.hpp"
#include "config/utf8.hpp"
#include "src/shell/asset_protocol.hpp"
#include "src/shell/gtk/application.hpp"
#include "src/shell/gtk/appearance.hpp"
#include "src/shell/gtk/icon_theme.hpp"
#include "src/shell/gtk/key_routing.hpp"
#include "src/shell/gtk/window_frame.hpp"
#include "src/shell/gtk/shell_scripts.hpp"
#include "src/shell/linux/desktop.hpp"
#include "src/shell/linux/process.hpp"
#include "src/shell/commands/event_commands.hpp"
#include "src/shell/commands/page_wire.hpp"
#include "src/shell/content_rules.hpp"

namespace vantle::shell::gtk {
namespace {

namespace page_events = commands::page_events;

constexpr const char* kScheme = "app";


void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void finish_with_asset(WebKitURISchemeRequest* request, AssetResponse& r) {
    const gsize size = r.body.size();
    GBytesPtr bytes(g_bytes_new_with_free_func(r.body.release(), size, std::free, nullptr));
    GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GPtr<WebKitURISchemeResponse> answer(webkit_uri_scheme_response_new(stream.get(), gint64(size)));
    webkit_uri_scheme_response_set_content_type(answer.get(), r.content_type.c_str());
    webkit_uri_scheme_response_set_status(answer.get(), 200, "OK");
    if (r.content_security_policy) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", r.content_security_policy->c_str());
        webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// The scheme's handler data: the application while it lasts (the web context may outlive it).
using SchemeOwner = std::weak_ptr<GtkApp>;

void answer_asset_request(WebKitURISchemeRequest* request, gpointer owner) {
    const bool answered = guarded("the asset scheme", false, [&] {
        auto app = static_cast<SchemeOwner*>(owner)->lock();
        if (!app) return false;
        const gchar* uri = webkit_uri_scheme_request_get_uri(request);
        auto response = serve_asset_address(app->context(), uri ? uri : "");
        if (!response) finish_with_error(request, response.error().message);
        else finish_with_asset(request, response.value());
        return true;
    });
    // Every request is finished, a failed one with an error.
    if (!answered) finish_with_error(request, kUnansweredRequest);
}

// The window's size limits, as far as the settings give any.
void apply_size_limits(GtkWindow* window, const config::WindowSettings& s) {
    if (!s.min_width && !s.min_height && !s.max_width && !s.max_height) return;
    GdkGeometry hints{};
    int mask = 0;
    if (s.min_width || s.min_height) {
        hints.min_width = int(s.min_width.value_or(0));
        hints.min_height = int(s.min_height.value_or(0));
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (s.max_width || s.max_height) {
        hints.max_width = int(s.max_width.value_or(G_MAXINT));
        hints.max_height = int(s.max_height.value_or(G_MAXINT));
        mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(mask));
}

}  // namespace

// ---------------------------------------------------------------- WebviewWindow

WebviewWindow::WebviewWindow(GtkApp& app, const config::WindowSettings& s)
    : app_(app), label_(s.label), url_(s.url), title_bar_style_(s.title_bar_style) {
    build_window(s);
    build_web_view(s);
    connect_load_events();
    connect_page_events();
    build_layout();
    connect_window_events();
    accel_group_ = adopt(gtk_accel_group_new());
    gtk_window_add_accel_group(window_.get(), accel_group_.get());
    content_width_ = int(s.width);
    content_height_ = int(s.height);
    visible_ = s.visible;
    focus_ = s.focus;
    maximized_ = s.maximized;
    fullscreen_ = s.fullscreen;
    gtk_widget_show_all(GTK_WIDGET(layout_.get()));
}

void WebviewWindow::build_window(const config::WindowSettings& s) {
    window_ = adopt(GTK_WINDOW(g_object_ref_sink(gtk_application_window_new(app_.application()))));
    gtk_window_set_title(window_.get(), s.title.c_str());
    gtk_window_set_resizable(window_.get(), s.resizable);
    gtk_window_set_decorated(window_.get(), s.decorations);
    gtk_window_set_default_size(window_.get(), int(s.width), int(s.height));
    apply_size_limits(window_.get(), s);
    if (s.center) gtk_window_set_position(window_.get(), GTK_WIN_POS_CENTER);
    else if (s.x && s.y) gtk_window_move(window_.get(), int(*s.x), int(*s.y));
    gtk_window_set_keep_above(window_.get(), s.always_on_top);
    gtk_window_set_skip_taskbar_hint(window_.get(), s.skip_taskbar);
    gtk_window_set_accept_focus(window_.get(), s.focusable);
}

void WebviewWindow::build_web_view(const config::WindowSettings& s) {
    GPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
    if (app_.content_filter()) webkit_user_content_manager_add_filter(manager.get(), app_.content_filter());
    install_scripts(manager.get());
    add_drag_region_script(manager.get());
    web_view_ = adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(),
                                                                     "user-content-manager", manager.get(), nullptr))));
    WebKitSettings* settings = webkit_web_view_get_settings(web_view_.get());
    webkit_settings_set_enable_javascript(settings, !s.javascript_disabled);
}

void WebviewWindow::connect_load_events() {
    g_signal_connect(web_view_.get(), "load-changed", G_CALLBACK(&WebviewWindow::on_load_changed), this);
    g_signal_connect(web_view_.get(), "load-failed", G_CALLBACK(&WebviewWindow::on_load_failed), this);
}

gboolean WebviewWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer p) {
    guarded("a failed load", [&] {
        // The web view shows its error page for these failures, under the failing address:
        // WebKit's page, not the app's, whatever that address is.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
            g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD))
            return;
        static_cast<WebviewWindow*>(p)->error_page_ = uri ? uri : "";
    });
    return FALSE;
}

void WebviewWindow::build_layout() {
    layout_ = adopt(GTK_BOX(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))));
    GtkOverlay* overlay = GTK_OVERLAY(gtk_overlay_new());
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(web_view_.get()));
    gtk_widget_set_size_request(GTK_WIDGET(web_view_.get()), 1, 1);
    gtk_box_pack_end(layout_.get(), GTK_WIDGET(overlay), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(layout_.get()));
    title_bar_ = std::make_unique<TitleBar>(window_.get(), overlay, app_.main_thread(), app_.context().config.texts);
    route_keys_to_page_first(window_.get(), web_view_.get());
}

void WebviewWindow::connect_window_events() {
    g_signal_connect(window_.get(), "delete-event", G_CALLBACK(&WebviewWindow::on_delete), this);
    g_signal_connect(window_.get(), "window-state-event", G_CALLBACK(&WebviewWindow::on_window_state), this);
}

gboolean WebviewWindow::on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer p) {
    static_cast<WebviewWindow*>(p)->is_fullscreen_ = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;  // cannot throw
    return FALSE;
}

void WebviewWindow::present_initial() {
    if (maximized_) gtk_window_maximize(window_.get());
    if (fullscreen_) gtk_window_fullscreen(window_.get());
    if (!visible_) return;
    gtk_widget_show(GTK_WIDGET(window_.get()));
    if (focus_) gtk_window_present(window_.get());
}

void WebviewWindow::install_menu_bar(GtkMenuBarModel& menu) {
    // The parts move into the new bar first: destroying the old one must not take them along.
    GtkWidget* bar = menu.realise(accel_group_.get());
    if (menu_bar_) {
        GList* left = gtk_container_get_children(GTK_CONTAINER(menu_bar_.get()));
        for (GList* l = left; l; l = l->next) gtk_container_remove(GTK_CONTAINER(menu_bar_.get()), GTK_WIDGET(l->data));
        g_list_free(left);
        gtk_widget_destroy(menu_bar_.get());
    }
    menu_bar_ = adopt(GTK_WIDGET(g_object_ref_sink(bar)));
    gtk_box_pack_start(layout_.get(), menu_bar_.get(), FALSE, FALSE, 0);
    gtk_widget_show_all(menu_bar_.get());
    int natural = 0;
    gtk_widget_get_preferred_height(menu_bar_.get(), nullptr, &natural);
    gtk_window_set_default_size(window_.get(), content_width_, content_height_ + natural);
    if (gtk_widget_get_mapped(GTK_WIDGET(window_.get()))) gtk_window_resize(window_.get(), content_width_, content_height_ + natural);
}

WebviewWindow::~WebviewWindow() {
    appearance_.reset();
    script_messages_.disconnect();
    // The widgets inside go with the window; the references held here let go afterwards.
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

void WebviewWindow::load_content() {
    std::string uri = std::string(kScheme) + "://" + std::string(kAssetHost) + "/" + url_;
    webkit_web_view_load_uri(web_view_.get(), uri.c_str());
}

void WebviewWindow::install_scripts(WebKitUserContentManager* manager) {
    // The bridge's carrier lives in a world of its own; the page cannot reach the host's
    // handler except through it, and only from the main frame.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "vantle", scripts::kWorld);
    // WebKit holds the manager too: the handler goes with this window.
    script_messages_ = connect_owned(manager, "script-message-with-reply-received::vantle",
                                     G_CALLBACK(&WebviewWindow::on_script_message), this);
    auto add = [manager](std::string_view source, const char* world) {
        std::string text(source);
        WebKitUserScript* script =
            world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                                     nullptr)
                  : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    };
    add(scripts::carrier(), scripts::kWorld);
    add(scripts::bridge(), nullptr);
    for (std::string_view page_script : app_.context().page_scripts) add(page_script, nullptr);
    // The dialog and opener plug-ins' own behaviour: alert and confirm, and link clicks.
    for (std::string_view behaviour : config::behaviour_scripts()) add(behaviour, nullptr);
}

gboolean WebviewWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                          gpointer p) {
    auto* self = static_cast<WebviewWindow*>(p);
    // A call that failed before it could be answered in the usual way is answered here.
    if (!guarded("the command bridge", false, [&] { return self->script_message(value, reply); }))
        webkit_script_message_reply_return_error_message(reply, commands::kUnreadableCall);
    return TRUE;
}

// The answer to one script message: sent back through the web view on the main thread.
Invoke::Responder WebviewWindow::responder(JSCValue* value, WebKitScriptMessageReply* reply, Json id) {
    webkit_script_message_reply_ref(reply);
    auto context = retain(jsc_value_get_context(value));
    struct Reply {
        Reply(WebKitScriptMessageReply* r, GPtr<JSCContext> c) : reply(r), context(std::move(c)) {}
        Reply(const Reply&) = delete;
        ~Reply() { webkit_script_message_reply_unref(reply); }
        WebKitScriptMessageReply* reply;
        GPtr<JSCContext> context;
    };
    auto holder = std::make_shared<Reply>(reply, std::move(context));
    const MainThread& main = app_.main_thread();
    return [holder, id = std::move(id), &main](bool ok, Json result) {
        std::string answer = commands::answer_text(id, ok, std::move(result));
        auto send = [holder, answer = std::move(answer)] {
            GPtr<JSCValue> reply_value(jsc_value_new_string(holder->context.get(), answer.c_str()));
            webkit_script_message_reply_return_value(holder->reply, reply_value.get());
        };
        // Answered on the main thread: at once when the answer is given there.
        if (main.is_current()) send();
        else main.post(std::move(send));
    };
}

bool WebviewWindow::script_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    if (!jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, commands::kMalformedCall);
        return true;
    }
    GCharPtr raw(jsc_value_to_string(value));
    const std::string_view text(raw.get());
    // Who calls is the document that sent the message, known by its token; a document that is
    // gone, or a message without a token of ours, calls as nobody and is refused everything.
    const auto caller = trust_.caller(text);
    const std::uint64_t document = caller ? caller->document : 0;
    CallSite site{label_, label_, caller ? caller->origin : config::Origin::remote("")};
    auto parsed = parse_bridge_message(commands::call_after_token(text));
    if (!parsed) {
        webkit_script_message_reply_return_error_message(reply, parsed.error().message.c_str());
        return true;
    }
    BridgeMessage& message = parsed.value();

    Invoke::Responder respond = responder(value, reply, std::move(message.id));
    ChannelSender channels = [this, document](std::uint64_t channel, std::string m) {
        return send_channel(document, channel, std::move(m));
    };
    auto call = std::make_shared<Invoke>(std::move(message.cmd), std::move(message.args), label_,
                                         app_.shared_from_this(), std::move(respond), std::move(channels), document);
    // From here on the call answers itself.
    commands::route_rejecting_throws(call, [&] { app_.page_call(site, call); }, &report_callback_failure);
    return true;
}

void WebviewWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer p) {
    auto* self = static_cast<WebviewWindow*>(p);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    guarded("a page load", [&] { self->document_committed(); });
}

void WebviewWindow::document_committed() {
    // A new document: the listeners, resources and channels of the one before are gone with
    // it, and so is its token.
    app_.events().forget_webview(label_);
    app_.resources()->forget_owner(label_);
    {
        std::lock_guard lock(channels_mutex_);
        channel_next_.clear();
    }
    const gchar* uri = webkit_web_view_get_uri(web_view_.get());
    std::string mime;
    if (WebKitWebResource* resource = webkit_web_view_get_main_resource(web_view_.get())) {
        if (WebKitURIResponse* response = webkit_web_resource_get_response(resource)) {
            if (const gchar* type = webkit_uri_response_get_mime_type(response)) mime = type;
        }
    }
    const std::string address = uri ? uri : "";
    // The error page of a failed load comes next, under the failing address: never local.
    if (error_page_ && *error_page_ == address) mime.clear();
    error_page_.reset();
    const std::string& token = trust_.commit(address, mime);
    {
        std::lock_guard lock(channels_mutex_);
        channels_document_ = trust_.current();
    }
    // Into the carrier's world of the document just committed: the page's own scripts never
    // see it.
    const std::string script = commands::token_script(token);
    webkit_web_view_evaluate_javascript(web_view_.get(), script.c_str(), gssize(script.size()), scripts::kWorld, nullptr,
                                        nullptr, nullptr, nullptr);
}

void WebviewWindow::emit_page_event(const commands::PageEvent& event) {
    std::string label = label_;
    for (const auto& d : app_.events().deliveries(event.name, event.payload, &label))
        run_page_callback(d.document, d.handler, d.data);
}

void WebviewWindow::connect_page_events() {
    // Window state the page may follow: size, position, focus, scale and theme.
    g_signal_connect(window_.get(), "configure-event", G_CALLBACK(&WebviewWindow::on_configure), this);
    g_signal_connect(window_.get(), "focus-in-event", G_CALLBACK(&WebviewWindow::on_focus_in), this);
    g_signal_connect(window_.get(), "focus-out-event", G_CALLBACK(&WebviewWindow::on_focus_out), this);
    g_signal_connect(window_.get(), "notify::scale-factor", G_CALLBACK(&WebviewWindow::on_scale_factor), this);
    appearance_ = std::make_unique<AppearanceWatch>([this](bool dark) { emit_page_event(page_events::theme_changed(dark)); });
    connect_drag_events();
}

gboolean WebviewWindow::on_configure(GtkWidget* w, GdkEventConfigure* e, gpointer p) {
    auto* self = static_cast<WebviewWindow*>(p);
    guarded("a window's configure event", [&] {
        const int scale = gtk_widget_get_scale_factor(w);
        if (e->width != self->last_width_ || e->height != self->last_height_) {
            self->last_width_ = e->width;
            self->last_height_ = e->height;
            self->emit_page_event(page_events::resized({e->width, e->height}, scale));
        }
        if (e->x != self->last_x_ || e->y != self->last_y_) {
            self->last_x_ = e->x;
            self->last_y_ = e->y;
            self->emit_page_event(page_events::moved({e->x, e->y}, scale));
        }
    });
    return FALSE;
}

gboolean WebviewWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer p) {
    guarded("a window's focus event", [&] { static_cast<WebviewWindow*>(p)->emit_page_event(page_events::focused()); });
    return FALSE;
}

gboolean WebviewWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer p) {
    guarded("a window's focus event", [&] { static_cast<WebviewWindow*>(p)->emit_page_event(page_events::blurred()); });
    return FALSE;
}

void WebviewWindow::on_scale_factor(GObject* w, GParamSpec*, gpointer p) {
    auto* self = static_cast<WebviewWindow*>(p);
    guarded("a window's scale change", [&] {
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(w), &width, &height);
        self->emit_page_event(page_events::scale_changed(scale, {width, height}));
    });
}

void WebviewWindow::connect_drag_events() {
    // Files dragged onto the page: the web view handles the drop itself; the page also learns
    // the files' paths, and the file-system scope opens for them, on a real drop only. Every
    // handler returns FALSE, so that the web view's own handling follows.
    g_signal_connect(web_view_.get(), "drag-motion",
                     G_CALLBACK((+[](GtkWidget*, GdkDragContext* c, gint x, gint y, guint, gpointer p) {
                         guarded("a drag over the page", [&] { static_cast<WebviewWindow*>(p)->drag_motion(c, x, y); });
                         return FALSE;
                     })),
                     this);
    g_signal_connect(web_view_.get(), "drag-leave", G_CALLBACK((+[](GtkWidget*, GdkDragContext* c, guint, gpointer p) {
                         guarded("a drag leaving the page", [&] { static_cast<WebviewWindow*>(p)->drag_left(c); });
                     })),
                     this);
    g_signal_connect(web_view_.get(), "drag-drop",
                     G_CALLBACK((+[](GtkWidget*, GdkDragContext* c, gint x, gint y, guint, gpointer p) {
                         guarded("a drop on the page", [&] { static_cast<WebviewWindow*>(p)->drag_dropped(c, x, y); });
                         return FALSE;
                     })),
                     this);
    g_signal_connect(web_view_.get(), "drag-data-received",
                     G_CALLBACK((+[](GtkWidget*, GdkDragContext* c, gint, gint, GtkSelectionData* data, guint, guint,
                                    gpointer p) {
                         guarded("a drag's data", [&] { static_cast<WebviewWindow*>(p)->drag_data(c, data); });
                     })),
                     this);
}

void WebviewWindow::drag_motion(GdkDragContext* context, int x, int y) {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(web_view_.get()));
    if (drag_.context.get() == context && drag_.finished) return;  // the web view's own after a drop
    if (drag_.context.get() != context) {
        // A drag that has not been over the page before.
        drag_reset();
        drag_.context = retain(context);
        emit_page_event(page_events::drag_entered(drag_.paths ? &*drag_.paths : nullptr, {x, y}, scale));
        return;
    }
    drag_.leave_check = 0;  // back over the page before its leave was reported
    emit_page_event(page_events::drag_over({x, y}, scale));
}

void WebviewWindow::drag_left(GdkDragContext* context) {
    if (drag_.context.get() != context || drag_.finished) return;
    // GTK reports a leave right before every drop as well: the leave counts only when no drop
    // of the same drag comes with it, which is known once the loop runs again.
    const std::uint64_t check = ++drag_serial_;
    drag_.leave_check = check;
    app_.main_thread().post([this, check] {
        if (drag_.leave_check != check || drag_.dropped) return;
        drag_reset();
        emit_page_event(page_events::drag_left());
    });
}

void WebviewWindow::drag_dropped(GdkDragContext* context, int x, int y) {
    if (drag_.context.get() == context && drag_.finished) return;
    if (drag_.context.get() != context) {
        drag_reset();
        drag_.context = retain(context);
    }
    drag_.leave_check = 0;
    drag_.dropped = true;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(web_view_.get()));
    drag_.drop_x = x * scale;
    drag_.drop_y = y * scale;
    // The file list usually came while the drag moved; else the web view asks for it now.
    if (drag_.paths) drop_now();
}

void WebviewWindow::drag_data(GdkDragContext* context, GtkSelectionData* data) {
    if (drag_.context.get() != context || drag_.finished) return;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return;  // another of the drag's types
    std::vector<std::string> paths;
    for (gchar** u = uris; *u; ++u) {
        if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    drag_.paths = std::move(paths);
    if (drag_.dropped) drop_now();
}

void WebviewWindow::drop_now() {
    // The scope opens for the real bytes; the page is shown them as text.
    const std::vector<std::string> paths = *drag_.paths;
    const int x = drag_.drop_x, y = drag_.drop_y;
    // The drag is over; what the web view still does with it is not another drag.
    GPtr<GdkDragContext> context = std::move(drag_.context);
    drag_reset();
    drag_.context = std::move(context);
    drag_.finished = true;
    app_.files_dropped(*this, paths, {x, y});
}

void WebviewWindow::drag_reset() { drag_ = Drag{}; }

void WebviewWindow::run_page_callback(std::uint64_t handler, const Json& data) {
    run_page_callback(trust_.current(), handler, data);
}

void WebviewWindow::run_page_callback(std::uint64_t document, std::uint64_t handler, const Json& data) {
    // A callback of a document that is gone has nobody to go to: its id may name something
    // else in the page that came after it.
    run_page_callback_text(document, commands::callback_text(handler, data));
}

void WebviewWindow::run_page_callback_text(std::uint64_t document, const std::string& detail) {
    if (document == 0 || document != trust_.current()) return;
    // The carrier hands it on only while the page holds this token: a document that the web
    // view committed since gets nothing.
    const std::string script = commands::callback_script(trust_.token(), detail);
    webkit_web_view_evaluate_javascript(web_view_.get(), script.c_str(), gssize(script.size()), scripts::kWorld, nullptr,
                                        nullptr, nullptr, nullptr);
}

Status WebviewWindow::send_channel(std::uint64_t document, std::uint64_t channel, std::string message) {
    std::uint64_t index;
    {
        std::lock_guard lock(channels_mutex_);
        if (document == 0 || document != channels_document_) return Error{commands::kChannelClosed};
        index = channel_next_[channel]++;
    }
    std::string detail = commands::channel_message_text(channel, index, message);
    app_.main_thread().post([this, document, detail = std::move(detail)] { run_page_callback_text(document, detail); });
    return {};
}

gboolean WebviewWindow::on_delete(GtkWidget*, GdkEvent*, gpointer p) {
    auto* self = static_cast<WebviewWindow*>(p);
    bool prevented = false;
    guarded("a close request", [&] {
        self->emit_page_event(page_events::close_requested());
        self->app_.window_event(*self, WindowEvent{WindowEventKind::CloseRequested, &prevented});
    });
    return prevented ? TRUE : FALSE;
}

Status WebviewWindow::show() {
    return app_.main_thread().invoke([this] {
        gtk_widget_show(GTK_WIDGET(window_.get()));
        return Status{};
    });
}

Status WebviewWindow::hide() {
    return app_.main_thread().invoke([this] {
        gtk_widget_hide(GTK_WIDGET(window_.get()));
        return Status{};
    });
}

Status WebviewWindow::set_focus() {
    return app_.main_thread().invoke([this] {
        gtk_window_present(window_.get());
        gtk_widget_grab_focus(GTK_WIDGET(web_view_.get()));
        return Status{};
    });
}

Status WebviewWindow::unminimize() {
    return app_.main_thread().invoke([this] {
        gtk_window_deiconify(window_.get());
        return Status{};
    });
}

Status WebviewWindow::set_always_on_top(bool on) {
    return app_.main_thread().invoke([this, on] {
        gtk_window_set_keep_above(window_.get(), on);
        return Status{};
    });
}

Status WebviewWindow::set_title(std::string_view title) {
    std::string t(title);
    return app_.main_thread().invoke([this, t] {
        gtk_window_set_title(window_.get(), t.c_str());
        return Status{};
    });
}

Status WebviewWindow::set_title_bar_style(TitleBarStyle style) {
    return app_.main_thread().invoke([this, style] {
        // Overlay: the page runs under our own title bar, whose buttons float over it.
        title_bar_style_ = style;
        bool ours = style != TitleBarStyle::Visible;
        use_own_frame(window_.get(), ours);
        title_bar_->set_visible(style == TitleBarStyle::Overlay);
        return Status{};
    });
}

// ---------------------------------------------------------------- GtkApp

GtkApp::GtkApp(Builder::Plan plan, config::AppContext context, GtkApplication* application)
    : dialogs_(main_, context.config.texts.ok_label), plan_(std::move(plan)), context_(std::move(context)), application_(application) {
    // The application may outlive this object (its windows and the bus hold it too).
    application_handlers_[0] = connect_owned(application, "startup", G_CALLBACK(&GtkApp::on_startup), this);
    application_handlers_[1] = connect_owned(application, "activate", G_CALLBACK(&GtkApp::on_activate), this);
    application_handlers_[2] = connect_owned(application, "command-line", G_CALLBACK(&GtkApp::on_command_line), this);
    add_window_commands();
    add_dialog_commands();
    add_tray_commands();
    add_menu_commands();
    // Channel messages are pushed to the page as they are sent; nothing waits to be collected.
    facilities_.add(std::string(config::kChannelCommand),
                    [](const std::shared_ptr<Invoke>& call, const config::AccessScope&) { call->resolve(nullptr); });
    std::vector<std::string> autostart_args;
    for (const auto& plugin : plan_.plugins)
        if (auto* a = std::get_if<AutostartPlugin>(&plugin)) autostart_args = a->args;
    linux_desktop::add_desktop_facilities(facilities_, resources_, picked_, std::move(autostart_args));
    events_.add_facilities(facilities_, [this](const EventDelivery& d) {
        main_.post([this, d] {
            if (auto w = webview_window(d.webview_label)) w->run_page_callback(d.document, d.handler, d.data);
        });
    });
}

GtkApp::~GtkApp() {
    {
        std::lock_guard lock(windows_mutex_);
        windows_.clear();
    }
    if (!content_rules_folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(content_rules_folder_, ec);
    }
}

std::shared_ptr<Window> GtkApp::get_webview_window(std::string_view label) {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return nullptr;
    return it->second;
}

std::shared_ptr<Tray> GtkApp::tray_by_id(std::string_view id) {
    std::lock_guard lock(trays_mutex_);
    auto it = trays_.find(id);
    return it == trays_.end() ? nullptr : it->second;
}

void GtkApp::spawn(std::function<void()> task) { pool_.spawn(std::move(task)); }

Result<std::string> GtkApp::app_data_dir() {
    const gchar* base = g_get_user_data_dir();
    if (!base || !*base) return Error{facilities::kUnknownPath};
    GCharPtr dir(g_build_filename(base, context_.config.identifier.c_str(), nullptr));
    return std::string(dir.get());
}

std::shared_ptr<WebviewWindow> GtkApp::webview_window(std::string_view label) {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

void GtkApp::page_call(const CallSite& site, std::shared_ptr<Invoke> call) {
    route_call(context_.permissions, plan_.on_command, facilities_, site, call);
}

Status GtkApp::create_tray() {
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_.get()));
    auto tray = SniTray::create(bus, context_.config.tray, *context_.tray_icon);
    if (!tray) return tray.error();
    auto made = std::move(tray).value();
    made->set_app(weak_from_this());
    // The template picture's counterpart here: a symbolic icon that tray hosts tint.
    const std::string symbolic = context_.config.identifier + "-symbolic";
    if (context_.config.tray.icon_as_template)
        if (auto folder = own_icon_theme_folder(symbolic)) made->set_icon_name(*folder, symbolic);
    std::lock_guard lock(trays_mutex_);
    trays_[context_.config.tray.id] = std::move(made);
    trays_made_++;
    return {};
}

void GtkApp::window_event(Window& window, const WindowEvent& event) {
    if (plan_.on_window_event) plan_.on_window_event(window, event);
}

void GtkApp::run_event(const RunEvent& event) {
    if (on_run_event_) on_run_event_(shared_from_this(), event);
}

Status GtkApp::prepare_web_context() {
    auto data = app_data_dir();
    if (!data) return data.error();
    GCharPtr cache(g_build_filename(g_get_user_cache_dir(), context_.config.identifier.c_str(), nullptr));
    // Website data, local storage among it, lives in the application's data folder.
    GPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data.value().c_str(), "base-cache-directory", cache.get(), nullptr));
    web_context_ = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    webkit_web_context_register_uri_scheme(web_context_.get(), kScheme, &answer_asset_request,
                                           new SchemeOwner(weak_from_this()),
                                           [](gpointer owner) { delete static_cast<SchemeOwner*>(owner); });
    return {};
}

void GtkApp::compile_content_filter(std::function<void()> then) {
    // The engine compiles the rules through temporary files: a TMPDIR that names a missing
    // folder would make that fail.
    if (const char* tmp = g_getenv("TMPDIR"); tmp && *tmp && !g_file_test(tmp, G_FILE_TEST_IS_DIR))
        g_mkdir_with_parents(tmp, 0700);
    GCharPtr dir(g_build_filename(g_get_user_cache_dir(), context_.config.identifier.c_str(), "content-filters",
                                  nullptr));
    compile_content_filter_in(dir.get(), true, std::move(then));
}

namespace {

// A compilation of the content rules on its way.
struct PendingFilter {
    GPtr<WebKitUserContentFilterStore> store;
    GtkApp* app;
    bool may_fall_back;
    std::function<void()> then;
};

}  // namespace

void GtkApp::compile_content_filter_in(const std::string& dir, bool may_fall_back, std::function<void()> then) {
    auto pending = std::make_unique<PendingFilter>(
        PendingFilter{adopt(webkit_user_content_filter_store_new(dir.c_str())), this, may_fall_back, std::move(then)});
    std::string rules = content_filter_rules(context_.config.security_policy);
    GBytesPtr source(g_bytes_new(rules.data(), rules.size()));
    WebKitUserContentFilterStore* store = pending->store.get();
    webkit_user_content_filter_store_save(store, "connect-origins", source.get(), nullptr,
                                          &GtkApp::on_content_filter_saved, pending.release());
}

void GtkApp::on_content_filter_saved(GObject* object, GAsyncResult* result, gpointer p) {
    std::unique_ptr<PendingFilter> pending(static_cast<PendingFilter*>(p));
    GError* raw = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &raw);
    GErrorPtr error(raw);
    pending->store.reset();
    guarded("compiling the content rules", [&] {
        pending->app->content_filter_saved(filter, error.get(), pending->may_fall_back, std::move(pending->then));
    });
}

void GtkApp::content_filter_saved(WebKitUserContentFilter* filter, const GError* error, bool may_fall_back,
                                  std::function<void()> then) {
    if (filter) {
        content_filter_.reset(filter);
        then();
        return;
    }
    if (may_fall_back) {
        // An unusable cache folder: the rules go to a private temporary folder, removed when
        // the program ends.
        GError* tmp_raw = nullptr;
        gchar* tmp = g_dir_make_tmp("quz-content-rules-XXXXXX", &tmp_raw);
        GErrorPtr tmp_error(tmp_raw);
        if (tmp) {
            std::fprintf(stderr, "content rules: the cache folder is unusable (%s); using %s\n",
                         error ? error->message : "unknown error", tmp);
            content_rules_folder_ = tmp;
            g_free(tmp);
            compile_content_filter_in(content_rules_folder_, false, std::move(then));
            return;
        }
    }
    fail_startup(build_failure(std::string("content rules: ") + (error ? error->message : "unknown error")));
}

void GtkApp::startup() {
    if (context_.default_window_icon) {
        GPtr<GdkPixbuf> icon(pixbuf_of(OwnedPicture::copy_of(*context_.default_window_icon)));
        gtk_window_set_default_icon(icon.get());
    }
    follow_desktop_appearance(application_.get(),
                              g_application_get_dbus_connection(G_APPLICATION(application_.get())));
    if (auto s = prepare_web_context(); !s) {
        fail_startup(build_failure(s.error().message));
        return;
    }
    // The page must not load before its content rules are in place.
    compile_content_filter([this] {
        for (const auto& settings : context_.config.windows) {
            if (!settings.create) continue;
            auto window = std::make_shared<WebviewWindow>(*this, settings);
            std::lock_guard lock(windows_mutex_);
            windows_[settings.label] = window;
        }
        if (plan_.setup) {
            auto status = plan_.setup(shared_from_this());
            if (!status) {
                fail_startup(setup_hook_failure(status.error().message));
                return;
            }
        }
        std::vector<std::shared_ptr<WebviewWindow>> windows;
        {
            std::lock_guard lock(windows_mutex_);
            for (auto& [label, w] : windows_) windows.push_back(w);
        }
        for (auto& w : windows) w->present_initial();
        for (auto& w : windows) w->load_content();
        run_event(RunEvent{RunEventKind::Ready});
    });
}

void GtkApp::on_startup(GApplication* application, gpointer) {
    // Registration emits this, before the event loop runs; windows come once it does.
    g_application_hold(application);
}

void GtkApp::on_activate(GApplication*, gpointer p) {
    auto* self = static_cast<GtkApp*>(p);
    guarded("an activation", [&] {
        bool visible = false;
        for (GList* l = gtk_application_get_windows(self->application_.get()); l; l = l->next)
            visible = visible || gtk_widget_get_visible(GTK_WIDGET(l->data));
        self->run_event(RunEvent{RunEventKind::Reopen, visible});
    });
}

int GtkApp::on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer p) {
    return guarded("a second launch", 0, [&] { return static_cast<GtkApp*>(p)->command_line(cmdline); });
}

int GtkApp::command_line(GApplicationCommandLine* cmdline) {
    auto* self = this;
    if (!g_application_command_line_get_is_remote(cmdline)) return 0;  // our own start
    // A second launch: its arguments and working directory go to the host's callback.
    std::vector<std::string> args;
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(cmdline);
    std::string dir = cwd ? cwd : "";
    for (const auto& plugin : self->plan_.plugins) {
        if (auto* guard = std::get_if<SingleInstancePlugin>(&plugin); guard && guard->on_second_instance) {
            auto handler = guard->on_second_instance;
            AppHandle app = self->shared_from_this();
            self->spawn([handler, app, args, dir] { handler(app, args, dir); });
        }
    }
    return 0;
}

void GtkApp::fail_startup(std::string report) {
    if (!startup_failure_) startup_failure_ = std::move(report);
    g_application_quit(G_APPLICATION(application_.get()));
}

Status GtkApp::run(RunEventHandler on_run_event) {
    on_run_event_ = std::move(on_run_event);
    linux_desktop::LaunchArguments args(context_.config.texts.program_name);
    main_.post([this] { startup(); });
    g_application_run(G_APPLICATION(application_.get()), args.argc(), args.argv());
    // From here on nothing waits for the loop: a task waiting for a dialog's answer or for the
    // main thread is told it has ended.
    dialogs_.close_all();
    main_.end();
    if (startup_failure_) return Error{*startup_failure_};
    run_event(RunEvent{RunEventKind::Exit});
    return {};
}

// ---------------------------------------------------------------- builder

namespace {

class GtkBuilder : public Builder {
protected:
    Result<AppHandle> build_impl(Plan plan, config::AppContext context) override {
        g_set_prgname(context.config.texts.program_name.c_str());
        g_set_application_name(context.config.product_name.c_str());
        if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};

        auto* application = new_application(context.config.identifier);
        // Widgets may only be destroyed on the main thread. A task of the asynchronous runtime
        // that still holds the application when the program quits would otherwise drop the
        // last reference on a worker and tear the windows down there; the process is ending
        // then, so such a last reference leaves the application as it is.
        const std::thread::id main_thread = std::this_thread::get_id();
        std::shared_ptr<GtkApp> app(new GtkApp(std::move(plan), std::move(context), application),
                                    [main_thread](GtkApp* made) {
                                        if (std::this_thread::get_id() == main_thread) delete made;
                                    });
        GError* raw = nullptr;
        if (!g_application_register(G_APPLICATION(application), nullptr, &raw)) {
            GErrorPtr error(raw);
            return Error{std::string("cannot register the application: ") + (error ? error->message : "")};
        }
        if (g_application_get_is_remote(G_APPLICATION(application))) {
            // Another instance runs: hand this launch over to it and end here.
            linux_desktop::LaunchArguments args(app->context().config.texts.program_name);
            int status = g_application_run(G_APPLICATION(application), args.argc(), args.argv());
            std::exit(status);
        }
        if (auto s = app->create_tray(); !s) return s.error();
        return AppHandle(app);
    }
};

}  // namespace
}  // namespace vantle::shell::gtk

namespace vantle::shell {
std::unique_ptr<Builder> create_builder() { return std::make_unique<gtk::GtkBuilder>(); }
}  // namespace vantle::shell

namespace vantle::shell::gtk {

Result<NativeWindow*> WebviewWindow::native_window() {
    if (!title_bar_) return Error{kNoNativeWindow};
    return static_cast<NativeWindow*>(title_bar_.get());
}

}  // namespace vantle::shell::gtk
