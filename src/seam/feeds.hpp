#pragma once
// A session's GMCP and MSSP stores: the latest body per package and value per variable, shared by
// the session loop (writer), the commands and the scripts (readers).

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// Stores one GMCP message ("Package.Name body"); a warning to log comes back, if any.
std::optional<LogNote> store_gmcp(base::Locked<FeedStore>& gmcp, std::string_view payload);
// Stores the variables of one MSSP subnegotiation, all under one lock.
std::optional<LogNote> store_mssp(base::Locked<FeedStore>& mssp, std::string_view payload);

}  // namespace net
