#pragma once
// The signed catalogue download: fetch "catalog.json" and "catalog.sig" over HTTPS, check the
// Ed25519 signature and the entry count, and store the list in the data folder.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "catalog/catalog.hpp"

namespace catalog {

// A body past this is no MUD list; the transfer is aborted as soon as it grows beyond it.
inline constexpr std::size_t max_download_bytes = 4 * 1024 * 1024;
// A verified list shorter than this is taken for a truncated publication.
inline constexpr std::size_t min_update_entries = 100;

struct UpdateSource {
  std::string base;        // HTTPS address ending in "/releases/download/catalogue"
  std::string public_key;  // Ed25519 public key, standard base64 (44 characters)
  std::string ca_pem;      // trusted roots in PEM; empty means the system's roots
  long timeout_ms = 30'000;  // per request, from connecting to the last body byte
};

// The build's own download base and catalogue key.
UpdateSource default_source();

// Checks the signature over the exact bytes, then parses them and demands enough entries.
base::Result<std::vector<Entry>> verify(std::string_view bytes, std::string_view signature,
                                        std::string_view public_key_b64);

// Blocking: downloads, verifies and stores "catalog.json" in the data folder (replacing it in one
// rename, so a failed write keeps the earlier list). Answers the number of entries installed.
// `data_dir` is the data folder or its failure text, consulted only once the list has verified.
base::Result<std::size_t> update_catalogue(const UpdateSource& source,
                                           const base::Result<std::filesystem::path>& data_dir);

}  // namespace catalog
