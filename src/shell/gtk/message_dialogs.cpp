// Native message dialogs (GtkMessageDialog), and the application's two ways to show them.
#include "src/shell/gtk/message_dialogs.hpp"

#include <cstdio>

#include "src/shell/gtk/gtk_app.hpp"

namespace vantle::shell::gtk {
namespace {

// User data of a dialog's "response" handler. The type-erased shared pointer keeps State alive for
// as long as the signal is connected, and id selects the entry in State::open.
struct Response {
    std::shared_ptr<void> state;  // keeps the dialogs' state alive while the widget is
    std::uint64_t id;
};

}  // namespace

// Removes the entry under the lock, so the first caller of either take() or close_all() gets the
// answer and any later caller gets an empty one.
DialogAnswer MessageDialogs::State::take(std::uint64_t id) {
    std::lock_guard lock(mutex);
    auto it = open.find(id);
    if (it == open.end()) return {};
    DialogAnswer answer = std::move(it->second.answer);
    open.erase(it);
    return answer;
}

// The answer is stored before the dialog is posted, so close_all can answer it even when put_up
// has not run yet. Once closed is set, the answer is given false at once and nothing is posted.
void MessageDialogs::show(MessageDialog dialog, DialogAnswer answer, GtkApplication* application) {
    std::uint64_t id;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) {
            answer(false);
            return;
        }
        id = state_->next++;
        state_->open[id].answer = std::move(answer);
    }
    // post() rather than invoke() lets show() return at once from any thread. The lambda holds its
    // own copies of the state pointer, the dialog and the label.
    main_.post([state = state_, id, dialog = std::move(dialog), ok = ok_label_, application] {
        put_up(state, id, dialog, ok, application);
    });
}

void MessageDialogs::put_up(const std::shared_ptr<State>& state, std::uint64_t id, const MessageDialog& d,
                            const std::string& ok_label, GtkApplication* application) {
    // An invisible active window is not used as the parent; without a parent, the dialog is
    // neither modal nor destroyed along with a window.
    GtkWindow* parent = application ? gtk_application_get_active_window(application) : nullptr;
    if (parent && !gtk_widget_get_visible(GTK_WIDGET(parent))) parent = nullptr;
    // With no stock buttons, the labels below come from the texts. The "%s" keeps the message from
    // being read as a format string.
    GtkWidget* widget = gtk_message_dialog_new(parent, parent ? GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT)
                                                             : GtkDialogFlags(0),
                                               GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", d.message.c_str());
    gtk_window_set_title(GTK_WINDOW(widget), d.title.c_str());
    // A screen reader announces the title, not GTK's name for the kind ("Information").
    atk_object_set_name(gtk_widget_get_accessible(widget), d.title.c_str());
    if (d.ok_cancel) {
        gtk_dialog_add_button(GTK_DIALOG(widget), d.ok_cancel->cancel.c_str(), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(widget), d.ok_cancel->ok.c_str(), GTK_RESPONSE_OK);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(widget), ok_label.c_str(), GTK_RESPONSE_OK);
    }
    // Enter picks OK in both layouts.
    gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
    {
        std::lock_guard lock(state->mutex);
        auto it = state->open.find(id);
        // close_all has taken the entry and answered it, so the new widget is thrown away unshown.
        if (it == state->open.end()) {  // the program quit meanwhile; it has been answered
            gtk_widget_destroy(widget);
            return;
        }
        // The stored reference lets close_all destroy the dialog while it is up.
        it->second.widget = retain(widget);
    }
    // The id and state are read from r before the widget is destroyed, because destroying it
    // disconnects the handler and frees r. Only GTK_RESPONSE_OK answers true; any other response,
    // such as closing the window, answers false.
    g_signal_connect_data(widget, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer p) {
                              auto* r = static_cast<Response*>(p);
                              auto answer = std::static_pointer_cast<State>(r->state)->take(r->id);
                              gtk_widget_destroy(GTK_WIDGET(dialog));  // frees r
                              answer(response == GTK_RESPONSE_OK);
                          }),
                          new Response{state, id}, [](gpointer p, GClosure*) { delete static_cast<Response*>(p); },
                          GConnectFlags(0));
    gtk_widget_show(widget);
}

// Setting closed first makes any later show() answer false at once. The map is swapped out under
// the lock, and the widgets are destroyed and the answers given after the lock is released.
void MessageDialogs::close_all() {
    std::map<std::uint64_t, Open> open;
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        open.swap(state_->open);
    }
    for (auto& [id, dialog] : open) {
        if (dialog.widget) gtk_widget_destroy(dialog.widget.get());
        dialog.answer(false);
    }
}

// The GtkApplication is passed so that put_up can find the active window to use as the parent.
void GtkApp::show_message_dialog(MessageDialog dialog, DialogAnswer answer) {
    dialogs_.show(std::move(dialog), std::move(answer), application_.get());
}

// Off the main thread, the App base class does the waiting.
bool GtkApp::show_message_dialog_and_wait(MessageDialog dialog) {
    if (main_.is_current()) {
        // Waiting here would stop the very loop that shows the dialog.
        std::fprintf(stderr, "a message dialog cannot be waited for on the main thread\n");
        // The dialog is still shown, with no answer to give, and false is returned at once.
        show_message_dialog(std::move(dialog), {});
        return false;
    }
    return App::show_message_dialog_and_wait(std::move(dialog));
}

}  // namespace vantle::shell::gtk
