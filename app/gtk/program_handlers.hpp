#pragma once

// What the GTK shell hands to the program: the setup step, window, tray and second-instance events, and
// the command dispatcher. The program's own handlers forward to app/app.hpp; the desktop tests give a
// small dispatcher of their own.

#include <string_view>

#include "app/app.hpp"
#include "common/expected.hpp"

namespace brondal::gtk {

class ProgramHandlers {
  public:
    virtual ~ProgramHandlers() = default;
    virtual Expected<void, std::string> setup() = 0;
    virtual app::CloseDecision window_event(std::string_view label, app::WindowEvent event) = 0;
    virtual void second_instance() = 0;
    virtual void tray_menu_event(std::string_view item_id) = 0;
    virtual void tray_icon_event(const app::TrayIconEvent& event) = 0;
    // True when the message was taken; it is then answered exactly once.
    virtual bool invoke(app::CommandMessage& message) = 0;
};

}  // namespace brondal::gtk
