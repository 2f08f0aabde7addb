// The application context: the product's names and version, its two start-up
// windows, the update settings and the bundled web assets. Built once at start
// on a thread of its own, read-only afterwards.
#pragma once

#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace zv::app {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // minisign public key, Base64
  std::string install_mode;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string publisher;
  std::string binary;
  std::vector<std::string> icons;
  std::string licence;
  std::vector<shell::WindowSpec> windows;  // in creation order
  UpdaterSettings updater;
  const shell::AssetTable* assets = nullptr;
};

AppContext generate_context();

}  // namespace zv::app
