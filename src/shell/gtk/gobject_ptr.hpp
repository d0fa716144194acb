// RAII handles for GObjects and other GLib-owned values.
#pragma once

#include <glib-object.h>

#include <memory>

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

}  // namespace vantle::shell::gtk
