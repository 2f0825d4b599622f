/*
 * Converts between UTF-8 and the supported encodings, and works out from a profile's label which
 * encoding to use. For encoding, encode reads code points and encode_one finds their bytes through
 * single-byte tables or reverse indexes built on first use; a code point without bytes undoes the
 * whole append. Decoding is a state machine: decode copies ASCII in bulk between characters and
 * hands other bytes to step, which keeps an unfinished character in the members until later bytes,
 * perhaps from the next call, complete it. Malformed input becomes U+FFFD and does not stop the
 * decoding.
 */
#include "charset/charset.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "charset/tables.hpp"

namespace charset {
namespace {

// Stands for malformed input in both directions: next_code_point returns it and Decoder::error
// writes it.
constexpr char32_t replacement = 0xFFFD;

// Labels must be in lower case and the rows in ascending byte order, because resolve lowers its
// key and then searches by halves; a row out of place could be missed.
struct Label {
  std::string_view label;
  Encoding encoding;
};

// The WHATWG labels of the supported encodings, sorted for binary search.
constexpr Label labels[] = {
    {"ansi_x3.4-1968", Encoding::Windows1252},
    {"ascii", Encoding::Windows1252},
    {"big5", Encoding::Big5},
    {"big5-hkscs", Encoding::Big5},
    {"chinese", Encoding::Gbk},
    {"cn-big5", Encoding::Big5},
    {"cp1250", Encoding::Windows1250},
    {"cp1251", Encoding::Windows1251},
    {"cp1252", Encoding::Windows1252},
    {"cp1253", Encoding::Windows1253},
    {"cp1254", Encoding::Windows1254},
    {"cp819", Encoding::Windows1252},
    {"csbig5", Encoding::Big5},
    {"cseuckr", Encoding::EucKr},
    {"cseucpkdfmtjapanese", Encoding::EucJp},
    {"csgb2312", Encoding::Gbk},
    {"csiso58gb231280", Encoding::Gbk},
    {"csisolatin1", Encoding::Windows1252},
    {"csisolatin2", Encoding::Iso8859_2},
    {"csisolatin5", Encoding::Windows1254},
    {"csisolatin9", Encoding::Iso8859_15},
    {"cskoi8r", Encoding::Koi8R},
    {"csksc56011987", Encoding::EucKr},
    {"csshiftjis", Encoding::ShiftJis},
    {"euc-jp", Encoding::EucJp},
    {"euc-kr", Encoding::EucKr},
    {"gb18030", Encoding::Gb18030},
    {"gb2312", Encoding::Gbk},
    {"gb_2312", Encoding::Gbk},
    {"gb_2312-80", Encoding::Gbk},
    {"gbk", Encoding::Gbk},
    {"ibm819", Encoding::Windows1252},
    {"iso-8859-1", Encoding::Windows1252},
    {"iso-8859-15", Encoding::Iso8859_15},
    {"iso-8859-2", Encoding::Iso8859_2},
    {"iso-8859-9", Encoding::Windows1254},
    {"iso-ir-100", Encoding::Windows1252},
    {"iso-ir-101", Encoding::Iso8859_2},
    {"iso-ir-148", Encoding::Windows1254},
    {"iso-ir-149", Encoding::EucKr},
    {"iso-ir-58", Encoding::Gbk},
    {"iso8859-1", Encoding::Windows1252},
    {"iso8859-15", Encoding::Iso8859_15},
    {"iso8859-2", Encoding::Iso8859_2},
    {"iso8859-9", Encoding::Windows1254},
    {"iso88591", Encoding::Windows1252},
    {"iso885915", Encoding::Iso8859_15},
    {"iso88592", Encoding::Iso8859_2},
    {"iso88599", Encoding::Windows1254},
    {"iso_8859-1", Encoding::Windows1252},
    {"iso_8859-15", Encoding::Iso8859_15},
    {"iso_8859-1:1987", Encoding::Windows1252},
    {"iso_8859-2", Encoding::Iso8859_2},
    {"iso_8859-2:1987", Encoding::Iso8859_2},
    {"iso_8859-9", Encoding::Windows1254},
    {"iso_8859-9:1989", Encoding::Windows1254},
    {"koi", Encoding::Koi8R},
    {"koi8", Encoding::Koi8R},
    {"koi8-r", Encoding::Koi8R},
    {"koi8_r", Encoding::Koi8R},
    {"korean", Encoding::EucKr},
    {"ks_c_5601-1987", Encoding::EucKr},
    {"ks_c_5601-1989", Encoding::EucKr},
    {"ksc5601", Encoding::EucKr},
    {"ksc_5601", Encoding::EucKr},
    {"l1", Encoding::Windows1252},
    {"l2", Encoding::Iso8859_2},
    {"l5", Encoding::Windows1254},
    {"l9", Encoding::Iso8859_15},
    {"latin1", Encoding::Windows1252},
    {"latin2", Encoding::Iso8859_2},
    {"latin5", Encoding::Windows1254},
    {"ms932", Encoding::ShiftJis},
    {"ms_kanji", Encoding::ShiftJis},
    {"shift-jis", Encoding::ShiftJis},
    {"shift_jis", Encoding::ShiftJis},
    {"sjis", Encoding::ShiftJis},
    {"unicode-1-1-utf-8", Encoding::Utf8},
    {"unicode11utf8", Encoding::Utf8},
    {"unicode20utf8", Encoding::Utf8},
    {"us-ascii", Encoding::Windows1252},
    {"utf-8", Encoding::Utf8},
    {"utf8", Encoding::Utf8},
    {"windows-1250", Encoding::Windows1250},
    {"windows-1251", Encoding::Windows1251},
    {"windows-1252", Encoding::Windows1252},
    {"windows-1253", Encoding::Windows1253},
    {"windows-1254", Encoding::Windows1254},
    {"windows-31j", Encoding::ShiftJis},
    {"windows-949", Encoding::EucKr},
    {"x-cp1250", Encoding::Windows1250},
    {"x-cp1251", Encoding::Windows1251},
    {"x-cp1252", Encoding::Windows1252},
    {"x-cp1253", Encoding::Windows1253},
    {"x-cp1254", Encoding::Windows1254},
    {"x-euc-jp", Encoding::EucJp},
    {"x-gbk", Encoding::Gbk},
    {"x-sjis", Encoding::ShiftJis},
    {"x-unicode20utf8", Encoding::Utf8},
    {"x-x-big5", Encoding::Big5},
};

}  // namespace

// These are Unicode's White_Space characters, so trim also strips the no-break space U+00A0 and
// the ideographic space U+3000, not just ASCII blanks.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Covers the C0 controls, DEL and the C1 controls U+0080 to U+009F.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// A malformed sequence (its longest valid prefix) is one U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // Needs i < s.size(), and always moves i forward by at least one byte, so loops over a text come
  // to an end. Example: E2 82 AC starts with cp = 2, becomes 0x82 after the second byte and 0x20AC
  // after the third.
  const auto b = static_cast<std::uint8_t>(s[i++]);
  if (b < 0x80) return b;
  // The bounds apply to the next continuation byte. Only the first one is ever narrowed: after E0
  // and F0 to refuse overlong forms, after ED to refuse surrogates, and after F4 to stay within
  // U+10FFFF.
  std::uint8_t needed = 0, lower = 0x80, upper = 0xBF;
  char32_t cp = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    needed = 1, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    needed = 2, cp = b & 0x0F;
    if (b == 0xE0) lower = 0xA0;
    if (b == 0xED) upper = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    needed = 3, cp = b & 0x07;
    if (b == 0xF0) lower = 0x90;
    if (b == 0xF4) upper = 0x8F;
  } else {
    return replacement;
  }
  for (; needed > 0; --needed) {
    if (i >= s.size()) return replacement;
    // i has not passed this byte yet, so a byte that breaks the sequence is read again as the
    // start of the next character: E2 41 gives U+FFFD and then "A".
    const auto c = static_cast<std::uint8_t>(s[i]);
    if (c < lower || c > upper) return replacement;
    lower = 0x80, upper = 0xBF;
    cp = (cp << 6) | (c & 0x3F);
    ++i;
  }
  return cp;
}

