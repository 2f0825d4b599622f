// The window-state file, the page's call arguments, the kernel's process status and the accessibility
// registry's event names are read as outside bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/process_time.hpp"
#include "shell/call_args.hpp"
#include "shell/reader_listeners.hpp"
#include "shell/resource_dir.hpp"
#include "shell/startup.hpp"
#include "shell/window_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto states = shell::parse_window_states(text);
  // What was read must write and read back to the same states.
  if (shell::parse_window_states(shell::format_window_states(states)) != states) __builtin_trap();
  (void)shell::channel_ids(text);
  (void)shell::read_message_request(text);
  (void)shell::read_file_request(shell::open_dialog_call, text);
  (void)shell::read_stream_request(text);
  (void)shell::read_dialog_answer(text);
  (void)shell::read_speak_request(text);
  (void)shell::read_watch_reader_request(text);
  (void)shell::hears_name_changes(shell::parse_listened_event(text));
  (void)shell::page_resource_path(text);
  (void)shell::start_ticks(text);
  (void)base::parse_proc_stat(text);
  return 0;
}
