// The program: the GTK shell around the shell's logic.

#include <memory>

#include "app/app.hpp"
#include "app/gtk/run_program.hpp"
#include "app/web/config/build_context.hpp"
#include "app/web/embed/tables.hpp"

namespace {

// Forwards each call of the GTK shell to the matching free function of the app, always with the
// one App made in the constructor.
class AppHandlers final : public brondal::gtk::ProgramHandlers {
  public:
    // The App is made with `new` and no delete follows, so destroying these handlers leaves it in
    // place for any task still using it.
    explicit AppHandlers(brondal::app::Desktop& desktop) : app_(*new brondal::app::App(desktop)) {}

    brondal::Expected<void, std::string> setup() override { return brondal::app::setup_app(app_); }
    brondal::app::CloseDecision window_event(std::string_view label,
                                             brondal::app::WindowEvent event) override {
        return brondal::app::on_window_event(app_, label, event);
    }
    void second_instance() override { brondal::app::on_second_instance(app_); }
    void tray_menu_event(std::string_view item_id) override {
        brondal::app::on_tray_menu_event(app_, item_id);
    }
    void tray_icon_event(const brondal::app::TrayIconEvent& event) override {
        brondal::app::on_tray_icon_event(app_, event);
    }
    bool invoke(brondal::app::CommandMessage& message) override {
        return brondal::app::invoke_handler(app_, message);
    }

  private:
    // Made once per run and never destroyed: tasks may use it until the process ends.
    brondal::app::App& app_;
};

}  // namespace

int main(int argc, char** argv) {
    // The handlers are made through a factory rather than up front because App needs the desktop,
    // which only run_program creates. run_program also gets the embedded page assets and a
    // function that builds the configuration context from them.
    brondal::gtk::run_program(
        argc, argv,
        {page_assets(),
         [](brondal::web::EmbeddedAssets assets) { return brondal::web::build_context(assets); },
         [](brondal::app::Desktop& desktop) { return std::make_unique<AppHandlers>(desktop); }, nullptr});
}
