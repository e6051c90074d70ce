/*
 * Sets up CLI11 apps with one help layout and one error form, and supplies checks for whole
 * numbers and sizes. PrepareCommandLine installs SynopsisFormatter and the take-last policy as
 * option defaults, so it has to run before the options are added; ParseCommandLine then runs the
 * parse and turns help requests and parse errors into exit statuses. WholeNumber and AddSizeOption
 * both rest on ParseWhole's strict decimal reading.
 */
#include "apps/command_line/command_line.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <ostream>

namespace ovix {

namespace {

class SynopsisFormatter : public CLI::Formatter {
 public:
  explicit SynopsisFormatter(std::string synopsis) : synopsis_(std::move(synopsis)) {
    column_width(22);
  }
  const std::string& synopsis() const { return synopsis_; }

  // The usage line first, then what the program or command does.
  std::string make_description(const CLI::App*) const override { return {}; }
  // make_description returns nothing, so the description is printed here instead, indented under
  // the usage line.
  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string text = "usage: " + name + " " + synopsis_ + "\n";
    if (!app->get_description().empty()) text += "  " + app->get_description() + "\n";
    return text;
  }
  // An option shows the value text it was given ("--size WxH"), nothing CLI11 would add.
  std::string make_option_opts(const CLI::Option* option) const override {
    const std::string& text = option->get_option_text();
    return text.empty() ? std::string() : " " + text;
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    std::string line = "  " + sub->get_name();
    const auto own = std::dynamic_pointer_cast<SynopsisFormatter>(sub->get_formatter());
    // A synopsis is added only when the subcommand's formatter is a SynopsisFormatter with a
    // non-empty synopsis.
    if (own != nullptr && !own->synopsis().empty()) line += " " + own->synopsis();
    return line + "\n      " + sub->get_description() + "\n";
  }

 private:
  std::string synopsis_;
};

bool ParseWhole(std::string_view text, int64_t lo, int64_t hi, int64_t* value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;  // no sign, no blank
  const char* end = text.data() + text.size();
  // from_chars reads base 10 only, so "010" gives 10 while "0x10" stops at the x and fails; a
  // value past int64_t or outside lo..hi fails too.
  const auto [stop, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && stop == end && *value >= lo && *value <= hi;
}

}  // namespace

void PrepareCommandLine(CLI::App* app, const std::string& synopsis) {
  app->formatter(std::make_shared<SynopsisFormatter>(synopsis));
  // As before CLI11: a flag given again is no mistake, the last value counts.
  app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

std::optional<int> ParseCommandLine(CLI::App& app, const std::vector<std::string>& args,
                                    std::ostream& out, std::ostream& err) {
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // as CLI11 takes them
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    // Named by the command whose arguments are wrong: "ovix-tool decode: ...".
    std::string name = app.get_name();
    // get_subcommands lists the subcommands chosen in the parse; following the first one at each
    // level builds the name of the command that failed.
    for (const CLI::App* a = &app; !a->get_subcommands().empty();) {
      a = a->get_subcommands().front();
      name += " " + a->get_name();
    }
    std::string what = e.what();
    // A CLI11 message may span lines; joining them keeps the error to one line.
    std::replace(what.begin(), what.end(), '\n', ' ');
    err << name << ": " << what << "\n";
    return 2;
  }
  return std::nullopt;
}

CLI::Validator WholeNumber(int64_t lo, int64_t hi) {
  return CLI::Validator(
      [lo, hi](std::string& text) -> std::string {
        int64_t value = 0;
        if (!ParseWhole(text, lo, hi, &value)) {
          return "needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                 ", not '" + text + "'";
        }
        // The rewritten text is what CLI11 then converts, so "007" reaches it as "7".
        text = std::to_string(value);
        return {};
      },
      "");
}

CLI::Validator NotEmpty(const std::string& what) {
  return CLI::Validator(
      [what](std::string& text) { return text.empty() ? "needs " + what : std::string(); }, "");
}

bool ParseSize(const std::string& text, const SizeBounds& b, int* width, int* height) {
  // The first x splits the text: "640x480" gives 640 and 480; an uppercase X or a missing part
  // fails, and nothing is written then.
  const size_t x = text.find('x');
  int64_t w = 0, h = 0;
  if (x == std::string::npos ||
      !ParseWhole(std::string_view(text).substr(0, x), b.min_width, b.max_width, &w) ||
      !ParseWhole(std::string_view(text).substr(x + 1), b.min_height, b.max_height, &h)) {
    return false;
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

CLI::Option* AddSizeOption(CLI::App* app, const std::string& name, int* width, int* height,
                           const SizeBounds& bounds, const std::string& description) {
  // Gives the message for bad text; the option function below does not look at ParseSize's result.
  const auto check = [bounds](std::string& text) -> std::string {
    int w = 0, h = 0;
    if (ParseSize(text, bounds, &w, &h)) return {};
    return "needs WIDTHxHEIGHT from " + std::to_string(bounds.min_width) + "x" +
           std::to_string(bounds.min_height) + " to " + std::to_string(bounds.max_width) + "x" +
           std::to_string(bounds.max_height) + ", not '" + text + "'";
  };
  return app
      ->add_option_function<std::string>(
          name, [=](const std::string& text) { ParseSize(text, bounds, width, height); },
          description)
      ->option_text("WxH")
      ->check(CLI::Validator(check, ""));
}

}  // namespace ovix
