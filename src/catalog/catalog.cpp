/*
 * Turns catalogue JSON into entries and back, and chooses between the list stored in the data
 * folder and the built-in one. Text goes through parse, which refuses repeated keys, checks the
 * elements in order and stops at the first fault. Stored bytes are read within a bound and parsed;
 * if that yields no entries, for whatever reason, the built-in text takes the same path. Stored
 * keeps the last bytes together with the listing and JSON made from them under one mutex, so an
 * unchanged file costs a read and a comparison but no parse.
 */
#include "catalog/catalog.hpp"

#include <limits>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "catalog/builtin.hpp"
#include "json/escape.hpp"
#include "logs/log.hpp"

namespace catalog {
namespace {

using json_value = nlohmann::json;

// Kept apart from nlohmann's own exceptions, which do not derive from std::runtime_error; parse
// therefore has a handler for each. Throwing from the callback is what ends the parse at the
// repeated key.
struct DuplicateKey : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// nlohmann keeps the last of repeated keys; a catalogue refuses them, so track the keys seen in
// each open object while parsing.
json_value parse_refusing_duplicates(std::string_view text) {
  // One set per object still open, innermost last, so a nested object may reuse an outer key:
  // {"a":{"a":1}} passes, while {"a":1,"a":2} throws at the second "a".
  std::vector<std::set<std::string>> open;
  json_value::parser_callback_t cb = [&open](int, json_value::parse_event_t event, json_value& parsed) {
    switch (event) {
      case json_value::parse_event_t::object_start:
        open.emplace_back();
        break;
      case json_value::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case json_value::parse_event_t::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        if (!open.empty() && !open.back().insert(key).second)
          throw DuplicateKey("duplicate field `" + key + "`");
        break;
      }
      default:
        break;
    }
    // Returning false would make nlohmann drop the value from the result.
    return true;
  };
  return json_value::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/true);
}

// An absent optional key reads as an empty string, but a key that is present with null or a number
// is an error even when optional.
base::Result<std::string> text_field(const json_value& object, const char* key, bool required) {
  auto it = object.find(key);
  if (it == object.end()) {
    if (required) return base::err(std::string("missing field `") + key + "`");
    return std::string();
  }
  if (!it->is_string())
    return base::err(std::string("invalid type for `") + key + "`: " + it->type_name() +
                     ", expected a string");
  return it->get<std::string>();
}

// Looks up only the keys it knows, so other fields in an entry are ignored.
base::Result<Entry> read_entry(const json_value& value) {
  if (!value.is_object())
    return base::err(std::string("invalid type: ") + value.type_name() + ", expected struct Entry");
  Entry e;
  struct TextKey {
    const char* key;
    std::string Entry::*field;
    bool required;
  };
  static constexpr TextKey text_keys[] = {
      {"id", &Entry::id, false},          {"name", &Entry::name, true},
      {"host", &Entry::host, true},       {"website", &Entry::website, true},
      {"status", &Entry::status, true},   {"tmc", &Entry::tmc, true},
  };
  for (const auto& k : text_keys) {
    auto text = text_field(value, k.key, k.required);
    if (!text) return base::err(text.take_error());
    e.*k.field = std::move(*text);
  }
  auto port = value.find("port");
  if (port == value.end()) return base::err("missing field `port`");
  if (!port->is_number_unsigned() && !port->is_number_integer())
    return base::err(std::string("invalid type for `port`: ") + port->type_name() +
                     ", expected u16");
  // nlohmann counts unsigned numbers as integers too, so what is caught here was written with a
  // minus sign, such as -1. It must go before the read as uint64_t, which would wrap it to a huge
  // number.
  if (port->is_number_integer() && !port->is_number_unsigned())
    return base::err("invalid value for `port`: " + port->dump() + ", expected u16");
  // Read wide and compared before narrowing: 65536 cast straight to 16 bits would turn into port
  // 0.
  auto number = port->get<std::uint64_t>();
  if (number > std::numeric_limits<std::uint16_t>::max())
    return base::err("invalid value for `port`: " + port->dump() + ", expected u16");
  e.port = static_cast<std::uint16_t>(number);
  return e;
}

}  // namespace

