#pragma once
// UTF-8 helpers for text that comes from outside (files, servers, the page): never throw,
// never produce invalid UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

// Length of the valid sequence that starts at text[i], or 0 when the bytes there are malformed.
std::size_t sequence_length(std::string_view text, std::size_t i);

// Appends text with every maximal invalid subpart replaced by one U+FFFD (the practice that
// Unicode recommends and browsers follow).
void append_lossy(std::string& out, std::string_view text);
std::string lossy(std::string_view text);

bool valid(std::string_view text);

// The scalar value of the valid sequence at text[i] and its length, or 0 when it is malformed.
std::size_t decode(std::string_view text, std::size_t i, char32_t& out);

// For valid UTF-8: the number of scalar values, and the prefix of at most n of them.
std::size_t count(std::string_view text);
std::string_view first(std::string_view text, std::size_t n);
std::string_view last(std::string_view text, std::size_t n);

}  // namespace base::utf8
