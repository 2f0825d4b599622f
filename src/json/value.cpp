/*
 * Turns nlohmann values into the json namespace's own forms, in two ways. to_tree copies a value
 * into a Node tree through convert, while value_source wraps it in a reader that walks the
 * caller's tree in place. Both refuse nesting beyond max_depth, the first while converting and the
 * second in a pass before reading starts. Number conversion goes through convert in both, so the
 * two agree on signed zero and on signs. The reader borrows the value, which must stay alive and
 * unchanged until reading is done.
 */
#include "json/value.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "json/errors.hpp"

namespace json {

namespace {

// A template because nlohmann::json and ordered_json are separate types. depth is the number of
// containers around this value, 0 at the root. After a failure the outer containers are not stored
// in out.
template <class Value>
base::Status convert(const Value& value, Node& out, int depth) {
  switch (value.type()) {
    case nlohmann::detail::value_t::boolean: out.value = value.template get<bool>(); return {};
    case nlohmann::detail::value_t::number_unsigned:
      out.value = Number(value.template get<std::uint64_t>());
      return {};
    case nlohmann::detail::value_t::number_integer: {
      const auto i = value.template get<std::int64_t>();
      // nlohmann reads a non-negative integer as unsigned, so a signed zero was written "-0":
      // like the text reader, take it as the float -0.0, which no integer field accepts.
      if (i == 0)
        out.value = Number(-0.0);
      else
        out.value = i > 0 ? Number(static_cast<std::uint64_t>(i)) : Number(i);
      return {};
    }
    case nlohmann::detail::value_t::number_float:
      out.value = Number(value.template get<double>());
      return {};
    case nlohmann::detail::value_t::string:
      out.value = value.template get<std::string>();
      return {};
    case nlohmann::detail::value_t::array: {
      // Same bound as the text reader's enter: max_depth nested containers pass and one more is
      // refused, even if it is empty.
      if (depth >= max_depth) return base::err("recursion limit exceeded");
      Array items;
      items.reserve(value.size());
      for (const auto& item : value) {
        Node node;
        if (auto st = convert(item, node, depth + 1); !st) return st;
        items.push_back(std::move(node));
      }
      out.value = std::move(items);
      return {};
    }
    case nlohmann::detail::value_t::object: {
      if (depth >= max_depth) return base::err("recursion limit exceeded");
      Object members;
      members.reserve(value.size());
      // Keeps the library's order of iteration: sorted by key for nlohmann::json, in order of
      // insertion for ordered_json.
      for (auto it = value.begin(); it != value.end(); ++it) {
        Node node;
        if (auto st = convert(it.value(), node, depth + 1); !st) return st;
        members.push_back(Member{it.key(), std::move(node)});
      }
      out.value = std::move(members);
      return {};
    }
    // Takes null, and also the library's binary and discarded types, which have no counterpart
    // here.
    default: out.value = Null{}; return {};
  }
}

// Read straight from nlohmann's tree rather than a converted copy of it: arguments can be megabytes.
// It reads as a reader over to_tree's result would: the same kinds, numbers and messages.
template <class Value>
bool too_deep(const Value& value, int depth) {
  // Scalars add no level, so one inside the deepest allowed container is fine.
  if (!value.is_array() && !value.is_object()) return false;
  // Must stay the same test as in convert, or the reader and to_tree would accept different
  // values. It also stops the recursion at the limit.
  if (depth >= max_depth) return true;
  for (const auto& item : value)
    if (too_deep(item, depth + 1)) return true;
  return false;
}

// Goes through convert so that the rules for signed zero and positive signed integers live in one
// place. The value must be a number: that case cannot fail, so the status is dropped, and std::get
// would throw for anything else.
template <class Value>
Number number_of(const Value& value) {
  Node node;
  static_cast<void>(convert(value, node, 0));
  return std::get<Number>(node.value);
}

// The library's three number types become one kind. The default must match convert's, so that what
// is announced as null is also captured as null.
template <class Value>
Kind kind_of(const Value& value) {
  switch (value.type()) {
    case nlohmann::detail::value_t::boolean: return Kind::boolean;
    case nlohmann::detail::value_t::number_unsigned:
    case nlohmann::detail::value_t::number_integer:
    case nlohmann::detail::value_t::number_float: return Kind::number;
    case nlohmann::detail::value_t::string: return Kind::string;
    case nlohmann::detail::value_t::array: return Kind::array;
    case nlohmann::detail::value_t::object: return Kind::object;
    default: return Kind::null;
  }
}

// Numbers are described after conversion, so a signed zero is worded as the float it will be read
// as.
template <class Value>
std::string describe(const Value& value) {
  switch (kind_of(value)) {
    case Kind::null: return describe_null();
    case Kind::boolean: return describe_bool(value.template get<bool>());
    case Kind::number: {
      const Number n = number_of(value);
      if (auto u = std::get_if<std::uint64_t>(&n)) return describe_integer(*u);
      if (auto i = std::get_if<std::int64_t>(&n)) return describe_integer(*i);
      return describe_float(std::get<double>(n));
    }
    // Borrows the string from the tree, so wording an error makes no extra copy here.
    case Kind::string: return describe_string(value.template get_ref<const std::string&>());
    case Kind::array: return describe_sequence();
    case Kind::object: return describe_map();
  }
  return describe_null();
}

// Walks the caller's tree through const pointers, with pending_ as the value to read next and a
// stack of frames for open containers. Since the tree is not its own, strings and keys are copied
// out, unlike in the tree reader.
template <class Value>
class ValueSource final : public Source {
 public:
  explicit ValueSource(const Value& root) : pending_(&root) {}

