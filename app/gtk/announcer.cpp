#include "app/gtk/announcer.hpp"

#include "common/utf8.hpp"

namespace brondal::gtk {

namespace {

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

}  // namespace

std::string announcement_text(std::string_view text) {
    if (text.size() <= MAX_ANNOUNCEMENT_BYTES) return std::string(text);
    const std::size_t room = MAX_ANNOUNCEMENT_BYTES - ELLIPSIS.size();
    std::size_t kept = 0;
    while (kept < room) {
        const std::size_t length = next_utf8_sequence(text.substr(kept)).length;
        if (kept + length > room) break;
        kept += length;
    }
    return std::string(text.substr(0, kept)) + std::string(ELLIPSIS);
}

Announcer::Announcer() : overlay_(gtk_overlay_new()) {
    for (GtkWidget*& notice : notices_) {
        notice = gtk_label_new(nullptr);
        // Invisible and out of the pointer's way, but mapped when shown: the reader hears a notification
        // when it becomes showing.
        gtk_widget_set_opacity(notice, 0);
        gtk_widget_set_halign(notice, GTK_ALIGN_START);
        gtk_widget_set_valign(notice, GTK_ALIGN_START);
        gtk_widget_set_no_show_all(notice, TRUE);
        atk_object_set_role(gtk_widget_get_accessible(notice), ATK_ROLE_NOTIFICATION);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), notice);
        gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_), notice, TRUE);
    }
    g_signal_connect(overlay_, "unmap", G_CALLBACK(on_unmap), this);
    gtk_widget_show(overlay_);
}

void Announcer::announce(std::string_view text) {
    if (!gtk_widget_get_mapped(overlay_)) return;
    shown_ = (shown_ + 1) % NOTICES;
    GtkWidget* notice = notices_[shown_];
    gtk_label_set_text(GTK_LABEL(notice), announcement_text(text).c_str());
    // Becoming shown is the reader's event; hidden again at once, the notification is not shown, and so
    // not read, again when the window comes back. Its text stays for the reader to ask for.
    gtk_widget_show(notice);
    gtk_widget_hide(notice);
}

void Announcer::on_unmap(GtkWidget*, gpointer self) {
    for (GtkWidget* notice : static_cast<Announcer*>(self)->notices_)
        gtk_label_set_text(GTK_LABEL(notice), "");
}

}  // namespace brondal::gtk
