// Any bytes as log text, a filter or a log file: nothing crashes and every output is valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diag/ring.hpp"
#include "logs/filter.hpp"
#include "logs/format.hpp"
#include "base/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string mended = base::utf8::lossy(bytes);
  if (!base::utf8::valid(mended)) std::abort();
  if (base::utf8::valid(bytes) && mended != bytes) std::abort();
  const std::size_t n = base::utf8::count(mended);
  if (base::utf8::count(base::utf8::last(mended, n / 2)) != n / 2) std::abort();
  if (base::utf8::count(base::utf8::first(mended, n / 3)) != n / 3) std::abort();

  const std::string cleaned = diag::clean(bytes, size % 600);
  if (!base::utf8::valid(cleaned) || cleaned.size() > size % 600 + 3) std::abort();

  if (auto filter = logs::Filter::parse(bytes)) (void)filter->admits(logs::Level::info, "brask");

  const logs::Field fields[] = {logs::text("error", bytes), logs::display("msg", bytes)};
  const logs::Event event{logs::Level::warn, "brask", bytes, fields, {}};
  const std::string line =
      logs::format_line(event, std::chrono::system_clock::time_point{}, logs::Colour::off);
  if (!base::utf8::valid(line)) std::abort();
  return 0;
}
