// The backend's owned signal connections, on a plain GObject with a signal of its own.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <utility>

#include "src/shell/gtk/gobject_ptr.hpp"

namespace {

using vantle::shell::gtk::adopt;
using vantle::shell::gtk::connect_owned;
using vantle::shell::gtk::GPtr;
using vantle::shell::gtk::SignalConnection;

void count_call(GCancellable*, gpointer calls) { ++*static_cast<int*>(calls); }

// A fresh cancellable whose "cancelled" signal fires on every cancel after a reset.
GPtr<GCancellable> cancellable() { return adopt(g_cancellable_new()); }
void fire(GCancellable* c) {
    g_cancellable_cancel(c);
    g_cancellable_reset(c);
}

TEST(SignalConnection, TheHandlerRunsOnlyWhileItsConnectionLasts) {
    auto object = cancellable();
    int calls = 0;
    {
        SignalConnection connection = connect_owned(object.get(), "cancelled", G_CALLBACK(count_call), &calls);
        fire(object.get());
        EXPECT_EQ(calls, 1);
    }
    fire(object.get());
    EXPECT_EQ(calls, 1);
}

TEST(SignalConnection, AMovedConnectionIsDisconnectedOnceByItsLastOwner) {
    auto object = cancellable();
    int calls = 0;
    SignalConnection later;
    {
        SignalConnection first = connect_owned(object.get(), "cancelled", G_CALLBACK(count_call), &calls);
        SignalConnection second(std::move(first));
        later = std::move(second);
    }
    fire(object.get());
    EXPECT_EQ(calls, 1);
    // Assigning another connection lets go of the one held before.
    int other_calls = 0;
    later = connect_owned(object.get(), "cancelled", G_CALLBACK(count_call), &other_calls);
    fire(object.get());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(other_calls, 1);
    later.disconnect();
    fire(object.get());
    EXPECT_EQ(other_calls, 1);
}

TEST(SignalConnection, OutlivesTheCallersReferenceAndAHandlerRemovedElsewhere) {
    GCancellable* object = g_cancellable_new();
    int calls = 0;
    SignalConnection connection = connect_owned(object, "cancelled", G_CALLBACK(count_call), &calls);
    GWeakRef weak;
    g_weak_ref_init(&weak, object);
    g_object_unref(object);  // the connection's reference keeps it
    GPtr<GCancellable> alive(static_cast<GCancellable*>(g_weak_ref_get(&weak)));
    ASSERT_TRUE(alive);
    alive.reset();
    // Someone else removes every handler with this data first: letting go is quiet.
    GCancellable* still = static_cast<GCancellable*>(g_weak_ref_get(&weak));
    g_signal_handlers_disconnect_by_data(still, &calls);
    g_object_unref(still);
    connection.disconnect();
    EXPECT_EQ(g_weak_ref_get(&weak), nullptr);  // and the object goes with the connection
    g_weak_ref_clear(&weak);
    EXPECT_EQ(calls, 0);
}

}  // namespace
