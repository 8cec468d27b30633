// The backend's own PostgreSQL cluster under the data folder: made on first start, listening only
// on a private unix socket, stopped with the backend.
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

 private:
  std::vector<std::string> as_owner(std::vector<std::string> argv) const;
  std::filesystem::path data_dir_, pgdata_, socket_dir_, log_file_;
  bool running_ = false;
};

// Runs a program without a shell; its output goes to `log` (appended). Returns the exit status.
int run_program(const std::vector<std::string>& argv, const std::filesystem::path& log);

}  // namespace kavix::backend