base::Result<std::vector<Entry>> parse(std::string_view text) {
  json_value doc;
  try {
    doc = parse_refusing_duplicates(text);
  } catch (const DuplicateKey& e) {
    return base::err(std::string(e.what()));
  } catch (const json_value::exception& e) {
    return base::err(std::string(e.what()));
  }
  if (!doc.is_array())
    return base::err(std::string("invalid type: ") + doc.type_name() + ", expected a sequence");
  std::vector<Entry> entries;
  entries.reserve(doc.size());
  for (std::size_t i = 0; i < doc.size(); ++i) {
    auto entry = read_entry(doc[i]);
    if (!entry) return base::err("entry " + std::to_string(i) + ": " + entry.error());
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::string to_json(const std::vector<Entry>& entries) {
  std::string out = "[";
  for (const auto& e : entries) {
    // Before the first entry `out` holds just the bracket, so a longer text means a comma is due.
    if (out.size() > 1) out += ',';
    out += "{\"id\":";
    json::append_quoted(out, e.id);
    out += ",\"name\":";
    json::append_quoted(out, e.name);
    out += ",\"host\":";
    json::append_quoted(out, e.host);
    out += ",\"port\":" + std::to_string(e.port);
    out += ",\"website\":";
    json::append_quoted(out, e.website);
    out += ",\"status\":";
    json::append_quoted(out, e.status);
    out += ",\"tmc\":";
    json::append_quoted(out, e.tmc);
    out += '}';
  }
  out += ']';
  return out;
}

std::vector<Entry> all() {
  auto parsed = parse(builtin_text());
  if (!parsed) {
    logs::error("brask::catalog", "bundled catalogue failed to parse",
                {logs::display("error", parsed.error())});
    return {};
  }
  return std::move(*parsed);
}

namespace {

// The stored file's bytes, or none when there is no regular file within the bound: a FIFO or
// device placed there must not block the caller, and a larger file is refused as unusable.
std::optional<std::string> stored_bytes(const std::optional<std::filesystem::path>& data_dir) {
  if (!data_dir) return std::nullopt;
  auto bytes = base::read_bounded(*data_dir / stored_file_name, max_list_bytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::vector<Entry> usable_or_builtin(const std::optional<std::string>& bytes) {
  if (bytes) {
    auto parsed = parse(*bytes);
    // An empty array parses without error but would leave nothing to offer, so it falls back like
    // a faulty file.
    if (parsed && !parsed->empty()) return std::move(*parsed);
  }
  return all();
}

}  // namespace

std::vector<Entry> current(const std::optional<std::filesystem::path>& data_dir) {
  return usable_or_builtin(stored_bytes(data_dir));
}

std::shared_ptr<const Listing> Stored::current(const std::optional<std::filesystem::path>& data_dir) {
  auto bytes = stored_bytes(data_dir);
  // Taken only after the file is read, so a slow disk does not make other callers wait. It covers
  // bytes_ and listing_, which must change together.
  std::lock_guard lock(mutex_);
  // The null test matters on the first call: with no stored file, bytes and bytes_ are both empty
  // and compare equal although no listing exists yet.
  if (listing_ && bytes == bytes_) return listing_;
  auto listing = std::make_shared<Listing>();
  listing->entries = usable_or_builtin(bytes);
  listing->json = to_json(listing->entries);
  // Remembered even when the bytes were unusable, so a faulty file is not parsed again on the next
  // call. Callers holding the previous listing keep it intact, since only the pointer is replaced.
  bytes_ = std::move(bytes);
  listing_ = std::move(listing);
  return listing_;
}

}  // namespace catalog
