// The reader of JSON text. Its grammar and its messages follow RFC 8259 and the wording the
// stored files' error texts use; the position of a failure is the line, and the count of bytes
// read on that line, where reading stopped.

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "base/utf8.hpp"
#include "json/errors.hpp"
#include "json/source.hpp"

namespace json {

// A tree reader whose failures carry " at line L column C" of `at` in `text`.
std::unique_ptr<Source> tree_source_at(Node node, std::string_view text, std::size_t at);
// Defined at the end of the json namespace below, outside the unnamed one, because the tree reader
// in tree_source.cpp links to it too. A change of signature must be made in both places.
std::string position_suffix(std::string_view text, std::size_t at);

namespace {

constexpr std::string_view eof_value = "EOF while parsing a value";
constexpr std::string_view eof_list = "EOF while parsing a list";
constexpr std::string_view eof_object = "EOF while parsing an object";
constexpr std::string_view eof_string = "EOF while parsing a string";
constexpr std::string_view expected_colon = "expected `:`";
constexpr std::string_view expected_list_comma = "expected `,` or `]`";
constexpr std::string_view expected_object_comma = "expected `,` or `}`";
constexpr std::string_view expected_ident = "expected ident";
constexpr std::string_view expected_value = "expected value";
constexpr std::string_view invalid_escape = "invalid escape";
constexpr std::string_view invalid_number = "invalid number";
constexpr std::string_view number_out_of_range = "number out of range";
constexpr std::string_view invalid_code_point = "invalid unicode code point";
constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view key_must_be_string = "key must be a string";
constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
constexpr std::string_view trailing_comma = "trailing comma";
constexpr std::string_view trailing_characters = "trailing characters";
constexpr std::string_view end_of_hex_escape = "unexpected end of hex escape";
constexpr std::string_view recursion_limit = "recursion limit exceeded";

// Writes one code point as one to four UTF-8 bytes, the lead byte carrying the top bits and each
// later byte six more. For 0x20AC the third branch gives E2, 82, AC. It does not reject
// surrogates; parse_string has paired or refused them before calling.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Gives -1 for a byte that is no hex digit, which hex4 turns into an error; 'b' and 'B' both give
// 11.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes an int so that the -1 from peek_byte at the end of the text simply counts as no digit, and
// number loops stop there without a bounds check.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A one-pass reader with a single cursor, i_. Callers drive it: peek tells the kind without
// reading the value, a typed method reads it, and containers are walked by begin, next and end
// calls. The text is viewed, not copied, so it must outlive the reader.
class TextSource final : public Source {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}

  // Decides by the first byte alone and leaves it unread, so asking twice gives the same answer.
  // Spaces and a pending colon are consumed on the way. A text such as "txt" is still called a
  // boolean here and fails later in ident.
  base::Result<Kind> peek() override {
    if (auto st = value_start(); !st) return base::err(st.take_error());
    const int c = peek_byte();
    if (c < 0) return base::err(peek_error(eof_value));
    switch (c) {
      case 'n': return Kind::null;
      case 't':
      case 'f': return Kind::boolean;
      case '"': return Kind::string;
      case '[': return Kind::array;
      case '{': return Kind::object;
      default:
        // A lone '-' passes as a number here; parse_number refuses it when the value is read.
        if (c == '-' || is_digit(c)) return Kind::number;
        return base::err(peek_error(expected_value));
    }
  }

  base::Status null(std::string_view expected) override {
    auto kind = peek();
    if (!kind) return base::err(kind.take_error());
    if (*kind != Kind::null) return base::err(invalid_type(expected));
    ++i_;
    return ident("ull");
  }

  base::Result<bool> boolean(std::string_view expected) override {
    auto kind = peek();
    if (!kind) return base::err(kind.take_error());
    if (*kind != Kind::boolean) return base::err(invalid_type(expected));
    // peek has let through just 't' or 'f', so one comparison settles the value, and ident then
    // checks the remaining letters.
    const bool value = text_[i_++] == 't';
    if (auto st = ident(value ? "rue" : "alse"); !st) return base::err(st.take_error());
    return value;
  }

  base::Result<Number> number(std::string_view expected) override {
    auto kind = peek();
    if (!kind) return base::err(kind.take_error());
    if (*kind != Kind::number) return base::err(invalid_type(expected));
    return parse_number();
  }

  base::Result<std::string> string(std::string_view expected) override {
    auto kind = peek();
    if (!kind) return base::err(kind.take_error());
    if (*kind != Kind::string) return base::err(invalid_type(expected));
    ++i_;
    return parse_string();
  }

