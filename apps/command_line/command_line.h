#pragma once
// The programs' command lines, read by CLI11 in one way: what is wrong is one line on standard
// error and exit status 2, --help prints the help on standard output and exits 0, an option given
// twice takes its last value, and numbers are whole decimal numbers within their bounds.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace ovix {

// Sets app up as all the programs do. The help's usage lines are "usage: <program> <synopsis>",
// written by hand since they say more than generated ones ("[--demo | PAGE_ADDRESS]"); a
// subcommand is listed in its parent's help as "<name> <synopsis>" with its description below.
void PrepareCommandLine(CLI::App* app, const std::string& synopsis);

// Reads args (without the program's name) into app's options. nullopt: the program goes on.
// Otherwise the exit status: 0 after --help printed the help on out, 2 after one line on err,
// "<program>: <what is wrong>".
std::optional<int> ParseCommandLine(CLI::App& app, const std::vector<std::string>& args,
                                    std::ostream& out, std::ostream& err);

// A transform that takes a whole decimal number from lo to hi and passes it on without leading
// zeros (CLI11 itself would read "010" as octal and "0x10" as hex).
CLI::Validator WholeNumber(int64_t lo, int64_t hi);
// An option NAME VALUE that puts a whole number from lo to hi into *field.
template <typename T>
CLI::Option* AddNumberOption(CLI::App* app, const std::string& name, const std::string& value,
                             T* field, int64_t lo, int64_t hi, const std::string& description) {
  return app
      ->add_option_function<int64_t>(
          name, [field](int64_t v) { *field = static_cast<T>(v); }, description)
      ->option_text(value)
      ->transform(WholeNumber(lo, hi));
}
// A text that must not be empty ("needs <what>").
CLI::Validator NotEmpty(const std::string& what);

// WIDTHxHEIGHT, each a whole number within its bounds.
struct SizeBounds {
  int min_width, min_height, max_width, max_height;
};
bool ParseSize(const std::string& text, const SizeBounds& bounds, int* width, int* height);
// An option NAME WxH that sets *width and *height.
CLI::Option* AddSizeOption(CLI::App* app, const std::string& name, int* width, int* height,
                           const SizeBounds& bounds, const std::string& description);

}  // namespace ovix
