#pragma once
// Running the programs as a user does: argument lists, environment, standard streams in files,
// a bounded wait for the end.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ovix::test {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// One run of a program with its standard streams in files under dir; killed if still running
// when the object goes.
class ProgramRun {
 public:
  ProgramRun(const std::string& exe, const std::string& dir, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const std::string& input = "")
      : dir_(dir) {
    { std::ofstream(dir_ + "/stdin") << input; }
    Start(exe, args, env, -1);
  }
  // Standard input is a pipe that Write feeds and EndInput closes, so that a test can wait for
  // each answer before the next line.
  struct PipedInput {};
  ProgramRun(const std::string& exe, const std::string& dir, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, PipedInput)
      : dir_(dir) {
    previous_pipe_ = signal(SIGPIPE, SIG_IGN);  // a program that ended early fails the test only
    piped_ = true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    to_child_ = fds[1];
    Start(exe, args, env, fds[0]);
    close(fds[0]);
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;
  ~ProgramRun() {
    EndInput();
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (piped_) signal(SIGPIPE, previous_pipe_);
  }

  bool Write(const std::string& lines) {
    return to_child_ >= 0 &&
           write(to_child_, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
  }
  void EndInput() {
    if (to_child_ >= 0) close(to_child_);
    to_child_ = -1;
  }

  // Waits at most timeout_ms for the program to end; false if it is still running.
  bool Wait(int timeout_ms) {
    for (int waited = 0; pid_ > 0 && !exited_ && waited <= timeout_ms; waited += 20) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exited_;
  }
  void Signal(int sig) { kill(pid_, sig); }
  bool started() const { return pid_ > 0; }
  int exit_code() const { return exit_code_; }
  std::string out() const { return ReadAll(dir_ + "/stdout"); }
  std::string err() const { return ReadAll(dir_ + "/stderr"); }

 private:
  // Standard input from stdin_fd, or from the file dir/stdin when it is -1.
  void Start(const std::string& exe, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, int stdin_fd) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string kv = *e;
      const size_t eq = kv.find('=');
      if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    all["SDL_AUDIODRIVER"] = "dummy";
    for (const auto& [k, v] : env) all[k] = v;
    std::vector<std::string> env_text;
    for (const auto& [k, v] : all) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_text = {exe};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_text) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, (dir_ + "/stdin").c_str(), O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }

  std::string dir_;
  pid_t pid_ = -1;
  int to_child_ = -1;
  bool piped_ = false;
  void (*previous_pipe_)(int) = SIG_DFL;
  bool exited_ = false;
  int exit_code_ = -1;
};

}  // namespace ovix::test
