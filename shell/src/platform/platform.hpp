// The operating-system calls the shell needs, one source per system. platform_linux.cpp is built
// here; platform_windows.cpp documents the same seam for Windows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavix::platform {

// Random bytes from the system's source; a failing source is fatal.
void random_bytes(std::uint8_t* out, std::size_t n);
std::uint64_t random_u64();

// The per-user application folder: the user's data folder joined with `identifier`.
std::filesystem::path app_data_dir(const std::string& identifier);

// Milliseconds since the last keyboard or pointer input anywhere in the session, or nothing when the
// session cannot tell.
std::optional<std::uint64_t> idle_milliseconds();

// Whether a display to open the window on is there; otherwise `why` says what is missing.
bool display_available(std::string& why);

// Whether a GPU the web engine can render with is there.
bool gpu_available();

// Whether the process runs with the administrator's rights.
bool running_as_root();

// Opens an address with the system's default handler.
bool open_with_default(const std::string& url, std::string& error);

// Starts a program detached from this process; true once the system accepted the start.
bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& args, std::string& error);

// Runs `fn` on a new thread with the given stack size and name and waits for it to end.
bool run_on_thread(std::size_t stack_bytes, const char* name, const std::function<void()>& fn, std::string& error);
std::string current_thread_name();

// Ends the process at once: no unwinding, no exit handlers, nothing saved.
[[noreturn]] void fail_fast();
// Ends the process with `code` after flushing standard output.
[[noreturn]] void exit_process(int code);

// Writes `data` to `path` so that no reader ever sees half of it (a temporary file beside it, flushed
// to disk, then renamed over it), readable and writable by the user only; `executable` also lets the
// user run it. A missing parent folder is made, open to the user only.
bool write_private_file(const std::filesystem::path& path, std::string_view data, bool executable, std::string& error);

// A new folder of a unique name under the system's temporary folder, open to the user only.
std::optional<std::filesystem::path> make_private_temp_dir(std::string_view prefix, std::string& error);

// The running executable's own path.
std::filesystem::path executable_path();

}  // namespace kavix::platform
