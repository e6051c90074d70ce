// Keeps the helper library non-empty while tests/common has no other sources.
namespace ovix::test {
void KeepTestCommonLinked() {}
}  // namespace ovix::test
