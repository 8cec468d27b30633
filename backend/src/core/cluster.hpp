// The backend's own PostgreSQL cluster: made on first start, listening only on a private unix
// socket, stopped with the backend. Its files live under the data folder; when the backend runs as
// root and the database's user cannot pass into the data folder (a checkout in a 0700 home or a
// mktemp folder), they live instead in a private folder of that user under /var/tmp named by a hash
// of the data folder's path, so no folder of the user's is opened up.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kavix::backend {

class Cluster {
 public:
  explicit Cluster(std::filesystem::path data_dir);
  ~Cluster();
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;

  // Makes the cluster when missing and starts it (or adopts one already running on this folder).
  // Returns true when the cluster was made now. Throws std::runtime_error on failure.
  bool start();
  void stop();
  std::string conninfo() const;
  // Where the cluster's files are (set by start()).
  const std::filesystem::path& home() const { return home_; }

 private:
  std::vector<std::string> as_owner(std::vector<std::string> argv) const;
  void place_outside();
  std::filesystem::path data_dir_, home_, pgdata_, socket_dir_, log_file_;
  bool running_ = false;
};

// The folder under `base` that holds the cluster of `data_dir` when it cannot be under it:
// "kavix-backend-" and the first 16 hex digits of the SHA-256 of the data folder's absolute path.
std::filesystem::path outside_home(const std::filesystem::path& data_dir,
                                   const std::filesystem::path& base = "/var/tmp");

// Makes `dir` (one level, mode 0700, given to `uid`/`gid`) when missing, or accepts it when it is a
// real folder (not a link) owned by `uid` that nobody else can enter; throws std::runtime_error
// otherwise. Returns true when it was made now.
bool ensure_private_folder(const std::filesystem::path& dir, unsigned uid, unsigned gid);

// Runs a program without a shell; its output goes to `log` (appended). Returns the exit status.
int run_program(const std::vector<std::string>& argv, const std::filesystem::path& log);

}  // namespace kavix::backend
