#pragma once
#include <string>

namespace ovix::test {

// Points drive c of the control at a fresh temporary folder for the life of the object.
class TempDriveC {
 public:
  TempDriveC();
  ~TempDriveC();
  const std::string& root() const { return root_; }
  // Native path of a file given relative to drive c's root ("tmp/webcam/index").
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  std::string ReadFile(const std::string& relative) const;
  void WriteFile(const std::string& relative, const std::string& content) const;

 private:
  std::string root_;
  std::string previous_;
  bool had_previous_ = false;
};

}  // namespace ovix::test
