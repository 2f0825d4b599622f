#pragma once
// The one layout of a log line, on the console and in the file:
//   2026-01-02T03:04:05.123456Z  INFO session{sid=3}: brask::net: gmcp enabled opt=201
// The console version adds colour codes; the file never has any.

#include <chrono>
#include <string>

#include "logs/event.hpp"

namespace logs {

enum class Colour : bool { off, on };

void append_fields(std::string& out, std::span<const Field> fields);

std::string format_line(const Event& event, std::chrono::system_clock::time_point now,
                        Colour colour);

}  // namespace logs
