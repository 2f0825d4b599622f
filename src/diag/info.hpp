#pragma once
// The header line of a bug report: what was built, and for which system.

#include <string>

namespace diag {

struct DiagInfo {
  std::string version;
  std::string os;  // operating system and processor architecture, joined by a blank
};

DiagInfo info();

// {"version":"…","os":"…"}
std::string to_json(const DiagInfo& info);

}  // namespace diag
