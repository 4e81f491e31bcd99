#pragma once

// The program's start: the built-in configuration on its own thread, the single-instance application,
// the window "main" created hidden, the setup step and the event loop, which the process never leaves.

#include <functional>
#include <memory>
#include <string>

#include "app/desktop.hpp"
#include "app/gtk/program_handlers.hpp"
#include "app/web/config/app_context.hpp"
#include "common/expected.hpp"

namespace brondal::gtk {

class GtkDesktop;

struct ProgramParts {
    web::EmbeddedAssets assets;
    std::function<Expected<web::AppContext, std::string>(web::EmbeddedAssets)> build_context;
    // Made once, in the process that stays, before the single-instance check; lives until the process ends.
    std::function<std::unique_ptr<ProgramHandlers>(app::Desktop&)> make_handlers;
    // Called on the main thread once the window "main" exists, before the setup step. Tests only.
    std::function<void(GtkDesktop&)> window_created;
};

// Ends with the process: 0 after the last window closed or a second launch handed over, 101 when the
// configuration or the application cannot be built or the setup step fails.
[[noreturn]] void run_program(int argc, char** argv, ProgramParts parts);

}  // namespace brondal::gtk
