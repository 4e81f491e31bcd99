#pragma once

// GTK's start for a window whose web view paints with the processor (its hardware acceleration is off):
// this process then has no use for a GL driver, yet GDK's X11 backend and WebKit would each load one, and
// Mesa's software driver brings all of LLVM with it, about 20 MB of the program's memory at rest.

namespace brondal::gtk {

// gtk_init_check, with no GL driver loaded in this process. The environment is as it was when this
// returns, so the web process, which draws with EGL, and the programs this one starts load their drivers
// as usual. Called while no other thread of the program's runs: it changes the environment.
bool init_gtk_without_gl();

}  // namespace brondal::gtk
