#pragma once
// Parameterised tests whose cases are structs with a name: gtest shows each case by its name in
// failures, listings and test names, not by its bytes. A test file takes the printer in with
// `using test::PrintTo;` in the namespace of its case structs (gtest finds it there by
// argument-dependent lookup) and names its instantiations with test::CaseName().
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace ovix::test {

template <typename Case>
requires requires(const Case& c) {
  std::string_view(c.name);
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace ovix::test
