// The reader over an already parsed tree: command arguments (no positions) and values that a
// text reader had to take whole first (positions of where that value ended).

#include <vector>

#include "json/errors.hpp"
#include "json/source.hpp"

namespace json {

// Declared by hand to match the definition in text_source.cpp; a differing signature would show up
// at link time.
std::string position_suffix(std::string_view text, std::size_t at);
std::unique_ptr<Source> tree_source_at(Node node, std::string_view text, std::size_t at);

namespace {

// Picks the wording by the type the node holds. Containers are named by kind without looking at
// their contents.
std::string describe(const Node& node) {
  struct Describe {
    std::string operator()(const Null&) const { return describe_null(); }
    std::string operator()(bool b) const { return describe_bool(b); }
    std::string operator()(const Number& n) const {
      if (auto u = std::get_if<std::uint64_t>(&n)) return describe_integer(*u);
      if (auto s = std::get_if<std::int64_t>(&n)) return describe_integer(*s);
      return describe_float(std::get<double>(n));
    }
    std::string operator()(const std::string& s) const { return describe_string(s); }
    std::string operator()(const Array&) const { return describe_sequence(); }
    std::string operator()(const Object&) const { return describe_map(); }
  };
  return std::visit(Describe{}, node.value);
}

// Relies on Kind's enumerators standing in the same order as the alternatives of Node's value.
// Reordering one without the other would make values report the wrong kind.
Kind kind_of(const Node& node) {
  return static_cast<Kind>(node.value.index());
}

// Each value is read at most once and the reader owns its tree, so strings, keys and captured
// values are moved out rather than copied: arguments can be megabytes.
class TreeSource final : public Source {
 public:
  TreeSource(Node root, std::string_view text, std::size_t at, bool positioned)
      : root_(std::move(root)), text_(text), at_(at), positioned_(positioned) {
    // Points into this object's own root_, so the reader must stay where it was built: a moved or
    // copied one would still point at the old root.
    pending_ = &root_;
  }

  // A null pending_ means that no value is ready: the last one was read, and next_key or
  // next_element has not yet supplied another.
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
    const bool value = std::get<bool>(pending_->value);
    pending_ = nullptr;
    return value;
  }

  base::Result<Number> number(std::string_view expected) override {
    if (auto st = expect(Kind::number, expected); !st) return base::err(st.take_error());
    const Number value = std::get<Number>(pending_->value);
    pending_ = nullptr;
    return value;
  }

  base::Result<std::string> string(std::string_view expected) override {
    if (auto st = expect(Kind::string, expected); !st) return base::err(st.take_error());
    // Leaves a moved-from string in the tree; clearing pending_ on the next line keeps it from
    // being read again.
    std::string value = std::move(std::get<std::string>(pending_->value));
    pending_ = nullptr;
    return value;
  }

  base::Status begin_object(std::string_view expected) override {
    if (auto st = expect(Kind::object, expected); !st) return st;
    // The frame remembers the container, because pending_ is about to serve for its children.
    frames_.push_back(Frame{pending_, 0});
    pending_ = nullptr;
    return {};
  }

  // Hands out the key and makes its value pending. A value the caller did not read is simply
  // passed over by the next call. An object must be open, since the frame on top is used
  // unchecked.
  base::Result<std::optional<std::string>> next_key() override {
    Frame& frame = frames_.back();
    Object& members = std::get<Object>(frame.node->value);
    if (frame.next >= members.size()) return std::optional<std::string>();
    // The member vector is not resized while reading, so this reference and the pending_ pointer
    // taken from it stay valid.
    Member& member = members[frame.next++];
    pending_ = &member.value;
    return std::optional<std::string>(std::move(member.key));
  }