namespace {

// The tables cover bytes 0x80 to 0xFF, so entry 0 belongs to byte 0x80. A null result means the
// encoding is not single-byte; encode_one and Decoder::step both use it to choose their path, so a
// new single-byte encoding has to be added here.
const std::array<std::uint16_t, 128>* single_byte_table(Encoding e) {
  switch (e) {
    case Encoding::Windows1252: return &tables::windows_1252;
    case Encoding::Iso8859_15: return &tables::iso_8859_15;
    case Encoding::Windows1250: return &tables::windows_1250;
    case Encoding::Iso8859_2: return &tables::iso_8859_2;
    case Encoding::Windows1251: return &tables::windows_1251;
    case Encoding::Koi8R: return &tables::koi8_r;
    case Encoding::Windows1253: return &tables::windows_1253;
    case Encoding::Windows1254: return &tables::windows_1254;
    default: return nullptr;
  }
}

// Code point to pointer, for the encoders: the standard's "index pointer", by binary search.
class Reverse {
 public:
  template <class Index, class Keep>
  Reverse(const Index& index, Keep keep) {
    // A zero in the index marks a pointer without a character. `keep` filters by pointer, so an
    // encoder can leave out positions that the decoder still reads.
    for (std::uint32_t p = 0; p < index.size(); ++p)
      if (index[p] != 0 && keep(p)) pairs_.push_back({static_cast<std::uint32_t>(index[p]), p});
    // Stable, so that equal code points stay in pointer order and the first pointer comes first.
    std::stable_sort(pairs_.begin(), pairs_.end(), [](auto& a, auto& b) { return a.first < b.first; });
  }
  std::optional<std::uint32_t> first(char32_t cp) const {
    // Pairs compare by code point and then by pointer, so searching for {cp, 0} lands on the
    // smallest pointer of cp, or on a later code point when cp is absent.
    auto it = std::lower_bound(pairs_.begin(), pairs_.end(), std::pair<std::uint32_t, std::uint32_t>{cp, 0});
    if (it == pairs_.end() || it->first != cp) return std::nullopt;
    return it->second;
  }
  std::optional<std::uint32_t> last(char32_t cp) const {
    // The largest possible pointer puts the search just past the last pair of cp, so the pair
    // before it is the answer if it belongs to cp at all.
    auto it = std::upper_bound(pairs_.begin(), pairs_.end(), std::pair<std::uint32_t, std::uint32_t>{cp, UINT32_MAX});
    if (it == pairs_.begin() || (it - 1)->first != cp) return std::nullopt;
    return (it - 1)->second;
  }

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs_;
};

// Built on the first call and kept for the life of the program. Initialisation of a local static
// is thread-safe, so encoders on several threads can share it. The other reverse indexes work the
// same way.
const Reverse& gb18030_reverse() {
  static const Reverse r(tables::gb18030_index, [](std::uint32_t) { return true; });
  return r;
}
const Reverse& big5_reverse() {
  // Pointers below (0xA1 - 0x81) * 157 are Hong Kong additions that encoders never produce.
  static const Reverse r(tables::big5_index, [](std::uint32_t p) { return p >= (0xA1 - 0x81) * 157; });
  return r;
}
const Reverse& euc_kr_reverse() {
  static const Reverse r(tables::euc_kr_index, [](std::uint32_t) { return true; });
  return r;
}
const Reverse& jis0208_reverse() {
  static const Reverse r(tables::jis0208_index, [](std::uint32_t) { return true; });
  return r;
}
const Reverse& shift_jis_reverse() {
  // Shift_JIS leaves out the duplicated NEC rows 89 to 92.
  static const Reverse r(tables::jis0208_index, [](std::uint32_t p) { return p < 8272 || p > 8835; });
  return r;
}

// Maps a four-byte pointer to its code point. Pointers outside the two valid spans have none, and
// 7457 is a single exception that the ranges do not express.
std::optional<char32_t> gb18030_range_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return std::nullopt;
  if (pointer == 7457) return 0xE7C7;
  const auto& r = tables::gb18030_ranges;
  // Finds the first row that starts after the pointer and steps back to the row that contains it;
  // the offset within that row carries over to the code point. The step back needs the first row
  // to start at or below any pointer passed in.
  auto it = std::upper_bound(r.begin(), r.end(), pointer, [](std::uint32_t p, const auto& row) { return p < row.pointer; });
  --it;
  return it->code_point + pointer - it->pointer;
}

