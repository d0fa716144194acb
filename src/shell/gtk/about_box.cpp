/*
 * Opens at most one About dialog at a time. open_box scans GTK's toplevel windows for one tagged
 * with kMark. present_about_box either raises that window, or builds a new dialog, tags it, fills
 * it from the metadata (falling back to the package's name and version) and shows it.
 */
#include "src/shell/gtk/about_box.hpp"

namespace vantle::shell::gtk {
namespace {

constexpr const char* kMark = "vantle-about-box";

// Stops at the first tagged window, so nullptr means no box is open. Only the list is freed, not
// the windows it points to.
GtkWindow* open_box() {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l && !found; l = l->next)
        if (g_object_get_data(G_OBJECT(l->data), kMark)) found = GTK_WINDOW(l->data);
    g_list_free(all);
    return found;
}

}  // namespace

void present_about_box(const std::optional<AboutMetadata>& about, const config::PackageInfo& package, GtkWindow* parent) {
    if (GtkWindow* open = open_box()) {
        gtk_window_present(open);
        return;
    }
    GtkWidget* dialog = gtk_about_dialog_new();
    // The tag open_box looks for.
    g_object_set_data(G_OBJECT(dialog), kMark, GINT_TO_POINTER(1));
    GtkAboutDialog* d = GTK_ABOUT_DIALOG(dialog);
    const std::string name = about && about->name ? *about->name : package.name;
    const std::string version = about && about->version ? *about->version : package.version.to_string();
    gtk_about_dialog_set_program_name(d, name.c_str());
    gtk_about_dialog_set_version(d, version.c_str());
    if (about) {
        if (about->copyright) gtk_about_dialog_set_copyright(d, about->copyright->c_str());
        if (about->comments) gtk_about_dialog_set_comments(d, about->comments->c_str());
        if (about->website) gtk_about_dialog_set_website(d, about->website->c_str());
    }
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    // Any response, closing included, destroys the dialog. That removes it from the toplevel list,
    // so the next call builds a fresh box.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

}  // namespace vantle::shell::gtk