  base::Status begin_object(std::string_view expected) override {
    auto kind = peek();
    if (!kind) return base::err(kind.take_error());
    if (*kind != Kind::object) return base::err(invalid_type(expected));
    // The depth is checked before the brace is consumed and before a flag is pushed, so a refusal
    // points at the brace and leaves depth_ and first_ in step.
    if (auto st = enter(); !st) return st;
    ++i_;
    first_.push_back(true);
    return {};
  }

  // Reads the comma, if one is due, and the key, but not the colon. At the closing brace it
  // returns an empty optional and leaves the brace for end_object. An object must be open, since
  // first_.back() needs an entry.
  base::Result<std::optional<std::string>> next_key() override {
    const bool first = first_.back();
    skip_space();
    int c = peek_byte();
    if (c < 0) return base::err(peek_error(eof_object));
    // Tested before the first-member flag, so both "{}" and the end of a filled object come out
    // here.
    if (c == '}') return std::optional<std::string>();
    if (first) {
      first_.back() = false;
      if (c != '"') return base::err(peek_error(key_must_be_string));
    } else if (c == ',') {
      ++i_;
      skip_space();
      c = peek_byte();
      if (c < 0) return base::err(peek_error(eof_value));
      // The comma is already consumed, so a brace now means a text like {"a":1,} and gets its own
      // message.
      if (c == '}') return base::err(peek_error(trailing_comma));
      if (c != '"') return base::err(peek_error(key_must_be_string));
    } else {
      return base::err(peek_error(expected_object_comma));
    }
    ++i_;
    auto key = parse_string();
    if (!key) return base::err(key.take_error());
    // The colon is left to value_start, so a missing one is reported when the member's value is
    // asked for, not here.
    colon_pending_ = true;
    return std::optional<std::string>(std::move(*key));
  }

  // After next_key has returned an empty optional the next byte is the closing brace, so the
  // errors below concern callers that stop earlier, with members still unread.
  base::Status end_object() override {
    skip_space();
    const int c = peek_byte();
    if (c == '}') {
      ++i_;
      leave();
      return {};
    }
    if (c < 0) return base::err(peek_error(eof_object));
    if (c == ',') return base::err(peek_error(trailing_comma));
    return base::err(peek_error(trailing_characters));
  }

  base::Status begin_array(std::string_view expected) override {
    auto kind = peek();
    if (!kind) return base::err(kind.take_error());
    if (*kind != Kind::array) return base::err(invalid_type(expected));
    if (auto st = enter(); !st) return st;
    ++i_;
    first_.push_back(true);
    return {};
  }

  // Returns true with the cursor before the next element, which the caller must then read or skip,
  // and false with the bracket left for end_array. For [1,2] the first call clears the flag, the
  // second consumes the comma and the third sees the bracket.
  base::Result<bool> next_element() override {
    skip_space();
    int c = peek_byte();
    if (c < 0) return base::err(peek_error(eof_list));
    if (c == ']') return false;
    if (first_.back()) {
      first_.back() = false;
      return true;
    }
    if (c != ',') return base::err(peek_error(expected_list_comma));
    ++i_;
    skip_space();
    c = peek_byte();
    if (c < 0) return base::err(peek_error(eof_value));
    if (c == ']') return base::err(peek_error(trailing_comma));
    return true;
  }

  base::Status end_array() override {
    skip_space();
    const int c = peek_byte();
    if (c == ']') {
      ++i_;
      leave();
      return {};
    }
    if (c < 0) return base::err(peek_error(eof_list));
    // Looks past the comma to tell [1,] from an array whose caller stopped early: a bracket next
    // means a trailing comma, anything else means unread content.
    if (c == ',') {
      ++i_;
      skip_space();
      if (peek_byte() == ']') return base::err(peek_error(trailing_comma));
    }
    return base::err(peek_error(trailing_characters));
  }

  // The null pointer makes parse_value check the value's full grammar and move past it without
  // building nodes.
  base::Status skip() override { return parse_value(nullptr); }

  base::Result<Node> capture() override {
    Node node;
    if (auto st = parse_value(&node); !st) return base::err(st.take_error());
    return node;
  }

  // The node was taken from this text beforehand, so failures in the new reader carry the place
  // where this cursor stands now, not the place of the part inside the node that failed.
  std::unique_ptr<Source> over(Node node) override {
    return tree_source_at(std::move(node), text_, i_);
  }