// The inverse of gb18030_range_code_point, with the same exception. It yields a pointer for
// whatever it is given, so the caller must first try the two-byte index and exclude what has no
// bytes at all.
std::uint32_t gb18030_range_pointer(char32_t cp) {
  if (cp == 0xE7C7) return 7457;
  const auto& r = tables::gb18030_ranges;
  auto it = std::upper_bound(r.begin(), r.end(), cp, [](char32_t c, const auto& row) { return c < row.code_point; });
  --it;
  return it->pointer + cp - it->code_point;
}

// One code point in a multi-byte or single-byte encoding; false when it has no bytes there.
bool encode_one(char32_t cp, Encoding e, std::string& out) {
  auto put = [&](unsigned b) { out.push_back(static_cast<char>(b)); };
  // ASCII is the same byte in all the supported encodings, so it is settled before any table is
  // consulted.
  if (cp < 0x80) {
    put(cp);
    return true;
  }
  if (const auto* table = single_byte_table(e)) {
    // cp is at least 0x80 here, so the zero entries of unassigned bytes can never match.
    for (unsigned i = 0; i < 128; ++i)
      if ((*table)[i] == cp) {
        put(0x80 + i);
        return true;
      }
    return false;
  }
  switch (e) {
    case Encoding::Utf8: append_utf8(out, cp); return true;
    case Encoding::Gb18030:
    case Encoding::Gbk: {
      const bool gbk = e == Encoding::Gbk;
      // The index gives its old pointer to U+3000, and no range covers it.
      if (cp == 0xE5E5) return false;
      // In GBK the euro sign is the single byte 0x80; in GB18030 it goes through the index like
      // other characters.
      if (gbk && cp == 0x20AC) {
        put(0x80);
        return true;
      }
      if (auto p = gb18030_reverse().first(cp)) {
        // Each lead byte covers 190 trails, 0x40 to 0xFE without 0x7F. The changing offset skips
        // that gap: trail 62 becomes 0x7E and trail 63 becomes 0x80.
        const unsigned trail = *p % 190;
        put(*p / 190 + 0x81);
        put(trail + (trail < 0x3F ? 0x40 : 0x41));
        return true;
      }
      // GBK has no four-byte form, so a code point missing from the index cannot be written in it.
      if (gbk) return false;
      std::uint32_t p = gb18030_range_pointer(cp);
      // The pointer is split into digits of mixed base: the second and fourth bytes have 10
      // values, the third has 126. Pointer 189000 is 15 * 12600 with nothing left over, which
      // gives 90 30 81 30.
      put(p / (10 * 126 * 10) + 0x81);
      p %= 10 * 126 * 10;
      put(p / (10 * 126) + 0x30);
      p %= 10 * 126;
      put(p / 10 + 0x81);
      put(p % 10 + 0x30);
      return true;
    }
    case Encoding::Big5: {
      // These six code points occur at more than one pointer, and the encoding standard takes the
      // last one for them and the first for the rest.
      const bool last = cp == 0x2550 || cp == 0x255E || cp == 0x2561 || cp == 0x256A || cp == 0x5341 || cp == 0x5345;
      auto p = last ? big5_reverse().last(cp) : big5_reverse().first(cp);
      if (!p) return false;
      // Trails run from 0x40 to 0x7E and then from 0xA1 to 0xFE, 157 in all, so trail 62 becomes
      // 0x7E and trail 63 becomes 0xA1.
      const unsigned trail = *p % 157;
      put(*p / 157 + 0x81);
      put(trail + (trail < 0x3F ? 0x40 : 0x62));
      return true;
    }
    case Encoding::EucKr: {
      auto p = euc_kr_reverse().first(cp);
      if (!p) return false;
      put(*p / 190 + 0x81);
      put(*p % 190 + 0x41);
      return true;
    }
    case Encoding::ShiftJis: {
      if (cp == 0x80) {
        put(0x80);
        return true;
      }
      // The yen sign and the overline share the bytes of the ASCII backslash and tilde. This does
      // not survive a round trip: Decoder::step reads 0x5C and 0x7E back as ASCII.
      if (cp == 0xA5) return put(0x5C), true;
      if (cp == 0x203E) return put(0x7E), true;
      if (cp >= 0xFF61 && cp <= 0xFF9F) return put(cp - 0xFF61 + 0xA1), true;
      // The minus sign is replaced by the fullwidth hyphen-minus before the lookup.
      if (cp == 0x2212) cp = 0xFF0D;
      auto p = shift_jis_reverse().first(cp);
      if (!p) return false;
      // Lead bytes jump from 0x9F to 0xE0, because the bytes 0xA1 to 0xDF between them are
      // halfwidth katakana on their own: lead 30 becomes 0x9F and lead 31 becomes 0xE0.
      const unsigned lead = *p / 188, trail = *p % 188;
      put(lead + (lead < 0x1F ? 0x81 : 0xC1));
      put(trail + (trail < 0x3F ? 0x40 : 0x41));
      return true;
    }
    case Encoding::EucJp: {
      if (cp == 0xA5) return put(0x5C), true;
      if (cp == 0x203E) return put(0x7E), true;
      // Halfwidth katakana take two bytes here, a fixed 0x8E and then the byte Shift_JIS would
      // use: U+FF61 becomes 8E A1.
      if (cp >= 0xFF61 && cp <= 0xFF9F) return put(0x8E), put(cp - 0xFF61 + 0xA1), true;
      if (cp == 0x2212) cp = 0xFF0D;
      // Only JIS X 0208 is searched. The decoder also reads three-byte JIS X 0212 characters, but
      // the encoder never writes them.
      auto p = jis0208_reverse().first(cp);
      if (!p) return false;
      put(*p / 94 + 0xA1);
      put(*p % 94 + 0xA1);
      return true;
    }
    default: return false;
  }
}

