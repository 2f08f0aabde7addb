// The native half's start-up, shared by the desktop application and the
// windowless core host: the local port, the pipe servers, the data folder's
// shared objects and the local endpoint, all on the process's runtime.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "platform/result.hpp"
#include "server/context.hpp"
#include "server/endpoint.hpp"

namespace zv::app {

// The listening socket of the local endpoint and its port.
struct CorePort {
  std::uint16_t port = 0;
  std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor;
};

// 127.0.0.1 at the first free port of 47821 to 47840, else one the system
// chooses; "no free local port" when none can be bound.
Result<CorePort> find_core_port(boost::asio::io_context& io, std::uint16_t first = 47821,
                                std::uint16_t last = 47840);

// Everything the running core holds; lives for the whole run.
struct Core {
  CorePort port;
  std::string token;  // the per-run endpoint token the pages present
  server::ServerContext context;
};

struct CoreOptions {
  std::filesystem::path data_dir;
  // Builds the terminal-management seam from the hub and the store; when
  // empty, terminal requests see only the connected terminals.
  std::function<std::shared_ptr<server::TerminalDesk>(std::shared_ptr<BridgeHub>,
                                                      std::shared_ptr<Store>)>
      make_terminal_desk;
  // The endpoint's limits on its peers; tests shrink them. The token is made here.
  server::EndpointConfig endpoint;
};

// Starts the pipe servers and builds the shared objects, in start-up order,
// then starts the local endpoint task on the port. `port` was bound earlier.
Result<Core> start_core(CorePort port, CoreOptions options);

}  // namespace zv::app
