/*
 * Builds ovix-view's command line on a CLI11 App. Each option writes straight into a field of
 * HostOptions or DesktopOptions as it is parsed, so options left off the command line keep the
 * values the caller set. AddDesktopOptions adds the window's options, and the footer joins the
 * page-address help with the desktop help tail. ParseViewArguments builds a fresh App around the
 * caller's two structs and returns whatever ParseCommandLine decides.
 */
#include "apps/view/view_options.h"

#include <ostream>

#include "apps/command_line/command_line.h"
#include "apps/view/page_summary.h"

namespace ovix {

namespace {

// The usage text handed to PrepareCommandLine: the run form first, then the register, unregister
// and help form.
constexpr const char* kSynopsis =
    "[--headless] [--paced] [--seconds N] [--script FILE|-]\n"
    "                 [--screenshot FILE] [--record-format mjpg|i420] [--demo [N] | ADDRESS...]\n"
    "       ovix-view --register | --unregister | --help";

}  // namespace

void AddViewOptions(CLI::App* app, HostOptions* host, DesktopOptions* desktop) {
  PrepareCommandLine(app, kSynopsis);
  // A positional list, so every bare argument becomes one page address; --demo excludes it, so
  // CLI11 rejects the two together.
  CLI::Option* addresses =
      app->add_option("ADDRESS", host->page_addresses,
                      "a camera, shown for this run without being saved: the address of the\n"
                      "page embedding the control, e.g.\n"
                      "http://127.0.0.1:8080/view.htm?Video=y&Audio=y\n"
                      "(Video=y: video, Audio=y: sound; without them there is nothing to do),\n"
                      "or HOST:PORT for that camera with video on. Without an address: the\n"
                      "saved cameras (${XDG_CONFIG_HOME:-~/.config}/ovix/cameras.toml), which\n"
                      "the window adds (A), edits (E) and removes (Delete)");
  // expected(0, 1) lets --demo appear with or without a count.
  AddNumberOption(app, "--demo", "[N]", &host->demo, 1, 64,
                  "view N simulated cameras (default 1), started in-process on loopback")
      ->expected(0, 1)
      ->default_str("1")
      ->excludes(addresses);
  app->add_flag("--headless", host->headless, "run without a window (no display needed)");
  app->add_option_function<std::string>(
         "--record-format",
         [host](const std::string& v) {
           // The IsMember check below limits v to mjpg or i420, so every value but i420 gives
           // kCameraJpeg. Without the option, record_format keeps its earlier value.
           host->record_format =
               v == "i420" ? RecordingFormat::kI420 : RecordingFormat::kCameraJpeg;
         },
         "what every camera's recordings hold in this run: mjpg the camera's\n"
         "JPEG pictures as they came (about 10 MB a minute at 640x480 and\n"
         "10 f/s); i420 the pictures as shown, filtered and uncompressed (about\n"
         "280 MB a minute). Default: each saved camera's record_format, mjpg")
      ->check(CLI::IsMember({"mjpg", "i420"}))
      ->option_text("mjpg|i420");
  app->add_flag("--paced", host->paced,
                "show frames at the control's own pace, which keeps five to ten frames\n"
                "waiting (about 0.2 to 0.4 s behind the camera); by default the newest\n"
                "frame is shown at once and older waiting ones are skipped");
  app->add_option("--script", host->script,
                  "run IOvix statements (Name = value, Name, Name(), sleep MS,\n"
                  "wait NAME OP VALUE MS, # ...); the statement help lists the names")
      ->option_text("FILE|-")
      ->check(NotEmpty("a file name or -"));
  // The bounds 0 and 999999999 are passed to AddNumberOption along with the field.
  AddNumberOption(app, "--seconds", "N", &host->seconds, 0, 999999999,
                  "run N seconds (after the script, if any); default: until interrupted,\n"
                  "or 0 after a script");
  // One file for both hosts: headless it is the control window's own surface, in a window what
  // the window shows.
  app->add_option_function<std::string>(
         "--screenshot",
         [host, desktop](const std::string& file) {
           // One value is stored in both structs, so the headless host and the window write the
           // same file.
           host->screenshot = desktop->screenshot = file;
         },
         "at the end, write what the control's window shows as PNG\n"
         "(BMP when FILE ends in .bmp); in a window also whenever P is pressed")
      ->option_text("FILE")
      ->check(NotEmpty("a file name"));
  // Each flag only sets host->action; excludes(add) makes CLI11 reject --register and --unregister
  // together. Without either, action stays as the caller set it.
  CLI::Option* add = app->add_flag_callback(
      "--register", [host] { host->action = HostOptions::Action::kRegister; },
      "write the control's registration entries to\n"
      "${XDG_CONFIG_HOME:-~/.config}/ovix/registry.txt (--unregister removes them)");
  app->add_flag_callback(
         "--unregister", [host] { host->action = HostOptions::Action::kUnregister; },
         "remove the entries --register wrote")
      ->excludes(add);
  AddDesktopOptions(app, desktop);
  app->footer(std::string(PageAddressHelp()) + DesktopHelpTail());
}

std::optional<int> ParseViewArguments(const std::vector<std::string>& args, HostOptions* host,
                                      DesktopOptions* desktop, std::ostream& out,
                                      std::ostream& err) {
  // A new App per call binds the options to this call's host and desktop.
  CLI::App app("", "ovix-view");
  AddViewOptions(&app, host, desktop);
  return ParseCommandLine(app, args, out, err);
}

}  // namespace ovix
