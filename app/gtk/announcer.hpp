#pragma once

// Speaks the page's messages to Debian's screen reader. Orca 43 hears no live region of the web view,
// but it reads a native notification of the window out, whole and once, each time one is shown, after
// whatever it is saying. The announcer is such a notification, laid over the view where nobody sees it.

#include <gtk/gtk.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace brondal::gtk {

// The most of a text that one announcement reads out, in bytes.
inline constexpr std::size_t MAX_ANNOUNCEMENT_BYTES = 4096;

// `text` (UTF-8) as it is read out: whole when it fits, else cut after its last whole character that
// leaves room for a closing "…", which it then ends with.
std::string announcement_text(std::string_view text);

class Announcer {
  public:
    Announcer();
    Announcer(const Announcer&) = delete;
    Announcer& operator=(const Announcer&) = delete;

    // The overlay that holds the notification above its one child, the view. Floating, as a new widget
    // is, for the window to take.
    GtkWidget* overlay() const { return overlay_; }

    // Shows a notification with the text, so that a text the same as the last one is read again. A
    // window that is not shown reads nothing out, and keeps nothing to read out when it comes back: the
    // page may have taken the message back meanwhile. Main thread.
    void announce(std::string_view text);

  private:
    // The texts were read, or are no longer to be read, once the window is hidden.
    static void on_unmap(GtkWidget*, gpointer self);

    // A reader asks for a notification's text only when it comes to the event: each text keeps a
    // notification of its own until seven later ones have been shown, so that one of a quick few is not
    // read with the text of a later one.
    static constexpr std::size_t NOTICES = 8;

    GtkWidget* overlay_;
    std::array<GtkWidget*, NOTICES> notices_{};
    std::size_t shown_ = 0;
};

}  // namespace brondal::gtk
