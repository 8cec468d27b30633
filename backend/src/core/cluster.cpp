#include "cluster.hpp"

#include "native/digest.hpp"
#include "native/hex.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace kavix::backend {

namespace fs = std::filesystem;

namespace {
constexpr const char* kBin = "/usr/lib/postgresql/15/bin/";

// A value for postgresql.conf: single-quoted, quotes doubled.
std::string conf_string(const std::string& v) {
  std::string out = "'";
  for (char ch : v) {
    if (ch == '\'') out += '\'';
    out += ch;
  }
  return out + "'";
}

// A value for a libpq connection string: single-quoted, backslash-escaped.
std::string conninfo_value(const std::string& v) {
  std::string out = "'";
  for (char ch : v) {
    if (ch == '\'' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "'";
}

const passwd& postgres_user() {
  const passwd* pw = ::getpwnam("postgres");
  if (!pw) throw std::runtime_error("the system user postgres is missing");
  return *pw;
}

void give_to_postgres(const fs::path& p) {
  if (::geteuid() != 0) return;
  const passwd& pw = postgres_user();
  if (::chown(p.c_str(), pw.pw_uid, pw.pw_gid) != 0) {
    throw std::runtime_error("cannot hand " + p.string() + " to the user postgres");
  }
}
}  // namespace

fs::path outside_home(const fs::path& data_dir, const fs::path& base) {
  const std::string key = fs::weakly_canonical(fs::absolute(data_dir)).string();
  return base / ("kavix-backend-" + native::hex(native::sha256(key).substr(0, 8)));
}

bool ensure_private_folder(const fs::path& dir, unsigned uid, unsigned gid) {
  bool made = ::mkdir(dir.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) {
    throw std::runtime_error("cannot create " + dir.string() + ": " + std::strerror(errno));
  }
  if (made && ::geteuid() != uid && ::chown(dir.c_str(), uid, gid) != 0) {
    ::rmdir(dir.c_str());
    throw std::runtime_error("cannot hand over " + dir.string() + ": " + std::strerror(errno));
  }
  // In a shared folder like /var/tmp a name may have been taken first by someone else: only a real
  // folder of the expected owner that nobody else can enter is used.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0) {
    throw std::runtime_error(dir.string() +
                             " existe pero no es una carpeta privada del usuario de la base de datos; "
                             "bórrala para que se cree de nuevo");
  }
  return made;
}

int run_program(const std::vector<std::string>& argv, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return 127;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

Cluster::Cluster(fs::path data_dir)
    : data_dir_(fs::absolute(data_dir)),
      home_(data_dir_),
      pgdata_(home_ / "pgdata"),
      socket_dir_(home_ / "run"),
      log_file_(home_ / "postgres.log") {}

Cluster::~Cluster() { stop(); }

std::vector<std::string> Cluster::as_owner(std::vector<std::string> argv) const {
  // PostgreSQL refuses to run as root; then it runs as the system user the package made.
  if (::geteuid() == 0) argv.insert(argv.begin(), {"runuser", "-u", "postgres", "--"});
  return argv;
}

void Cluster::place_outside() {
  const passwd& pw = postgres_user();
  home_ = outside_home(data_dir_);
  pgdata_ = home_ / "pgdata";
  socket_dir_ = home_ / "run";
  log_file_ = home_ / "postgres.log";
  ensure_private_folder(home_, pw.pw_uid, pw.pw_gid);
  // The cluster there belongs to the data folder while the data folder names it: a data folder made
  // anew (a test run's, removed before each run) gets a new cluster, as it would under itself.
  if (!fs::exists(data_dir_ / "cluster-home") && fs::exists(pgdata_)) {
    if (run_program(as_owner({std::string(kBin) + "pg_ctl", "-D", pgdata_.string(), "status"}), "/dev/null") == 0) {
      run_program(as_owner({std::string(kBin) + "pg_ctl", "-D", pgdata_.string(), "-m", "fast", "-w", "stop"}),
                  "/dev/null");
    }
    fs::remove_all(pgdata_);
  }
}

bool Cluster::start() {
  fs::create_directories(data_dir_);
  // As root the database runs as postgres, which must be able to pass through the data folder.
  if (::geteuid() == 0 &&
      run_program({"runuser", "-u", "postgres", "--", "test", "-x", data_dir_.string()}, "/dev/null") != 0) {
    place_outside();
  }
  // A unix socket path holds at most 107 bytes.
  if ((socket_dir_ / ".s.PGSQL.5432").string().size() > 107) {
    throw std::runtime_error("the data folder's path is too long for PostgreSQL's socket: " + data_dir_.string());
  }
  fs::create_directories(socket_dir_);
  fs::permissions(socket_dir_, fs::perms::owner_all, fs::perm_options::replace);
  give_to_postgres(socket_dir_);
  { std::ofstream touch(log_file_, std::ios::app); }
  ::chmod(log_file_.c_str(), 0600);
  give_to_postgres(log_file_);

  bool made = false;
  if (!fs::exists(pgdata_ / "PG_VERSION")) {
    fs::remove_all(pgdata_);
    fs::create_directories(pgdata_);
    fs::permissions(pgdata_, fs::perms::owner_all, fs::perm_options::replace);
    give_to_postgres(pgdata_);
    if (run_program(as_owner({std::string(kBin) + "initdb", "-D", pgdata_.string(), "-U", "postgres", "--auth=trust",
                              "-E", "UTF8", "--locale=C.UTF-8"}),
                    log_file_) != 0) {
      throw std::runtime_error("initdb failed; see " + log_file_.string());
    }
    // Only the owner reaches the socket (trust is safe behind a 0700 folder); no TCP at all.
    std::ofstream conf(pgdata_ / "postgresql.conf", std::ios::app);
    conf << "\n# kavix-backend\n"
         << "listen_addresses = ''\n"
         << "unix_socket_directories = " << conf_string(socket_dir_.string()) << "\n"
         << "unix_socket_permissions = 0700\n"
         << "wal_level = logical\n"
         << "max_replication_slots = 20\n"
         << "max_wal_senders = 20\n"
         << "max_connections = 200\n"
         << "timezone = 'UTC'\n";
    conf.close();
    if (home_ != data_dir_) std::ofstream(data_dir_ / "cluster-home") << home_.string() << "\n";
    made = true;
  }
  if (run_program(as_owner({std::string(kBin) + "pg_ctl", "-D", pgdata_.string(), "status"}), log_file_) == 0) {
    running_ = true;  // left running by an earlier backend on this folder
    return made;
  }
  if (run_program(as_owner({std::string(kBin) + "pg_ctl", "-D", pgdata_.string(), "-l", log_file_.string(), "-w", "-t",
                            "60", "-o", "-c track_commit_timestamp=on", "start"}),
                  log_file_) != 0) {
    throw std::runtime_error("PostgreSQL did not start; see " + log_file_.string());
  }
  running_ = true;
  return made;
}

void Cluster::stop() {
  if (!running_) return;
  running_ = false;
  run_program(as_owner({std::string(kBin) + "pg_ctl", "-D", pgdata_.string(), "-m", "fast", "-w", "stop"}), log_file_);
}

std::string Cluster::conninfo() const {
  return "host=" + conninfo_value(socket_dir_.string()) + " user=postgres dbname=postgres";
}

}  // namespace kavix::backend
