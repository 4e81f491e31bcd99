#include "app/gtk/gtk_without_gl.hpp"

#include <EGL/egl.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace brondal::gtk {
namespace {

// Sets a variable for the lifetime of the value, then puts back what the user had.
class EnvironmentOverride {
  public:
    EnvironmentOverride(const char* name, const char* value) : name_(name) {
        if (const char* before = std::getenv(name)) before_ = before;
        ::setenv(name, value, 1);
    }
    ~EnvironmentOverride() {
        if (before_)
            ::setenv(name_, before_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

  private:
    const char* name_;
    std::optional<std::string> before_;
};

}  // namespace

bool init_gtk_without_gl() {
    // GDK reads it once, when it opens the display, and then asks nothing of GLX.
    const EnvironmentOverride no_gdk_gl("GDK_GL", "disable");
    {
        // libglvnd chooses its EGL drivers once, at the first EGL call: made with an empty list, that call
        // leaves this process without one, and WebKit, finding no EGL, leaves GL alone. An EGL without
        // libglvnd ignores the list and loads its driver here, as WebKit would have.
        const EnvironmentOverride no_egl_driver("__EGL_VENDOR_LIBRARY_FILENAMES", "");
        eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    }
    return gtk_init_check(nullptr, nullptr);
}

}  // namespace brondal::gtk