  base::Result<Kind> peek() override {
    if (!pending_) return base::err(fail("EOF while parsing a value"));
    return kind_of(*pending_);
  }

  base::Status null(std::string_view expected) override {
    if (auto st = expect(Kind::null, expected); !st) return st;
    pending_ = nullptr;
    return {};
  }

  base::Result<bool> boolean(std::string_view expected) override {
    if (auto st = expect(Kind::boolean, expected); !st) return base::err(st.take_error());
    const bool value = pending_->template get<bool>();
    pending_ = nullptr;
    return value;
  }

  base::Result<Number> number(std::string_view expected) override {
    if (auto st = expect(Kind::number, expected); !st) return base::err(st.take_error());
    const Number value = number_of(*pending_);
    pending_ = nullptr;
    return value;
  }

  base::Result<std::string> string(std::string_view expected) override {
    if (auto st = expect(Kind::string, expected); !st) return base::err(st.take_error());
    // A copy, because the tree is const and belongs to the caller.
    std::string value = pending_->template get_ref<const std::string&>();
    pending_ = nullptr;
    return value;
  }

  base::Status begin_object(std::string_view expected) override {
    if (auto st = expect(Kind::object, expected); !st) return st;
    // begin() is taken for the iterator that next_key advances; the count starts at 0 beside it.
    frames_.push_back(Frame{pending_, pending_->begin(), 0});
    pending_ = nullptr;
    return {};
  }

  base::Result<std::optional<std::string>> next_key() override {
    Frame& frame = frames_.back();
    if (frame.next >= frame.node->size()) return std::optional<std::string>();
    // The postfix step keeps the current member in at while the frame moves to the following one.
    // An iterator is needed because the library looks up object members by key, not by number.
    const auto at = frame.member++;
    // Kept in step with the iterator, so the end can be found and end_object can tell whether
    // members were left unread.
    ++frame.next;
    pending_ = &at.value();
    return std::optional<std::string>(at.key());
  }

  base::Status end_object() override {
    const Frame frame = frames_.back();
    // The frame was copied first, since this destroys the stack's own entry.
    frames_.pop_back();
    const std::size_t size = frame.node->size();
    if (frame.next < size) return base::err(fail(invalid_length(size, "fewer elements in map")));
    return {};
  }

