#include "platform/pipe.hpp"

#include "platform/win_text.hpp"

#include <cstdlib>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/windows/overlapped_ptr.hpp>

namespace zv {

namespace asio = boost::asio;
namespace win = platform::win;

namespace {

constexpr std::string_view kPipePrefix = R"(\\.\pipe\)";
constexpr DWORD kPipeBuffer = 1 << 20;

// Every instance of both pipes: duplex, overlapped, bytes both ways, local
// clients only, the default security, 1 MiB each way, the system's time-out.
HANDLE create_instance(const std::wstring& name, bool first) {
  DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
  if (first) open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  return ::CreateNamedPipeW(name.c_str(), open_mode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_REJECT_REMOTE_CLIENTS,
                            PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, nullptr);
}

// Waits on the runtime for a client to connect to the instance.
asio::awaitable<boost::system::error_code> wait_client(PipeStream& instance) {
  const auto token = asio::as_tuple(asio::use_awaitable);
  auto [ec] = co_await asio::async_initiate<decltype(token), void(boost::system::error_code)>(
      [&instance](auto handler) {
        asio::windows::overlapped_ptr op(
            instance.get_executor(),
            [h = std::move(handler)](boost::system::error_code ec, std::size_t) mutable { std::move(h)(ec); });
        const BOOL ok = ::ConnectNamedPipe(instance.native_handle(), op.get());
        const DWORD err = ok ? ERROR_SUCCESS : ::GetLastError();
        if (ok || err == ERROR_IO_PENDING) {
          op.release();  // the completion port reports the end
        } else if (err == ERROR_PIPE_CONNECTED) {
          // The client came between the creation and this call.
          op.complete(boost::system::error_code(), 0);
        } else {
          op.complete(boost::system::error_code(static_cast<int>(err), asio::error::get_system_category()), 0);
        }
      },
      token);
  co_return ec;
}

}  // namespace

std::string pipe_dir() {
  const char* d = std::getenv("ZENTAVIRA_PIPE_DIR");
  return d && *d ? std::string(d) : std::string();
}

std::string pipe_path(std::string_view pipe_name) {
  if (pipe_name.substr(0, kPipePrefix.size()) == kPipePrefix) pipe_name.remove_prefix(kPipePrefix.size());
  std::string name(kPipePrefix);
  // A pipe name holds no backslash after the prefix; the folder's become slashes.
  std::string dir = pipe_dir();
  for (auto& c : dir) {
    if (c == '\\') c = '/';
  }
  if (!dir.empty()) name += dir + "/";
  name += pipe_name;
  return name;
}

struct PipeListener::State {
  asio::any_io_executor ex;
  std::wstring name;
  // The instance waiting for the next client (always one while the server runs).
  std::optional<PipeStream> waiting;
};

PipeListener::PipeListener(std::unique_ptr<State> state, std::string path)
    : state_(std::move(state)), path_(std::move(path)) {}

PipeListener::~PipeListener() = default;

Result<std::unique_ptr<PipeListener>> PipeListener::open(asio::any_io_executor ex, std::string_view pipe_name) {
  std::string path = pipe_path(pipe_name);
  auto state = std::make_unique<State>();
  state->ex = ex;
  state->name = win::wide(path);
  // The first instance fails when another program already serves the name.
  HANDLE h = create_instance(state->name, true);
  if (h == INVALID_HANDLE_VALUE) return fail(win::last_error_text());
  state->waiting.emplace(ex, h);
  return std::unique_ptr<PipeListener>(new PipeListener(std::move(state), std::move(path)));
}

asio::awaitable<Result<PipeStream>> PipeListener::accept() {
  State& s = *state_;
  if (!s.waiting) {
    HANDLE h = create_instance(s.name, false);
    if (h == INVALID_HANDLE_VALUE) co_return fail(win::last_error_text());
    s.waiting.emplace(s.ex, h);
  }
  const auto ec = co_await wait_client(*s.waiting);
  if (ec) {
    // A client that came and went before the connection was made leaves
    // the instance reusable; any other failure gives it up for a fresh one.
    if (ec.value() == ERROR_NO_DATA && ::DisconnectNamedPipe(s.waiting->native_handle())) {
      co_return fail(win::error_text(static_cast<DWORD>(ec.value())));
    }
    s.waiting.reset();
    co_return fail(win::error_text(static_cast<DWORD>(ec.value())));
  }
  PipeStream connected = std::move(*s.waiting);
  s.waiting.reset();
  // The next client finds an instance waiting before this one is handed on.
  HANDLE next = create_instance(s.name, false);
  if (next == INVALID_HANDLE_VALUE) co_return fail(win::last_error_text());
  s.waiting.emplace(s.ex, next);
  co_return std::move(connected);
}

asio::awaitable<Result<PipeStream>> connect_pipe(asio::any_io_executor ex, std::string_view pipe_name) {
  const std::string path = pipe_path(pipe_name);
  const std::wstring name = win::wide(path);
  asio::steady_timer pause(ex);
  // Every instance may be taken for a moment between a connection and the
  // server's next instance: a short, bounded wait covers that.
  for (int attempt = 0;; ++attempt) {
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      PipeStream pipe(ex);
      boost::system::error_code ec;
      pipe.assign(h, ec);
      if (ec) {
        ::CloseHandle(h);
        co_return fail("Could not connect to " + path + ": " + ec.message());
      }
      co_return std::move(pipe);
    }
    const DWORD err = ::GetLastError();
    if (err != ERROR_PIPE_BUSY || attempt >= 100) {
      co_return fail("Could not connect to " + path + ": " + win::error_text(err));
    }
    pause.expires_after(std::chrono::milliseconds(20));
    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

// An overlapped pipe has no read or write that returns at once without a
// completion to collect, so the runtime does every transfer.
PipeNow pipe_read_now(PipeStream&, asio::mutable_buffer) { return PipeNow{}; }
PipeNow pipe_write_now(PipeStream&, std::span<const asio::const_buffer>) { return PipeNow{}; }

void pipe_shutdown(PipeStream& pipe, bool) {
  boost::system::error_code ignored;
  pipe.close(ignored);
}

}  // namespace zv
