// Message dialogs on the main thread: every one is answered exactly once, by the user or,
// when the program quits first, with "not OK".
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "src/shell/gtk/gobject_ptr.hpp"
#include "src/shell/gtk/main_thread.hpp"
#include "src/shell/shell.hpp"

namespace vantle::shell::gtk {

class MessageDialogs {
public:
    // `ok_label` labels the button of a dialog that has only one.
    MessageDialogs(const MainThread& main, std::string ok_label) : main_(main), ok_label_(std::move(ok_label)) {}
    MessageDialogs(const MessageDialogs&) = delete;
    MessageDialogs& operator=(const MessageDialogs&) = delete;

    // Any thread: puts the dialog up on the main thread, in front of the application's active
    // window when there is one, and returns at once.
    void show(MessageDialog dialog, DialogAnswer answer, GtkApplication* application);
    // Main thread, when the event loop has ended: answers every dialog that is open or on its
    // way with false and closes it; dialogs shown later are answered with false at once.
    void close_all();

private:
    struct Open {
        DialogAnswer answer;
        GPtr<GtkWidget> widget;  // once it is up
    };
    // Shared with the main loop's callbacks, which may outlive this object's owner's use.
    struct State {
        std::mutex mutex;
        bool closed = false;
        std::uint64_t next = 0;
        std::map<std::uint64_t, Open> open;
        // The dialog's answer, taken out so that it is answered once; empty when it was.
        DialogAnswer take(std::uint64_t id);
    };
    static void put_up(const std::shared_ptr<State>& state, std::uint64_t id, const MessageDialog& dialog,
                       const std::string& ok_label, GtkApplication* application);

    const MainThread& main_;
    std::string ok_label_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vantle::shell::gtk
