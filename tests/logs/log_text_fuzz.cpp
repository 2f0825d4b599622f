// Any bytes as log text, a filter or a log file: nothing crashes, every output is valid UTF-8, and a
// log line holds no control character a terminal would act on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diag/ring.hpp"
#include "logs/filter.hpp"
#include "logs/format.hpp"
#include "base/utf8.hpp"

namespace {

// No C0 control but the tab, no DEL and no C1 control (U+0080 to U+009F).
bool terminal_safe(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
  }
  return true;
}

}  // namespace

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
  logs::SpanRecord span{"session", "", std::nullopt};
  logs::append_fields(span.fields_text, fields);
  const logs::SpanRecord* spans[] = {&span};
  const logs::Event event{logs::Level::warn, "brask", bytes, fields, spans};
  const std::string line =
      logs::format_line(event, std::chrono::system_clock::time_point{}, logs::Colour::off);
  if (!base::utf8::valid(line)) std::abort();
  if (!terminal_safe(std::string_view(line).substr(0, line.size() - 1)) || line.back() != '\n') std::abort();
  return 0;
}
