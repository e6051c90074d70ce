#pragma once
// Tests of host-name lookups that need a name server: they never touch the real network. Such a
// test runs again in a network and mount namespace of its own (unshare), where loopback is up,
// the name server is 127.0.0.1 (a resolver configuration of the namespace's own) and a mute
// name server of the test takes the queries and answers none. Where unshare is not permitted the
// test is skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace ovix::test {

// True in the copy of the test binary that runs inside the namespace.
bool InOwnNetworkNamespace();

enum class NamespaceRun { kPassed, kFailed, kSkipped };
// Outside: runs the current test once more inside a new namespace and waits (bounded) for it.
// *report holds the run's output for a failure, or the reason for a skip.
NamespaceRun RunCurrentTestInOwnNamespace(std::string* report);

// Inside: brings loopback up and makes 127.0.0.1 the only name server, tried once with a long
// time-out, with no lookup service besides the hosts file and DNS. False (with why) when the
// namespace cannot be set up so.
bool PrepareOwnNamespace(std::string* why);

// A name server on 127.0.0.1:53 that counts the queries it gets and never answers.
class MuteNameServer {
 public:
  MuteNameServer();
  ~MuteNameServer();
  bool ok() const { return fd_ >= 0; }
  int Queries() const { return queries_.load(); }

 private:
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<int> queries_{0};
  std::thread thread_;
};

}  // namespace ovix::test

// Put first in a test body: outside the namespace it runs the test there and ends the body with
// that run's outcome; inside it prepares the namespace (or skips) and the body goes on.
#define OVIX_RUN_IN_OWN_NETWORK_NAMESPACE()                                            \
  do {                                                                                 \
    std::string ovix_report;                                                           \
    if (!::ovix::test::InOwnNetworkNamespace()) {                                      \
      switch (::ovix::test::RunCurrentTestInOwnNamespace(&ovix_report)) {              \
        case ::ovix::test::NamespaceRun::kPassed:                                      \
          return;                                                                      \
        case ::ovix::test::NamespaceRun::kSkipped:                                     \
          GTEST_SKIP() << ovix_report;                                                 \
        case ::ovix::test::NamespaceRun::kFailed:                                      \
          FAIL() << "in its own network namespace:\n" << ovix_report;                  \
      }                                                                                \
    }                                                                                  \
    if (!::ovix::test::PrepareOwnNamespace(&ovix_report)) GTEST_SKIP() << ovix_report; \
  } while (false)
