#include "app/gtk/run_program.hpp"

#include <libnotify/notify.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/gtk/gtk_desktop.hpp"
#include "app/gtk/gtk_without_gl.hpp"
#include "app/gtk/runtime_folder.hpp"
#include "platform/instance_lock.hpp"

namespace brondal::gtk {
namespace {

constexpr std::size_t CONFIGURATION_STACK_BYTES = 8 * 1024 * 1024;

[[noreturn]] void startup_failure(std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
    _exit(101);
}

struct ConfigurationJob {
    ProgramParts* parts;
    std::optional<web::AppContext> context;
};

void* build_configuration(void* data) {
    auto& job = *static_cast<ConfigurationJob*>(data);
    try {
        auto context = job.parts->build_context(job.parts->assets);
        if (context) job.context = std::move(*context);
    } catch (const std::exception&) {
        // Reported below like any other failure of the builder.
    }
    return nullptr;
}

// The configuration is one large record built in one go, so it gets a thread with a stack of its own
// size rather than the main thread's.
web::AppContext& configuration_on_its_own_thread(ProgramParts& parts) {
    ConfigurationJob job{&parts, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, CONFIGURATION_STACK_BYTES);
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, build_configuration, &job);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        startup_failure(std::string("unable to create thread with 8MiB stack: ") + std::strerror(started));
    }
    pthread_setname_np(thread, "build-context");
    pthread_join(thread, nullptr);
    if (!job.context) startup_failure("error while building the uploader's built-in configuration");
    // Read by the shell until the process ends.
    return *new web::AppContext(std::move(*job.context));
}

struct Program {
    GtkDesktop* desktop;
    ProgramHandlers* handlers;
    std::function<void(GtkDesktop&)> window_created;
    bool set_up = false;
};

void on_startup(GApplication*, gpointer) {
    notify_init("Brondal Uploader");
}

void set_up_once(Program& program) {
    if (program.set_up) return;
    program.set_up = true;
    program.desktop->create_main_window();
    if (program.window_created) program.window_created(*program.desktop);
    if (auto setup = program.handlers->setup(); !setup) startup_failure(setup.error());
}

int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
    auto& program = *static_cast<Program*>(data);
    if (g_application_command_line_get_is_remote(command_line)) {
        program.handlers->second_instance();
        return 0;
    }
    set_up_once(program);
    return 0;
}

// A launcher that starts the program by its id over D-Bus: the same as a second launch.
void on_activate(GApplication*, gpointer data) {
    auto& program = *static_cast<Program*>(data);
    set_up_once(program);
    program.handlers->second_instance();
}

// The session bus keeps the program one instance when there is one; without it, a second process would
// run in full beside the first. The lock covers that case; it is held until the process ends. It lives in
// the runtime folder, or in a folder of the program's own under the cache folder when the runtime folder is
// not the user's alone.
bool only_instance(const web::AppContext& context) {
    const std::string& identifier = context.configuration.identifier;
    const std::filesystem::path folders[] = {g_get_user_runtime_dir(),
                                             std::filesystem::path(g_get_user_cache_dir()) / identifier};
    auto lock = platform::InstanceLock::take(folders, identifier + ".lock");
    // A lock that cannot be taken at all keeps no one from using the program.
    if (!lock) return true;
    if (!lock->has_value()) return false;
    new platform::InstanceLock(std::move(**lock));
    return true;
}

}  // namespace

void run_program(int argc, char** argv, ProgramParts parts) {
    // A fatal error has written its message by the time it aborts; the program then ends with 101.
    std::signal(SIGABRT, [](int) { _exit(101); });
    if (auto runtime = use_private_runtime_folder(web::APP_IDENTIFIER); !runtime)
        startup_failure(runtime.error());
    web::AppContext& context = configuration_on_its_own_thread(parts);

    if (!init_gtk_without_gl()) startup_failure("error while starting the uploader: cannot open the display");
    GtkApplication* application =
        gtk_application_new(context.configuration.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    auto* desktop = new GtkDesktop(context, application, std::vector<std::string>(argv + 1, argv + argc));
    ProgramHandlers* handlers = parts.make_handlers(*desktop).release();
    desktop->set_handlers(*handlers);

    auto* program = new Program{desktop, handlers, std::move(parts.window_created)};
    g_signal_connect(application, "startup", G_CALLBACK(on_startup), program);
    g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), program);
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), program);

    // Registering takes the single-instance name, or finds the instance that holds it.
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
        startup_failure(std::string("error while starting the uploader: ") + error->message);
    }
    // The bus's name has made this the first instance already: a lock that a stuck process or someone
    // else holds must not end it.
    const bool first_on_the_bus = g_application_get_dbus_connection(G_APPLICATION(application)) != nullptr;
    if (!g_application_get_is_remote(G_APPLICATION(application)) && !only_instance(context) &&
        !first_on_the_bus)
        desktop->exit(0);
    const int status = g_application_run(G_APPLICATION(application), argc, argv);
    desktop->exit(status);
}

}  // namespace brondal::gtk