  base::Status begin_array(std::string_view expected) override {
    if (auto st = expect(Kind::array, expected); !st) return st;
    frames_.push_back(Frame{pending_, pending_->begin(), 0});
    pending_ = nullptr;
    return {};
  }

  base::Result<bool> next_element() override {
    Frame& frame = frames_.back();
    if (frame.next >= frame.node->size()) return false;
    // Arrays can be indexed directly, so the frame's iterator stays unused here.
    pending_ = &(*frame.node)[frame.next++];
    return true;
  }

  base::Status end_array() override {
    const Frame frame = frames_.back();
    frames_.pop_back();
    const std::size_t size = frame.node->size();
    if (frame.next < size) return base::err(fail(invalid_length(size, "fewer elements in array")));
    return {};
  }

  // The count covers elements already read too. An open object gives 0, as does having nothing
  // open.
  std::size_t open_array_size() const override {
    if (frames_.empty() || !frames_.back().node->is_array()) return 0;
    return frames_.back().node->size();
  }

  base::Status skip() override {
    if (!pending_) return base::err(fail("EOF while parsing a value"));
    pending_ = nullptr;
    return {};
  }

  // Copies just the pending subtree into a Node and leaves the caller's tree as it was.
  base::Result<Node> capture() override {
    if (!pending_) return base::err(fail("EOF while parsing a value"));
    Node node;
    // The whole tree was checked against the depth limit before reading began.
    if (auto st = convert(*pending_, node, 0); !st) return base::err(st.take_error());
    pending_ = nullptr;
    return node;
  }

  // The new reader owns the node and no longer depends on the caller's tree; its messages carry no
  // position, as here.
  std::unique_ptr<Source> over(Node node) override { return tree_source(std::move(node)); }

  std::string invalid_type(std::string_view expected) override {
    if (!pending_) return fail("EOF while parsing a value");
    // Worded while pending_ still points at the value; the next line then marks it as read.
    std::string message = json::invalid_type(describe(*pending_), expected);
    pending_ = nullptr;
    return fail(std::move(message));
  }

  // There is no source text behind the value, so the message goes out without a position.
  std::string fail(std::string message) override { return message; }

  base::Status finish() override { return {}; }

 private:
  struct Frame {
    const Value* node;
    typename Value::const_iterator member;  // objects only
    // Number of children handed out so far, which for arrays is also the index of the next one.
    std::size_t next;
  };

  // On a match the value stays pending for the caller to read; on a mismatch invalid_type uses it
  // up.
  base::Status expect(Kind kind, std::string_view expected) {
    if (!pending_) return base::err(fail("EOF while parsing a value"));
    if (kind_of(*pending_) != kind) return base::err(invalid_type(expected));
    return {};
  }

  // Null once the value has been read, until next_key or next_element supplies another.
  const Value* pending_;
  std::vector<Frame> frames_;
};

// The depth is checked once for the whole tree, which is why begin_object and begin_array do not
// count levels. The source keeps a pointer to value, so a temporary must not be passed.
template <class Value>
base::Result<std::unique_ptr<Source>> make_source(const Value& value) {
  if (too_deep(value, 0)) return base::err("recursion limit exceeded");
  return std::unique_ptr<Source>(std::make_unique<ValueSource<Value>>(value));
}

// Starts at depth 0 and passes the node on just if the whole tree converted; a failure deeper down
// discards the partial one.
template <class Value>
base::Result<Node> convert_root(const Value& value) {
  Node node;
  if (auto st = convert(value, node, 0); !st) return base::err(st.take_error());
  return node;
}

}  // namespace

// The two overloads instantiate the same template, so behaviour differs just in the member order
// the library type provides.
base::Result<Node> to_tree(const nlohmann::json& value) { return convert_root(value); }
base::Result<Node> to_tree(const nlohmann::ordered_json& value) { return convert_root(value); }

base::Result<std::unique_ptr<Source>> value_source(const nlohmann::json& value) { return make_source(value); }
base::Result<std::unique_ptr<Source>> value_source(const nlohmann::ordered_json& value) { return make_source(value); }

}  // namespace json