  // Builds the mismatch message and, for a scalar, reads the value first, both to describe it and
  // to move the position past it. A number expected where the text is "ab" with its quotes gives
  // column 4. If the value itself is malformed, that error is returned instead of the mismatch.
  std::string invalid_type(std::string_view expected) override {
    if (auto st = value_start(); !st) return st.take_error();
    const int c = peek_byte();
    std::string found;
    if (c < 0) return peek_error(eof_value);
    switch (c) {
      case 'n': {
        ++i_;
        if (auto st = ident("ull"); !st) return st.take_error();
        found = describe_null();
        break;
      }
      case 't':
      case 'f': {
        ++i_;
        if (auto st = ident(c == 't' ? "rue" : "alse"); !st) return st.take_error();
        found = describe_bool(c == 't');
        break;
      }
      case '"': {
        ++i_;
        auto s = parse_string();
        if (!s) return s.take_error();
        found = describe_string(*s);
        break;
      }
      // Containers are described by kind alone and not entered, so the cursor, and with it the
      // reported position, stays in front of the bracket.
      case '[': found = describe_sequence(); break;
      case '{': found = describe_map(); break;
      default: {
        if (c != '-' && !is_digit(c)) return peek_error(expected_value);
        auto n = parse_number();
        if (!n) return n.take_error();
        found = describe(*n);
      }
    }
    return error(json::invalid_type(found, expected));
  }

  std::string fail(std::string message) override { return error(message); }

  // Meant for after the root value: whitespace may follow it, any other byte is an error.
  base::Status finish() override {
    skip_space();
    if (peek_byte() >= 0) return base::err(peek_error(trailing_characters));
    return {};
  }

 private:
  // Number holds one of three types, so once the two integer types are ruled out the double must
  // be there.
  static std::string describe(const Number& n) {
    if (auto u = std::get_if<std::uint64_t>(&n)) return describe_integer(*u);
    if (auto s = std::get_if<std::int64_t>(&n)) return describe_integer(*s);
    return describe_float(std::get<double>(n));
  }

  // The cast keeps bytes from 0x80 up positive. Where char is signed, a raw 0xFF would otherwise
  // read as -1 and look like the end of the text.
  int peek_byte() const {
    return i_ < text_.size() ? static_cast<unsigned char>(text_[i_]) : -1;
  }

  void skip_space() {
    while (i_ < text_.size()) {
      const char c = text_[i_];
      // These four bytes are the whole of JSON's whitespace; isspace would also accept form feeds
      // and vertical tabs.
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++i_;
    }
  }

  // A fault found after reading the byte that shows it.
  std::string error(std::string_view message) const {
    return std::string(message) + position_suffix(text_, i_);
  }
  // A fault shown by the byte not yet read.
  std::string peek_error(std::string_view message) const {
    // Counts the unread byte as if it had been read. At the end of the text there is none, and the
    // min keeps position_suffix from indexing past the view.
    return std::string(message) + position_suffix(text_, std::min(text_.size(), i_ + 1));
  }

  // A value after an object's key begins with its colon.
  base::Status value_start() {
    skip_space();
    // Array elements and the root have no colon, so for them this only skips spaces.
    if (!colon_pending_) return {};
    const int c = peek_byte();
    if (c < 0) return base::err(peek_error(eof_object));
    if (c != ':') return base::err(peek_error(expected_colon));
    ++i_;
    // Cleared once the colon is consumed, so a second call for the same value, as when
    // invalid_type follows peek, does not look for another colon.
    colon_pending_ = false;
    skip_space();
    return {};
  }

  // Tested before counting, so max_depth nested containers are accepted and one more is refused.
  // This also bounds how deep parse_value recurses.
  base::Status enter() {
    if (depth_ >= max_depth) return base::err(peek_error(recursion_limit));
    ++depth_;
    return {};
  }
  // Undoes both halves of opening a container, the count from enter and the flag pushed by
  // begin_object or begin_array.
  void leave() {
    --depth_;
    first_.pop_back();
  }

  // Matches what follows a literal's first letter. A wrong byte is consumed before it is compared,
  // so "nxll" fails at column 2. What comes after the literal is not looked at: in "nullx" the x
  // is left for the next call to refuse.
  base::Status ident(std::string_view rest) {
    for (char want : rest) {
      if (i_ >= text_.size()) return base::err(error(eof_value));
      if (text_[i_++] != want) return base::err(error(expected_ident));
    }
    return {};
  }

