/*
 * Gathers the code carried by a plugin's rules, finds the capabilities a Lua text names, and
 * hashes rules and Lua into one fingerprint. The capability search looks at plain text and does
 * not parse Lua, so a name inside a comment or a string counts as well.
 */
#include "plugin/digest.hpp"

#include <openssl/evp.h>

#include <array>
#include <memory>

#include "json/codec.hpp"

namespace plugin {
namespace {

struct CapabilityNames {
  Capability capability;
  // As wide as the longest row, storage with six names; a longer row needs a larger array.
  std::array<std::string_view, 6> names;  // unused slots stay empty
};

// In the order of every derived list.
constexpr CapabilityNames api_names[] = {
    {Capability::send, {"Send"}},
    {Capability::echo, {"Echo", "EchoTo", "Note"}},
    {Capability::storage,
     {"Db", "SharedDb", "DatabaseOpen", "DatabaseExec", "DatabaseQuery", "DatabaseClose"}},
    {Capability::gmcp, {"Gmcp"}},
    {Capability::mssp, {"Mssp"}},
    {Capability::diagnostics, {"Diag"}},
};

// ASCII only: the bytes of other UTF-8 characters count as word boundaries.
bool word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A hit inside a longer word is passed over and the search goes on: in "SendAll Send" the first
// hit is followed by A, the second stands alone. The name must not be empty, or the search could
// stay in one place forever.
bool occurs_as_word(std::string_view text, std::string_view name) {
  for (std::size_t at = text.find(name); at != std::string_view::npos;
       at = text.find(name, at + name.size())) {
    bool starts = at == 0 || !word_byte(text[at - 1]);
    std::size_t end = at + name.size();
    bool ends = end == text.size() || !word_byte(text[end]);
    if (starts && ends) return true;
  }
  return false;
}

void append_code(std::vector<std::string_view>& out, const trigger::Action& action) {
  if (const auto* code = std::get_if<trigger::action::Code>(&action)) out.push_back(code->source);
}

}  // namespace

std::vector<std::string_view> rule_sources(const Rules& rules) {
  std::vector<std::string_view> out;
  for (const auto& t : rules.triggers) append_code(out, t.action);
  for (const auto& a : rules.aliases) append_code(out, a.action);
  for (const auto& m : rules.macros) append_code(out, m.action);
  for (const auto& t : rules.timers)
    if (t.code) out.push_back(t.command);
  return out;
}

std::vector<Capability> derive_caps(std::string_view lua) {
  std::vector<Capability> caps;
  for (const auto& row : api_names) {
    for (auto name : row.names) {
      // Skips the unused slots, which occurs_as_word cannot take. One hit settles the row, so a
      // capability is listed once.
      if (!name.empty() && occurs_as_word(lua, name)) {
        caps.push_back(row.capability);
        break;
      }
    }
  }
  return caps;
}

std::string digest(const Rules& rules, std::string_view lua) {
  const std::string json = json::to_compact(rules);
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  const unsigned char zero = 0;
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx.get(), json.data(), json.size());
  // Marks where the JSON ends. Without it, text moved from the end of one part to the start of the
  // other would give the same hash.
  EVP_DigestUpdate(ctx.get(), &zero, 1);
  EVP_DigestUpdate(ctx.get(), lua.data(), lua.size());
  EVP_DigestFinal_ex(ctx.get(), hash, &len);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 6; ++i) {
    // High half first: a byte 0x3f becomes "3f".
    out += hex[hash[i] >> 4];
    out += hex[hash[i] & 0xF];
  }
  return out;
}

}  // namespace plugin