bool is_ascii(std::uint8_t b) { return b < 0x80; }

}  // namespace

std::string_view name(Encoding e) {
  // Without a default case, a compiler that checks enum switches can point out an encoding missing
  // here. The return after the switch serves only values outside the enum.
  switch (e) {
    case Encoding::Utf8: return "UTF-8";
    case Encoding::Windows1252: return "windows-1252";
    case Encoding::Iso8859_15: return "ISO-8859-15";
    case Encoding::Windows1250: return "windows-1250";
    case Encoding::Iso8859_2: return "ISO-8859-2";
    case Encoding::Windows1251: return "windows-1251";
    case Encoding::Koi8R: return "KOI8-R";
    case Encoding::Windows1253: return "windows-1253";
    case Encoding::Windows1254: return "windows-1254";
    case Encoding::Gb18030: return "gb18030";
    case Encoding::Gbk: return "GBK";
    case Encoding::Big5: return "Big5";
    case Encoding::EucKr: return "EUC-KR";
    case Encoding::ShiftJis: return "Shift_JIS";
    case Encoding::EucJp: return "EUC-JP";
  }
  return "UTF-8";
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    std::size_t i = begin;
    if (!is_white_space(next_code_point(text, i))) break;
    begin = i;
  }
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    // The sequence must decode to exactly the bytes stepped over. With E3 80 80 followed by a
    // stray 80, the step back reaches E3, but decoding ends one byte short of `end`, so trimming
    // stops there.
    std::size_t i = start;
    const char32_t c = next_code_point(text, i);
    if (i != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<Encoding> resolve(std::string_view label) {
  std::string key(trim(label));
  // No label in the table is this long, so this only spares the work on oversized settings.
  if (key.size() > 32) return std::nullopt;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The standard maps these to windows-1252; a game saying ASCII is better read as UTF-8.
  if (key == "ascii" || key == "us-ascii" || key == "iso-ir-6" || key == "ansi_x3.4-1968") return std::nullopt;
  auto it = std::lower_bound(std::begin(labels), std::end(labels), key,
                             [](const Label& l, const std::string& k) { return l.label < k; });
  if (it == std::end(labels) || it->label != key) return std::nullopt;
  return it->encoding;
}

// A label that resolves comes back without text. One that does not falls back to UTF-8 and carries
// a shortened copy of the setting, so a caller can tell a bad label from a good one.
ProfileEncoding read_profile(const std::optional<std::string>& setting) {
  if (!setting) return {};
  if (auto e = resolve(*setting)) return {*e, std::nullopt};
  std::string shown;
  std::size_t count = 0;
  // The limit counts code points, not bytes, and skipped control characters do not use it up.
  // Malformed bytes come out as U+FFFD, so the copy is valid UTF-8 whatever the setting held.
  for (std::size_t i = 0; i < setting->size() && count < 32;) {
    const char32_t c = next_code_point(*setting, i);
    if (is_control(c)) continue;
    append_utf8(shown, c);
    ++count;
  }
  return {Encoding::Utf8, std::move(shown)};
}

Encoding of_profile(const std::optional<std::string>& setting) { return read_profile(setting).encoding; }

// Does not check its argument, so callers must not pass surrogates or values above U+10FFFF.
// Example: U+FF61 takes the three-byte branch and becomes EF BD A1.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// All or nothing: on the first code point the encoding lacks, `out` is cut back to its length on
// entry and that code point is returned. An empty result means success. Malformed UTF-8 in `text`
// is treated as U+FFFD.
std::optional<char32_t> encode(std::string_view text, Encoding e, std::string& out) {
  const std::size_t start = out.size();
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = next_code_point(text, i);
    if (!encode_one(cp, e, out)) {
      out.resize(start);
      return cp;
    }
  }
  return std::nullopt;
}

