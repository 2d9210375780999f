// A loopback FTP server for tests: Debian's pyftpdlib serving a folder on
// 127.0.0.1 with one user "ann". Tests skip when it is not installed.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace kelm::test {

// Runs the server as a child process that lives no longer than this object. The constructor
// settles the port and calls Start, which waits for the child to accept connections; after Stop,
// Start can bring it back on the same port.
class FtpServer {
 public:
  FtpServer(const std::string& root, const std::string& password) : root_(root), password_(password) {
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The
    // socket is closed so that the child can bind that port.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      port_ = ntohs(a.sin_port);
    close(s);
    Start();
  }
  ~FtpServer() { Stop(); }
  static bool Available() { return system("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") == 0; }
  void Start() {
    pid_ = fork();
    if (pid_ == 0) {
      const std::string port = std::to_string(port_);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl("/usr/bin/python3", "python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", port.c_str(), "-u", "ann",
            "-P", password_.c_str(), "-d", root_.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails; it keeps the child from running on as a second copy of the
      // test.
      _exit(127);
    }
    // Up to 100 tries with 50 ms pauses, about 5 seconds in all.
    for (int i = 0; i < 100; ++i) {
      int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port_);
      const bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(s);
      if (up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  void Stop() {
    // Also skips the -1 of a failed fork, since kill(-1) would signal every process it may.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }
  uint16_t port() const { return port_; }

 private:
  std::string root_, password_;
  uint16_t port_ = 0;
  pid_t pid_ = 0;
};

}  // namespace kelm::test
