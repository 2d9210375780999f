// The loopback web server of the web-document tests
// (tests/support/web_test_server.py), started by a test and stopped at its
// end: files of a folder of its own, redirects, statuses, stalls, endless
// bodies, a login form and a page behind credentials (see the script).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_env.h"

namespace kelm::test {

// With tls the server speaks HTTPS with a certificate made for 127.0.0.1
// (cert() names it).
class WebServer {
 public:
  explicit WebServer(bool tls = false) {
    dir_ = MakeTempDir("web");
    docroot_ = dir_ + "/root";
    std::filesystem::create_directories(docroot_);
    const std::string script = SourcePath("tests/support/web_test_server.py");
    const std::string port_file = dir_ + "/port", log = dir_ + "/log";
    std::vector<std::string> args = {"/usr/bin/python3", script, docroot_, port_file, log};
    if (tls) {
      cert_ = dir_ + "/cert.pem";
      const std::string key = dir_ + "/key.pem";
      const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                              "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert_ +
                              "' >/dev/null 2>&1";
      if (std::system(cmd.c_str()) != 0) return;
      args.push_back(cert_);
      args.push_back(key);
    }
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    for (int i = 0; i < 200 && port_ == 0; ++i) {
      std::ifstream in(port_file);
      if (!(in >> port_)) port_ = 0;
      if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~WebServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return port_ != 0; }
  int port() const { return port_; }
  std::string Url(const std::string& path, const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  void Put(const std::string& name, const std::string& bytes) const { WriteFile(docroot_ + "/" + name, bytes); }
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_ + "/log");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  const std::string& cert() const { return cert_; }

 private:
  std::string dir_, docroot_, cert_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace kelm::test