bool Decoder::decode(std::string_view bytes, std::string& out) {
  // Only the error flag is reset for each call. The rest of the state lives on, so a character may
  // be split between two calls; its first bytes produce no output until the rest arrive.
  malformed_ = false;
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    // A byte below 0x80 may be the trail of a multi-byte character, so the shortcut is taken only
    // when none is pending. Testing first_ is enough, since second_, third_ and jis0212_ are set
    // only while first_ is.
    if (b < 0x80 && needed_ == 0 && first_ == 0) {
      // Every supported encoding reads ASCII as itself between characters.
      std::size_t j = i + 1;
      while (j + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, bytes.data() + j, 8);
        if (w & 0x8080808080808080ull) break;
        j += 8;
      }
      while (j < n && static_cast<std::uint8_t>(bytes[j]) < 0x80) ++j;
      out.append(bytes.data() + i, j - i);
      // Output has begun, so a later U+FEFF is an ordinary character and not a byte order mark.
      bom_checked_ = true;
      i = j;
      continue;
    }
    step(b, out);
    ++i;
  }
  return malformed_;
}

void Decoder::error(std::string& out) {
  malformed_ = true;
  bom_checked_ = true;
  append_utf8(out, replacement);
}

void Decoder::step_utf8(std::uint8_t b, std::string& out) {
  if (needed_ == 0) {
    if (b < 0x80) {
      bom_checked_ = true;
      out.push_back(static_cast<char>(b));
    } else if (b >= 0xC2 && b <= 0xDF) {
      needed_ = 1, code_point_ = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      // The bounds narrow the second byte to shut out overlong forms, surrogates and values past
      // U+10FFFF, as in next_code_point, but are members because that byte may come in a later
      // call.
      if (b == 0xE0) lower_ = 0xA0;
      if (b == 0xED) upper_ = 0x9F;
      needed_ = 2, code_point_ = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (b == 0xF0) lower_ = 0x90;
      if (b == 0xF4) upper_ = 0x8F;
      needed_ = 3, code_point_ = b & 0x07;
    } else {
      error(out);
    }
    return;
  }
  if (b < lower_ || b > upper_) {
    // The state must be clean before the byte is read again as a possible lead. That also keeps
    // the recursion to one level, since with needed_ at 0 this branch cannot be reached.
    code_point_ = 0, needed_ = 0, seen_ = 0, lower_ = 0x80, upper_ = 0xBF;
    error(out);
    step_utf8(b, out);
    return;
  }
  lower_ = 0x80, upper_ = 0xBF;
  code_point_ = (code_point_ << 6) | (b & 0x3F);
  if (++seen_ != needed_) return;
  const char32_t cp = code_point_;
  code_point_ = 0, needed_ = 0, seen_ = 0;
  // Only the very first character can be a byte order mark, and it is dropped. After ASCII or an
  // error the flag is already set, so U+FEFF is then kept.
  if (!bom_checked_) {
    bom_checked_ = true;
    if (cp == 0xFEFF) return;
  }
  append_utf8(out, cp);
}