  // Walks the JSON grammar by hand and converts afterwards, because from_chars alone would accept
  // forms JSON forbids, such as "01" or "1.". The cursor must be on '-' or a digit, as it is after
  // peek has answered number; the first access has no bounds check.
  base::Result<Number> parse_number() {
    const std::size_t start = i_;
    bool negative = false;
    if (text_[i_] == '-') {
      negative = true;
      ++i_;
    }
    if (i_ >= text_.size()) return base::err(error(invalid_number));
    const char lead = text_[i_++];
    if (lead == '0') {
      // A leading zero must stand alone: "0" and "0.5" pass, "01" is refused.
      if (is_digit(peek_byte())) return base::err(peek_error(invalid_number));
    } else if (lead >= '1' && lead <= '9') {
      while (is_digit(peek_byte())) ++i_;
    } else {
      return base::err(error(invalid_number));
    }
    bool integral = true;
    if (peek_byte() == '.') {
      integral = false;
      ++i_;
      if (!is_digit(peek_byte())) {
        // A text that ends right after the point is reported as cut short, any other byte there as
        // a bad number.
        return base::err(peek_error(peek_byte() < 0 ? eof_value : invalid_number));
      }
      while (is_digit(peek_byte())) ++i_;
    }
    if (peek_byte() == 'e' || peek_byte() == 'E') {
      integral = false;
      ++i_;
      if (peek_byte() == '+' || peek_byte() == '-') ++i_;
      if (i_ >= text_.size()) return base::err(error(eof_value));
      if (!is_digit(text_[i_++])) return base::err(error(invalid_number));
      while (is_digit(peek_byte())) ++i_;
    }
    const std::string_view lexeme = text_.substr(start, i_ - start);
    // Whole numbers are tried as 64-bit integers to keep them exact. One that does not fit falls
    // through to the double below: 18446744073709551615 stays an integer, 18446744073709551616
    // becomes a float.
    if (integral) {
      std::uint64_t magnitude = 0;
      // from_chars takes no minus sign for an unsigned type, so the sign is cut off and applied
      // afterwards.
      const std::string_view digits = lexeme.substr(negative ? 1 : 0);
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      (void)end;
      if (ec == std::errc()) {
        if (!negative) return Number(magnitude);
        // The negative range reaches one further than the positive, so a magnitude of exactly 2^63
        // is still accepted and gives the smallest int64_t.
        constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
        // "-0" is no integer: it reads as the float -0.0.
        if (magnitude != 0 && magnitude <= most_negative) {
          // Negates in unsigned arithmetic, where wrapping is defined: magnitude 5 becomes 2^64 -
          // 5, which converts to -5. Negating after the cast would overflow for 2^63.
          return Number(static_cast<std::int64_t>(0 - magnitude));
        }
      }
    }
    double value = 0;
    auto [end, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
      // Overflow is refused; an underflow reads as zero.
      const std::size_t e = lexeme.find_first_of("eE");
      // from_chars reports both directions with the same code, so the exponent's sign decides:
      // 1e-400 has a '-' after its e and reads as zero, 1e400 has none and is refused.
      const bool tiny = e != std::string_view::npos && lexeme.size() > e + 1 &&
                        lexeme[e + 1] == '-';
      if (!tiny) return base::err(error(number_out_of_range));
      value = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || !std::isfinite(value)) {
      return base::err(error(number_out_of_range));
    }
    return Number(value);
  }

  base::Result<std::uint32_t> hex4() {
    // One check covers the whole loop below. With fewer than four bytes left the cursor goes to
    // the end, so the error points at the end of the text.
    if (i_ + 4 > text_.size()) {
      i_ = text_.size();
      return base::err(error(eof_string));
    }
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = hex_digit(text_[i_++]);
      if (d < 0) return base::err(error(invalid_escape));
      value = value * 16 + static_cast<std::uint32_t>(d);
    }
    return value;
  }

