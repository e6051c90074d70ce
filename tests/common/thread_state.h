#pragma once
// Whether a thread of this process is blocked, as the system sees it: a test that hands something
// to a waiting thread first waits until that thread waits, instead of sleeping and hoping.
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace ovix::test {

inline long CurrentThreadId() {
  return syscall(SYS_gettid);
}

// True while thread tid sleeps (state S in /proc: blocked in a wait).
inline bool ThreadIsSleeping(long tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "tid (name) S ..."; the name may hold ')' itself.
  const size_t name_end = text.rfind(')');
  return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'S';
}

}  // namespace ovix::test
