#pragma once
// A session's GMCP and MSSP stores: the latest body per package and value per variable, shared by
// the session loop (writer), the commands and the scripts (readers).

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/locked.hpp"
#include "seam/log_note.hpp"

namespace net {

// Ordered by the bytes of the key, so listings come in name order.
using FeedStore = std::map<std::string, std::string>;

// Limits, so a chatty or hostile game cannot grow a store without bound.
inline constexpr std::size_t max_gmcp_package_bytes = 128;
inline constexpr std::size_t max_gmcp_packages = 256;
inline constexpr std::size_t max_mssp_name_chars = 64;
inline constexpr std::size_t max_mssp_value_chars = 512;
inline constexpr std::size_t max_mssp_variables = 128;

struct Feeds {
  std::shared_ptr<base::Locked<FeedStore>> gmcp = std::make_shared<base::Locked<FeedStore>>("gmcp");
  std::shared_ptr<base::Locked<FeedStore>> mssp = std::make_shared<base::Locked<FeedStore>>("mssp");

  // A new connection starts with empty stores.
  void clear() {
    gmcp->lock()->clear();
    mssp->lock()->clear();
  }
};

// One package as a panel's poll reads it. The version is a tag of the package's name and text,
// the same for as long as they stay the same, so a poll can tell the page "nothing changed".
struct GmcpRead {
  std::string package;
  std::string data;
  std::string version;
};

struct GmcpReads {
  std::vector<GmcpRead> entries;  // in name order
  bool unchanged = false;         // `seen` held their versions: `entries` is left empty
};

// The packages that these dotted paths read, each once: for each path the first stored package in
// name order that is the path or that the path continues with a dot ("Char.Vitals.hp" reads
// "Char" when stored, else "Char.Vitals", else "Char.Vitals.hp"), as the page resolves a path.
// When `seen` lists exactly their versions in that order, nothing is copied.
GmcpReads read_gmcp(base::Locked<FeedStore>& gmcp, const std::vector<std::string>& paths,
                    const std::vector<std::string>* seen);

// Stores one GMCP message ("Package.Name body"); a warning to log comes back, if any.
std::optional<LogNote> store_gmcp(base::Locked<FeedStore>& gmcp, std::string_view payload);
// Stores the variables of one MSSP subnegotiation, all under one lock.
std::optional<LogNote> store_mssp(base::Locked<FeedStore>& mssp, std::string_view payload);

}  // namespace net
