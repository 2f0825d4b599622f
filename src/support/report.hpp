#pragma once
// The bug report: checks what the user typed, builds the JSON report and posts it to the report
// service, which files it as a public issue and answers with its address. Nothing is kept: no
// copy, no queue, no retry.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace support {

// What the dialog hands over.
struct ReportInput {
  std::string title;
  std::string body;
  bool diag = false;                  // version, system and world
  std::optional<std::string> world;   // the connected tab's label, untrimmed
  bool log = false;
  // The log text the dialog showed: with `log`, exactly this is sent, so the user saw every byte.
  std::optional<std::string> shown_log;
};

// The service's answer; an unusable body reads as both texts empty.
struct Reply {
  std::string url;
  std::string error;
};

struct Service {
  std::string endpoint;
  std::string issues_page;  // without a scheme, for the failure texts
  long timeout_ms = 15'000;
  std::string ca_pem;       // trusted roots in PEM; empty: the system's roots
};

inline constexpr std::size_t max_title_chars = 200;
inline constexpr std::size_t max_body_chars = 20'000;
// A reply past this is no address of an issue; the transfer stops there.
inline constexpr std::size_t max_reply_bytes = 1024 * 1024;

// BRASK_REPORT_URL when set (even empty), else the build's address.
Service default_service();

// The request body, or the failure of the first check of what was typed.
base::Result<std::string> build_report(const ReportInput& input);

// A strict read: one object, string values, no key twice, only white space after it.
Reply read_reply(std::string_view body);

// Blocking: checks, posts, and answers the filed issue's address or the text for the user.
base::Result<std::string> report_bug(const ReportInput& input, const Service& service);

}  // namespace support
