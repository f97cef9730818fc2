// Helpers for tests of the logging set-up: capture of standard error at the file-descriptor
// level, and a fixture that puts the per-user directories into a temporary directory and leaves
// the process-wide logging state as it found it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "tests/core/user_dirs_fixture.h"

namespace hl::testing {

// Redirects file descriptor 2 into a temporary file while alive.
class StderrCapture {
 public:
  StderrCapture() : path_(dir_.path() / "stderr") {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  [[nodiscard]] std::string text() const {
    std::fflush(stderr);
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  TempDir dir_;
  std::filesystem::path path_;
  int saved_ = -1;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

class LoggingTest : public UserDirsTest {
 protected:
  ~LoggingTest() override {
    core::remove_all_root_sinks();
    core::set_root_level(spdlog::level::info);
  }
  [[nodiscard]] std::filesystem::path log_dir() const {
    return root() / "state/hourlight/log/hl-server";
  }
};

}  // namespace hl::testing