  // After the opening quote.
  base::Result<std::string> parse_string() {
    std::string out;
    // Escapes always give valid UTF-8, so only raw bytes above ASCII need the check at the end.
    unsigned char high = 0;
    while (true) {
      // Text between escapes is copied a run at a time: argument texts run to megabytes.
      const std::size_t run = i_;
      while (i_ < text_.size()) {
        const auto b = static_cast<unsigned char>(text_[i_]);
        // A run ends at the closing quote, at an escape, or at a raw control byte, which JSON does
        // not allow inside a string.
        if (b == '"' || b == '\\' || b < 0x20) break;
        high |= b;
        ++i_;
      }
      out.append(text_.data() + run, i_ - run);
      if (i_ >= text_.size()) return base::err(error(eof_string));
      // The byte that ended the run is consumed before it is judged, so the position of an error
      // about it includes it.
      const char c = text_[i_++];
      if (c == '"') break;
      if (static_cast<unsigned char>(c) < 0x20) return base::err(error(control_character));
      if (i_ >= text_.size()) return base::err(error(eof_string));
      switch (text_[i_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto first = hex4();
          if (!first) return base::err(first.take_error());
          std::uint32_t cp = *first;
          // The second half of a surrogate pair cannot come first.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return base::err(error(lone_surrogate));
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i_ >= text_.size() || text_[i_] != '\\') {
              // Steps over the byte that should have been a backslash so the column includes it,
              // unless the text has already ended.
              if (i_ < text_.size()) ++i_;
              return base::err(error(end_of_hex_escape));
            }
            ++i_;
            if (i_ >= text_.size() || text_[i_] != 'u') {
              if (i_ < text_.size()) ++i_;
              return base::err(error(end_of_hex_escape));
            }
            ++i_;
            auto second = hex4();
            if (!second) return base::err(second.take_error());
            if (*second < 0xDC00 || *second > 0xDFFF) return base::err(error(lone_surrogate));
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default: return base::err(error(invalid_escape));
      }
    }
    // The decoded string is checked as a whole, after the closing quote, so this error points
    // behind the string and not at the bad byte.
    if ((high & 0x80) && !base::utf8::valid(out)) return base::err(error(invalid_code_point));
    return out;
  }

  // One whole value, kept in `out` unless it is null.
  base::Status parse_value(Node* out) {
    // Shared by skip and capture. peek has consumed any colon and left the cursor on the value's
    // first byte, so the cases can go straight to the matching reader.
    auto kind = peek();
    if (!kind) return base::err(kind.take_error());
    switch (*kind) {
      case Kind::null: {
        ++i_;
        if (auto st = ident("ull"); !st) return st;
        if (out) out->value = Null{};
        return {};
      }
      case Kind::boolean: {
        // boolean peeks again, which is harmless, and since the kind is known its mismatch branch
        // is not taken.
        auto b = boolean("");
        if (!b) return base::err(b.take_error());
        if (out) out->value = *b;
        return {};
      }
      case Kind::number: {
        auto n = parse_number();
        if (!n) return base::err(n.take_error());
        if (out) out->value = *n;
        return {};
      }
      case Kind::string: {
        ++i_;
        auto s = parse_string();
        if (!s) return base::err(s.take_error());
        if (out) out->value = std::move(*s);
        return {};
      }
      case Kind::array: {
        if (auto st = begin_array(""); !st) return st;
        Array items;
        while (true) {
          auto more = next_element();
          if (!more) return base::err(more.take_error());
          if (!*more) break;
          Node item;
          // The null pointer is handed down, so skipping a large container keeps no nodes at any
          // level.
          if (auto st = parse_value(out ? &item : nullptr); !st) return st;
          if (out) items.push_back(std::move(item));
        }
        if (auto st = end_array(); !st) return st;
        if (out) out->value = std::move(items);
        return {};
      }
      case Kind::object: {
        if (auto st = begin_object(""); !st) return st;
        Object members;
        while (true) {
          auto key = next_key();
          if (!key) return base::err(key.take_error());
          if (!*key) break;
          Node value;
          if (auto st = parse_value(out ? &value : nullptr); !st) return st;
          // Members are kept in the order of the text, and a repeated key is kept twice rather
          // than replaced.
          if (out) members.push_back(Member{std::move(**key), std::move(value)});
        }
        if (auto st = end_object(); !st) return st;
        if (out) out->value = std::move(members);
        return {};
      }
    }
    return {};
  }

  std::string_view text_;
  // Index of the next unread byte; it never exceeds the text's size.
  std::size_t i_ = 0;
  int depth_ = 0;
  // Set after a key has been read and cleared when its colon is consumed.
  bool colon_pending_ = false;
  // One flag per open container, innermost last, true until its first member or element has been
  // asked for.
  std::vector<bool> first_;
};

}  // namespace

std::string position_suffix(std::string_view text, std::size_t at) {
  std::size_t line = 1, start = 0;
  for (std::size_t k = 0; k < at; ++k) {
    if (text[k] == '\n') {
      ++line;
      start = k + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(at - start);
}

// The reader keeps the view, so the caller must keep the text alive while reading.
std::unique_ptr<Source> text_source(std::string_view text) {
  return std::make_unique<TextSource>(text);
}

// Reads one value and then insists on the end of the text, so "1 2" is refused. The node owns its
// strings and does not depend on the text afterwards.
base::Result<Node> parse(std::string_view text) {
  TextSource source(text);
  auto node = source.capture();
  if (!node) return node;
  if (auto st = source.finish(); !st) return base::err(st.take_error());
  return node;
}

}  // namespace json
