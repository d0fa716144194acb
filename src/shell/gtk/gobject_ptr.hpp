// RAII handles for GObjects and other GLib-owned values.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace vantle::shell::gtk {

struct GObjectUnref {
    void operator()(gpointer p) const noexcept {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// Takes ownership of a full reference.
template <class T>
GPtr<T> adopt(T* p) noexcept { return GPtr<T>(p); }
// Adds a reference.
template <class T>
GPtr<T> retain(T* p) noexcept { return GPtr<T>(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }

struct GFreeDeleter {
    void operator()(gpointer p) const noexcept { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* e) const noexcept {
        if (e) g_error_free(e);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GVariantUnref {
    void operator()(GVariant* v) const noexcept {
        if (v) g_variant_unref(v);
    }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GBytesUnref {
    void operator()(GBytes* b) const noexcept {
        if (b) g_bytes_unref(b);
    }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// A signal handler that is disconnected when this goes. For a handler whose data may go
// before the object it is connected to: the default GtkSettings, the application, an object
// that WebKit or another window also holds. Holds a reference to the object meanwhile. Main
// thread (the object's).
class SignalConnection {
public:
    SignalConnection() = default;
    // Takes over `handler`, connected on `instance`.
    SignalConnection(gpointer instance, gulong handler) noexcept
        : instance_(retain(G_OBJECT(instance))), handler_(handler) {}
    SignalConnection(SignalConnection&& other) noexcept
        : instance_(std::move(other.instance_)), handler_(std::exchange(other.handler_, 0)) {}
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            instance_ = std::move(other.instance_);
            handler_ = std::exchange(other.handler_, 0);
        }
        return *this;
    }
    ~SignalConnection() { disconnect(); }

    void disconnect() noexcept {
        // The handler may be gone already, with the object's dispose among others.
        if (instance_ && handler_ && g_signal_handler_is_connected(instance_.get(), handler_))
            g_signal_handler_disconnect(instance_.get(), handler_);
        instance_.reset();
        handler_ = 0;
    }

private:
    GPtr<GObject> instance_;
    gulong handler_ = 0;
};

// Connects `callback` with `data` to `signal` of `instance`, for as long as the answer lasts.
inline SignalConnection connect_owned(gpointer instance, const char* signal, GCallback callback, gpointer data) {
    return SignalConnection(instance, g_signal_connect(instance, signal, callback, data));
}

}  // namespace vantle::shell::gtk
