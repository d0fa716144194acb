#include "src/shell/gtk/application.hpp"

namespace vantle::shell::gtk {
namespace {

struct VantleApplication {
    GtkApplication parent;
};
struct VantleApplicationClass {
    GtkApplicationClass parent_class;
};

G_DEFINE_TYPE(VantleApplication, vantle_application, GTK_TYPE_APPLICATION)

// Nothing is handled locally: the application registers and the arguments go, as they are, to
// the command-line signal of the primary instance, here or in the running one.
gboolean keep_arguments_whole(GApplication*, gchar***, int*) { return FALSE; }

void vantle_application_class_init(VantleApplicationClass* klass) {
    G_APPLICATION_CLASS(klass)->local_command_line = keep_arguments_whole;
}

void vantle_application_init(VantleApplication*) {}

}  // namespace

GtkApplication* new_application(const std::string& identifier) {
    if (const gchar* name = g_get_prgname()) gdk_set_program_class(name);
    return GTK_APPLICATION(g_object_new(vantle_application_get_type(), "application-id", identifier.c_str(), "flags",
                                        G_APPLICATION_HANDLES_COMMAND_LINE, nullptr));
}

}  // namespace vantle::shell::gtk
