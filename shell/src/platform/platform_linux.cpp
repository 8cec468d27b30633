/*
 * Implements the platform calls for Linux on POSIX, GLib and Xlib. Calls that take an `error` text
 * return false or nothing on failure and put the system's message there; the plain queries fall
 * back to an empty or negative answer. The functions hold no common state except the one X
 * connection, which `display_available` and `idle_milliseconds` share. Threads started here are
 * joined before the call returns, while started programs are left to run on their own.
 */
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fatal.hpp"
#include "src/platform/platform.hpp"

extern char** environ;

namespace kavix::platform {

// `getrandom` may deliver fewer bytes than asked, so the loop moves on by what came: if 256 of 600
// arrive, the next call asks for 344 at `out + 256`. With `n` zero nothing is read.
void random_bytes(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      // A signal arrived before any byte was delivered; `out` and `n` are unchanged, so the same
      // request is repeated.
      if (errno == EINTR) continue;
      fatal(std::string("random source failed: ") + std::strerror(errno));
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
}

std::uint64_t random_u64() {
  std::uint64_t v;
  random_bytes(reinterpret_cast<std::uint8_t*>(&v), sizeof v);
  return v;
}

std::filesystem::path app_data_dir(const std::string& identifier) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  // Only an absolute XDG_DATA_HOME counts; an empty or relative one is passed over. With
  // HOME=/home/u and identifier `app` the result is then /home/u/.local/share/app. The folder is
  // not created here.
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : g_get_home_dir()) / ".local" / "share";
  }
  return base / identifier;
}

namespace {
// The shell's own connection to the X display for the screen-saver extension's reading, opened at
// the first query and kept for the life of the process.
Display* x_display() {
  // The initializer runs once, so a failed open is remembered as well: later calls get null again
  // without another attempt.
  static Display* d = [] { return std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr; }();
  return d;
}
}  // namespace

std::optional<std::uint64_t> idle_milliseconds() {
  Display* x = x_display();
  if (!x) return std::nullopt;
  int event_base, error_base;
  // The idle time comes from an optional extension of the X server, so its presence is asked
  // before its data is read.
  if (!XScreenSaverQueryExtension(x, &event_base, &error_base)) return std::nullopt;
  XScreenSaverInfo info{};
  if (!XScreenSaverQueryInfo(x, DefaultRootWindow(x), &info)) return std::nullopt;
  return static_cast<std::uint64_t>(info.idle);
}

// A non-empty WAYLAND_DISPLAY is accepted without connecting, while an X display counts only when
// it really opens. That connection stays open for later idle queries.
bool display_available(std::string& why) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) return true;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    why = "cannot open the display: no display is set";
    return false;
  }
  if (!x_display()) {
    why = std::string("cannot open the display ") + name;
    return false;
  }
  return true;
}

bool running_as_root() { return geteuid() == 0; }

bool gpu_available() {
  std::error_code ec;
  // The `error_code` overload keeps a failed lookup from throwing; it then counts as no GPU.
  return std::filesystem::exists("/dev/dri/renderD128", ec);
}

bool open_with_default(const std::string& url, std::string& error) {
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
    // The message is copied into `error` first, because freeing `err` frees its text too.
    error = err ? err->message : "no handler";
    if (err) g_error_free(err);
    return false;
  }
  return true;
}

bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& args, std::string& error) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `all`, so `all` must be complete before this loop and
  // stay unchanged until the spawn; growing it could move the strings.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own takes the program out of this process's group and away from its terminal,
  // so signals sent to either do not reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  // The started program gets standard input, output and error only: none of the engine's sockets
  // and pipes, which would otherwise stay open (and connected) for as long as it runs.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  // `posix_spawn` returns the error number itself, so `rc` is used here and not `errno`.
  if (rc != 0) {
    error = std::strerror(rc);
    return false;
  }
  return true;
}

namespace {
// Both pointers refer to data owned by the caller of `run_on_thread`. They stay valid because that
// function waits for the thread before returning.
struct ThreadStart {
  const char* name;
  const std::function<void()>* fn;
};
void* thread_main(void* p) {
  auto* s = static_cast<ThreadStart*>(p);
  // Linux takes at most 15 characters here; a longer name is refused and the function still runs,
  // under the name the thread already had.
  pthread_setname_np(pthread_self(), s->name);
  (*s->fn)();
  return nullptr;
}
}  // namespace

bool run_on_thread(std::size_t stack_bytes, const char* name, const std::function<void()>& fn, std::string& error) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t t;
  ThreadStart start{name, &fn};
  // A refused stack size, such as one below the system's minimum, skips the creation and is
  // reported through the same `rc`.
  if (rc == 0) rc = pthread_create(&t, &attr, thread_main, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    error = std::strerror(rc);
    return false;
  }
  pthread_join(t, nullptr);
  return true;
}

std::string current_thread_name() {
  char buf[32] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return "<unnamed>";
  return buf;
}

void fail_fast() {
  // The default action is put back first, so that `abort` ends the process without running a
  // handler installed for SIGABRT.
  signal(SIGABRT, SIG_DFL);
  std::abort();
}

void exit_process(int code) {
  // `_exit` does not flush the C streams, so buffered output would be lost without this.
  std::fflush(stdout);
  _exit(code);
}

std::filesystem::path executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

bool write_private_file(const std::filesystem::path& path, std::string_view data, bool executable, std::string& error) {
  std::error_code ec;
  const auto dir = path.parent_path();
  // Only a folder made here has its mode set; one that already exists keeps its own.
  if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      error = ec.message();
      return false;
    }
    ::chmod(dir.c_str(), 0700);
  }
  // The temporary file lies in the target's folder because a rename replaces in one step only
  // within one file system.
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, executable ? 0700 : 0600);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // The mode given to open() is narrowed by the umask; a program must stay runnable by its user.
  if (executable && ::fchmod(fd, 0700) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  }
  std::size_t done = 0;
  // A write may take only part of the data, so `done` counts what is stored. Empty data skips the
  // loop and gives an empty file.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename; otherwise a crash could leave the final name on a
  // file with missing content.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    error = std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::optional<std::filesystem::path> make_private_temp_dir(std::string_view prefix, std::string& error) {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  // `mkdtemp` replaces the six X characters in place and creates the folder with mode 0700, so
  // `tmpl` must be a writable string and holds the real path afterwards.
  std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  return std::filesystem::path(tmpl);
}

}  // namespace kavix::platform
