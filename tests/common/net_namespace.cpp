#include "tests/common/net_namespace.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/common/program_run.h"

namespace ovix::test {

namespace {

// Its presence alone, whatever its value, marks the inner run; RunCurrentTestInOwnNamespace sets
// it to 1 for the child.
constexpr char kInsideVariable[] = "OVIX_TEST_IN_OWN_NETNS";
// Bounds both the trial run and the real run; 120000 ms shows in a report as 120 s.
constexpr int kRunTimeoutMs = 120000;

// Tries each PATH entry in order and returns the first executable named program, or "" when none
// has it. An unset PATH falls back to /usr/bin:/bin, and an empty entry means the current
// directory: for "a::b" the tries are a, . and b.
std::string FindInPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir =
        dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// A directory under the system's temporary folder for one run's standard streams; gone with the
// object.
class RunDir {
 public:
  RunDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "ovix-netns-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~RunDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The text of the first skip message in a test binary's output.
std::string SkipMessage(const std::string& out) {
  const size_t at = out.find(": Skipped\n");
  if (at == std::string::npos) return "skipped inside the namespace";
  // 10 is the length of ": Skipped\n", so the message starts on the line after it and runs up to
  // the next line that begins with '['.
  const size_t from = at + 10;
  const size_t end = out.find("\n[", from);
  return out.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

bool BindOver(const std::string& source, const char* target, std::string* why) {
  if (mount(source.c_str(), target, nullptr, MS_BIND, nullptr) != 0) {
    *why = std::string("cannot put a file of the test over ") + target + ": " + strerror(errno);
    return false;
  }
  return true;
}

bool LoopbackUp(std::string* why) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  // The comma expression adds IFF_UP and IFF_RUNNING to the flags just read before writing them
  // back, so the other flags of lo stay as they were.
  const bool ok = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
                  (ifr.ifr_flags |= IFF_UP | IFF_RUNNING, ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
  if (!ok) *why = std::string("cannot bring loopback up: ") + strerror(errno);
  if (fd >= 0) close(fd);
  return ok;
}

}  // namespace

bool InOwnNetworkNamespace() {
  return std::getenv(kInsideVariable) != nullptr;
}

NamespaceRun RunCurrentTestInOwnNamespace(std::string* report) {
  const std::string unshare = FindInPath("unshare");
  if (unshare.empty()) {
    *report = "unshare is not installed, so no network namespace of the test's own";
    return NamespaceRun::kSkipped;
  }
  char self[PATH_MAX] = {};
  // One byte is held back so the zero-filled buffer stays NUL-terminated, since readlink does not
  // add one.
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
    *report = "cannot find the test binary to run it again";
    return NamespaceRun::kSkipped;
  }
  // A user without privileges gets them inside through a user namespace of its own.
  std::vector<std::string> flags = {"--net", "--mount"};
  if (geteuid() != 0) flags.insert(flags.begin(), "--map-root-user");
  RunDir dir;
  if (dir.path().empty()) {
    *report = "cannot make a temporary directory";
    return NamespaceRun::kFailed;
  }
  {
    // Running `true` under the same flags shows whether this user may make the namespaces at all;
    // a refusal skips the test instead of failing it.
    std::vector<std::string> probe = flags;
    probe.push_back("true");
    ProgramRun run(unshare, dir.path(), probe, {});
    if (!run.Wait(kRunTimeoutMs) || run.exit_code() != 0) {
      *report = "unshare is not permitted here: " + run.err();
      return NamespaceRun::kSkipped;
    }
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::vector<std::string> args = flags;
  args.push_back(self);
  // The child runs only this test, so its output holds exactly one result line.
  args.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name());
  ProgramRun run(unshare, dir.path(), args, {{kInsideVariable, "1"}});
  if (!run.Wait(kRunTimeoutMs)) {
    *report = "did not end within " + std::to_string(kRunTimeoutMs / 1000) + " s\n" + run.out();
    return NamespaceRun::kFailed;
  }
  const std::string out = run.out();
  // A skip inside wins over the exit code. A pass needs both exit status 0 and the one-test PASSED
  // line; anything else is a failure whose report holds both streams.
  if (out.find("[  SKIPPED ]") != std::string::npos) {
    *report = SkipMessage(out);
    return NamespaceRun::kSkipped;
  }
  if (run.exit_code() == 0 && out.find("[  PASSED  ] 1 test.") != std::string::npos) {
    return NamespaceRun::kPassed;
  }
  *report = out + run.err();
  return NamespaceRun::kFailed;
}

bool PrepareOwnNamespace(std::string* why) {
  if (!LoopbackUp(why)) return false;
  RunDir dir;
  if (dir.path().empty()) {
    *why = "cannot make a temporary directory";
    return false;
  }
  const std::string resolv = dir.path() + "/resolv.conf";
  const std::string nsswitch = dir.path() + "/nsswitch.conf";
  // One try of 30 s: a lookup that is not given up shows as one that takes far too long.
  std::ofstream(resolv) << "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
  // Only the hosts file and DNS: no lookup service outside the namespace is asked.
  std::ofstream(nsswitch) << "hosts: files dns\n";
  // The mounts keep the files they show after the directory is removed.
  return BindOver(resolv, "/etc/resolv.conf", why) &&
         (access("/etc/nsswitch.conf", F_OK) != 0 || BindOver(nsswitch, "/etc/nsswitch.conf", why));
}

MuteNameServer::MuteNameServer() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(53);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed bind leaves fd_ at -1, so ok() is false and no thread starts.
  if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this] {
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      // EINTR just goes round the loop again; a byte on the wake pipe ends the thread before any
      // further query is read.
      if (poll(p, 2, -1) < 0 && errno != EINTR) return;
      if (p[1].revents != 0) return;
      char query[512];
      // The datagram is only counted and nothing is sent back, so a resolver waits out its whole
      // time-out.
      if (p[0].revents != 0 && recv(fd_, query, sizeof query, MSG_DONTWAIT) > 0) {
        queries_.fetch_add(1);
      }
    }
  });
}

MuteNameServer::~MuteNameServer() {
  if (thread_.joinable()) {
    (void)!write(wake_[1], "x", 1);
    thread_.join();
  }
  // Descriptors still at -1, from a socket or pipe never made, are skipped.
  for (int fd : {fd_, wake_[0], wake_[1]}) {
    if (fd >= 0) close(fd);
  }
}

}  // namespace ovix::test
