/*
 * Reports the version and platform of the build and renders them as JSON; the preprocessor picks
 * the platform names, so they tell what the program was compiled for, not what a probe at run time
 * found.
 */
#include "diag/info.hpp"

#include "json/escape.hpp"

namespace diag {

namespace {

constexpr const char* os_name() {
#if defined(__linux__)
  return "linux";
#elif defined(__APPLE__)
  return "macos";
#elif defined(_WIN32)
  return "windows";
#else
  return "unknown";
#endif
}

constexpr const char* arch_name() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

}  // namespace

// An x86_64 Linux build gives "linux x86_64".
DiagInfo info() { return {BRASK_VERSION, std::string(os_name()) + " " + arch_name()}; }

std::string to_json(const DiagInfo& info) {
  std::string out = "{\"version\":";
  json::append_quoted(out, info.version);
  out += ",\"os\":";
  json::append_quoted(out, info.os);
  out += '}';
  return out;
}

}  // namespace diag
