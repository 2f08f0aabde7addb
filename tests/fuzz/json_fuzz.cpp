// The strict reader against Boost.JSON's own parser with the same limits: both
// must accept exactly the same texts, and a value kept as it came must read back
// equal after being written in either member order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "protocol/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto doc = zv::json::Document::parse(in);

  boost::json::parse_options opts;
  opts.max_depth = zv::json::Document::default_max_depth;
  boost::system::error_code ec;
  boost::json::value reference = boost::json::parse(in, ec, {}, opts);
  if (doc.ok() != !ec) {
    std::fprintf(stderr, "acceptance differs: ours %d, Boost.JSON %d\n", doc.ok(), !ec);
    std::abort();
  }
  if (!doc.ok()) return 0;

  zv::json::Cursor c(*doc);
  boost::json::value kept;
  if (!zv::json::read_value(c, kept)) {
    // Only a number beyond the double range is refused after a clean parse.
    return 0;
  }
  for (auto order : {zv::json::Order::Fields, zv::json::Order::Names}) {
    std::string out;
    zv::json::Writer w(out);
    zv::json::write_value(w, kept, order);
    auto again = zv::json::parse_as<boost::json::value>(out);
    if (!again.ok() || *again != kept) {
      std::fprintf(stderr, "rewrite differs: %s\n", out.c_str());
      std::abort();
    }
  }
  return 0;
}