  base::Status end_object() override {
    // Copied, not referenced, because the pop on the next line destroys the entry.
    const Frame frame = frames_.back();
    frames_.pop_back();
    const std::size_t size = std::get<Object>(frame.node->value).size();
    // Refuses an object the caller left early. The message carries the full size, so stopping
    // after two of three members reports length 3.
    if (frame.next < size) return base::err(fail(invalid_length(size, "fewer elements in map")));
    return {};
  }

  base::Status begin_array(std::string_view expected) override {
    if (auto st = expect(Kind::array, expected); !st) return st;
    frames_.push_back(Frame{pending_, 0});
    pending_ = nullptr;
    return {};
  }

  base::Result<bool> next_element() override {
    Frame& frame = frames_.back();
    Array& items = std::get<Array>(frame.node->value);
    if (frame.next >= items.size()) return false;
    pending_ = &items[frame.next++];
    return true;
  }

  base::Status end_array() override {
    const Frame frame = frames_.back();
    frames_.pop_back();
    const std::size_t size = std::get<Array>(frame.node->value).size();
    if (frame.next < size) {
      return base::err(fail(invalid_length(size, "fewer elements in array")));
    }
    return {};
  }

  base::Status skip() override {
    if (!pending_) return base::err(fail("EOF while parsing a value"));
    pending_ = nullptr;
    return {};
  }

  // Moves the whole subtree out in one step. The emptied node stays in its parent, so the parent's
  // size and the count checked at its end are unaffected.
  base::Result<Node> capture() override {
    if (!pending_) return base::err(fail("EOF while parsing a value"));
    Node taken = std::move(*pending_);
    pending_ = nullptr;
    return taken;
  }

  // The new reader inherits this one's position settings, so nested failures carry the same
  // suffix, or none.
  std::unique_ptr<Source> over(Node node) override {
    return std::make_unique<TreeSource>(std::move(node), text_, at_, positioned_);
  }

  std::string invalid_type(std::string_view expected) override {
    if (!pending_) return fail("EOF while parsing a value");
    // The description must be made before pending_ is cleared. Clearing it means a mismatched
    // value counts as read.
    std::string message = json::invalid_type(describe(*pending_), expected);
    pending_ = nullptr;
    return fail(std::move(message));
  }

  // Every message of this reader passes through here, which is where the fixed position is added
  // for trees that came from a text.
  std::string fail(std::string message) override {
    if (positioned_) message += position_suffix(text_, at_);
    return message;
  }

  // A tree has one root and nothing can follow it, so there is nothing to check.
  base::Status finish() override { return {}; }

  // Gives the full element count of the innermost open container, read or not, and 0 if that is an
  // object or nothing is open.
  std::size_t open_array_size() const override {
    if (frames_.empty()) return 0;
    const auto* items = std::get_if<Array>(&frames_.back().node->value);
    return items ? items->size() : 0;
  }

 private:
  // Refers to a container inside root_ without owning it; next is the index of the first child not
  // yet handed out.
  struct Frame {
    Node* node;
    std::size_t next;
  };

  // Checks the kind without consuming a match, so the caller can still take the value from
  // pending_. A mismatch is consumed by invalid_type.
  base::Status expect(Kind kind, std::string_view expected) {
    if (!pending_) return base::err(fail("EOF while parsing a value"));
    if (kind_of(*pending_) != kind) return base::err(invalid_type(expected));
    return {};
  }

  Node root_;
  // Used just to work out line and column in fail. It is a view, so a positioned reader must not
  // outlive its text.
  std::string_view text_;
  std::size_t at_;
  bool positioned_;
  Node* pending_ = nullptr;
  std::vector<Frame> frames_;
};

}  // namespace

// For trees without a source text: the empty view and the zero are not used, because positioned is
// false.
std::unique_ptr<Source> tree_source(Node node) {
  return std::make_unique<TreeSource>(std::move(node), std::string_view(), 0, false);
}

std::unique_ptr<Source> tree_source_at(Node node, std::string_view text, std::size_t at) {
  return std::make_unique<TreeSource>(std::move(node), text, at, true);
}

}  // namespace json
