#include "app/context.hpp"

#include "app/data_dir.hpp"

namespace zv::app {

AppContext generate_context() {
  AppContext c;
  c.product_name = "Zentavira";
  c.version = "1.0.1";
  c.identifier = std::string(kIdentifier);
  c.description = "Zentavira - charting platform for local MT5 terminals";
  c.publisher = "Zentavira Software";
  c.binary = "zentavira";
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
  c.licence = "installer/license.txt";

  shell::WindowSpec main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Zentavira";
  main.width = 1440;
  main.height = 900;
  main.min_width = 720;
  main.min_height = 480;
  main.visible = false;  // shown when the boot ends
  main.background = 0xeef0f3;

  shell::WindowSpec splash;
  splash.label = "splash";
  splash.page = "splash.html";
  splash.title = "Zentavira";
  splash.width = 760;
  splash.height = 440;
  splash.centred = true;
  splash.resizable = false;
  splash.maximisable = false;
  splash.minimisable = false;
  splash.decorations = false;  // moved by dragging its card
  splash.background = 0x0b0f2a;

  c.windows = {main, splash};
  // No endpoint or key here: the update service's own release host and
  // signing key stand (an empty list or key takes them).
  c.updater.install_mode = "passive";
  c.assets = &shell::bundled_assets();
  return c;
}

}  // namespace zv::app
