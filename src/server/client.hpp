// One client of the local endpoint: every request read from its connection is
// answered here in arrival order, or handed to a request task of its own.
#pragma once

#include <memory>

#include "server/context.hpp"
#include "server/endpoint.hpp"

namespace zv::server {

// The behaviour of one connection after its handshake.
std::unique_ptr<ClientHandler> make_client(ServerContext context, Outbox outbox,
                                           boost::asio::any_io_executor session);

// Caps a bars or indicator count: 0 asks for 1, at most 50,000.
std::uint32_t capped_count(std::uint32_t count);

inline constexpr std::string_view kNothingSaved =
    "This terminal is not running and nothing is saved for this request.";
inline constexpr std::string_view kNoValuePerPoint =
    "The terminal has no value per point for this symbol yet. Try again in a moment.";
inline constexpr std::string_view kIndicatorsNeedTerminal =
    "Start this terminal to see its indicators; their values are not saved.";

}  // namespace zv::server