// Each branch clears the pending bytes before it emits or reads a byte again, because a repeated
// step would otherwise take them for part of its own character.
void Decoder::step(std::uint8_t b, std::string& out) {
  auto emit = [&](char32_t cp) { append_utf8(out, cp); };
  // The standard's "prepend": an error, then the byte read again from a clean state.
  auto error_then = [&](std::uint8_t again) {
    error(out);
    step(again, out);
  };
  if (encoding_ == Encoding::Utf8) return step_utf8(b, out);
  if (const auto* table = single_byte_table(encoding_)) {
    if (b < 0x80) return emit(b);
    // A zero entry is a byte the encoding leaves unassigned, which counts as malformed.
    const char32_t cp = (*table)[b - 0x80];
    return cp ? emit(cp) : error(out);
  }
  switch (encoding_) {
    case Encoding::Gb18030:
    case Encoding::Gbk: {
      if (third_ != 0) {
        if (b < 0x30 || b > 0x39) {
          // A failed four-byte sequence costs only its first byte; the other three are read anew.
          // For 81 30 81 41 the output is U+FFFD, then "0", and then 81 41 is taken as a two-byte
          // character.
          const std::uint8_t s = second_, t = third_;
          first_ = second_ = third_ = 0;
          error(out);
          step(s, out);
          step(t, out);
          step(b, out);
          return;
        }
        // Undoes the digit split of encode_one: 90 30 81 30 gives 15 * 12600 = 189000, and 81 30
        // 81 30 gives 0.
        const std::uint32_t pointer = (first_ - 0x81) * (10 * 126 * 10) + (second_ - 0x30) * (10 * 126) +
                                      (third_ - 0x81) * 10 + b - 0x30;
        first_ = second_ = third_ = 0;
        auto cp = gb18030_range_code_point(pointer);
        return cp ? emit(*cp) : error(out);
      }
      if (second_ != 0) {
        if (b >= 0x81 && b <= 0xFE) {
          third_ = b;
          return;
        }
        const std::uint8_t s = second_;
        first_ = second_ = 0;
        error(out);
        step(s, out);
        step(b, out);
        return;
      }
      if (first_ != 0) {
        // A digit as the second byte announces the four-byte form. No two-byte trail is that low,
        // so the two forms cannot be confused.
        if (b >= 0x30 && b <= 0x39) {
          second_ = b;
          return;
        }
        const std::uint8_t lead = first_;
        first_ = 0;
        if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE)) {
          const unsigned pointer = (lead - 0x81) * 190 + (b - (b < 0x7F ? 0x40 : 0x41));
          if (pointer < tables::gb18030_index.size() && tables::gb18030_index[pointer] != 0)
            return emit(tables::gb18030_index[pointer]);
        }
        // If a pair has no character, an ASCII second byte is kept and only the lead is lost, so a
        // stray lead cannot swallow a line break: 81 0A gives U+FFFD and a newline. Any other
        // second byte goes into the same U+FFFD. The other multi-byte encodings do likewise.
        return is_ascii(b) ? error_then(b) : error(out);
      }
      if (b < 0x80) return emit(b);
      // Read as the euro sign in GB18030 too, although the encoder writes this byte only for GBK.
      if (b == 0x80) return emit(0x20AC);
      if (b <= 0xFE) {
        first_ = b;
        return;
      }
      return error(out);
    }
    case Encoding::Big5: {
      if (first_ != 0) {
        const std::uint8_t lead = first_;
        first_ = 0;
        if ((b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE)) {
          // The inverse of the encoder's split. Example: 88 62 gives 7 * 157 + 34 = 1133, the
          // first of the special pointers below.
          const unsigned pointer = (lead - 0x81) * 157 + (b - (b < 0x7F ? 0x40 : 0x62));
          // Four pointers stand for a letter and a combining mark.
          switch (pointer) {
            case 1133: return emit(0x00CA), emit(0x0304);
            case 1135: return emit(0x00CA), emit(0x030C);
            case 1164: return emit(0x00EA), emit(0x0304);
            case 1166: return emit(0x00EA), emit(0x030C);
            default: break;
          }
          if (pointer < tables::big5_index.size() && tables::big5_index[pointer] != 0)
            return emit(tables::big5_index[pointer]);
        }
        return is_ascii(b) ? error_then(b) : error(out);
      }
      if (b < 0x80) return emit(b);
      if (b >= 0x81 && b <= 0xFE) {
        first_ = b;
        return;
      }
      return error(out);
    }
    case Encoding::EucKr: {
      if (first_ != 0) {
        const std::uint8_t lead = first_;
        first_ = 0;
        if (b >= 0x41 && b <= 0xFE) {
          const unsigned pointer = (lead - 0x81) * 190 + (b - 0x41);
          if (pointer < tables::euc_kr_index.size() && tables::euc_kr_index[pointer] != 0)
            return emit(tables::euc_kr_index[pointer]);
        }
        return is_ascii(b) ? error_then(b) : error(out);
      }
      if (b < 0x80) return emit(b);
      if (b >= 0x81 && b <= 0xFE) {
        first_ = b;
        return;
      }
      return error(out);
    }
    case Encoding::ShiftJis: {
      if (first_ != 0) {
        const std::uint8_t lead = first_;
        first_ = 0;
        if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC)) {
          // The lead offset closes the gap between 0x9F and 0xE0. Example: F0 40 gives 47 * 188 =
          // 8836, the start of the user-defined area, and so becomes U+E000.
          const unsigned pointer = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + b - (b < 0x7F ? 0x40 : 0x41);
          // The end-user-defined area maps onto the private use area.
          if (pointer >= 8836 && pointer <= 10715) return emit(0xE000 - 8836 + pointer);
          if (pointer < tables::jis0208_index.size() && tables::jis0208_index[pointer] != 0)
            return emit(tables::jis0208_index[pointer]);
        }
        return is_ascii(b) ? error_then(b) : error(out);
      }
      // The limit includes 0x80, which passes through as U+0080, just as encode_one writes it.
      if (b <= 0x80) return emit(b);
      if (b >= 0xA1 && b <= 0xDF) return emit(0xFF61 - 0xA1 + b);
      if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
        first_ = b;
        return;
      }
      return error(out);
    }
    case Encoding::EucJp: {
      if (first_ == 0x8E && b >= 0xA1 && b <= 0xDF) {
        first_ = 0;
        return emit(0xFF61 - 0xA1 + b);
      }
      // Prefix 0x8F starts a three-byte character. The flag remembers the table, and the second
      // byte takes the place of the prefix in first_, so the third byte completes the pair like an
      // ordinary one.
      if (first_ == 0x8F && b >= 0xA1 && b <= 0xFE) {
        jis0212_ = true;
        first_ = b;
        return;
      }
      if (first_ != 0) {
        const std::uint8_t lead = first_;
        first_ = 0;
        // Copied and cleared before anything can fail, so a broken three-byte character does not
        // send the next one to the wrong table.
        const bool from_jis0212 = jis0212_;
        jis0212_ = false;
        // The lead has to be tested again because first_ may still hold the prefix 0x8E or 0x8F,
        // when the byte after it did not fit.
        if (lead >= 0xA1 && lead <= 0xFE && b >= 0xA1 && b <= 0xFE) {
          const unsigned pointer = (lead - 0xA1) * 94 + b - 0xA1;
          const std::uint16_t cp = from_jis0212
                                       ? (pointer < tables::jis0212_index.size() ? tables::jis0212_index[pointer] : 0)
                                       : (pointer < tables::jis0208_index.size() ? tables::jis0208_index[pointer] : 0);
          if (cp != 0) return emit(cp);
        }
        return is_ascii(b) ? error_then(b) : error(out);
      }
      if (b < 0x80) return emit(b);
      if (b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE)) {
        first_ = b;
        return;
      }
      return error(out);
    }
    default: return error(out);
  }
}

}  // namespace charset
