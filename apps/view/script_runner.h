#pragma once
// ovix-view scripts: one statement per line, run against IOvix by name through the dispatch
// layer, as a page's script would.
//   Name = value    property put; value is a number (decimal, or 0x hex) or "text" with the
//                   escapes \" \\ \n \t \uXXXX (one UTF-16 unit); a backslash before any
//                   other character is itself, and a text that begins with a drive ("c:\...")
//                   is a Windows path, taken as typed
//   Name            property get, printed as "Name = value"
//   Name()          method call; a method's result is printed as "Name() = value"
//   sleep MS        lets MS milliseconds pass
//   wait NAME OP VALUE MS
//                   lets time pass until property (or host value) NAME compares to VALUE (OP one of
//                   > >= < <=
//                   == !=), looking again every few milliseconds; after MS milliseconds of
//                   waiting it is an error (the script fails) and the script goes on
//   help            lists the interface's names with their kinds and help strings, the host's
//                   values (HostValue) and the statements; inside a dialog of the script, also
//                   the dialog's controls with their ids and kinds
//   # ...           comment; blank lines are ignored
// While a modal dialog the script opened is open (a line of the script called the method that
// opened it), the lines after that one act on it, as a user would, until it ends; the other
// lines keep working meanwhile:
//   click ID               push button, radio button or check box
//   set ID "text"          edit box
//   scroll ID CODE [POS]   scroll bar; CODE a name (SB_LINELEFT ... SB_ENDSCROLL) or 0..8,
//                          POS only with SB_THUMBPOSITION and SB_THUMBTRACK
//   get ID                 prints "ID = value": the text, a scroll bar's position, or the
//                          check state (0 or 1) of a radio button or check box
// A dialog is driven by whoever opened it. One that opens while the script only waits (sleep,
// or between lines: the user chose it in a window's menu) goes to the host that was there
// before the script, and the script's lines never act on it; as any modal dialog, it holds the
// thread the script runs on, so the script goes on once the user has closed it.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "framework/com.h"
#include "framework/dialog.h"

namespace ovix {

struct ScriptStatement {
  enum class Kind {
    kNone,
    kPut,
    kGet,
    kCall,
    kSleep,
    kWait,
    kHelp,
    kClick,
    kSetItem,
    kScroll,
    kGetItem
  };
  enum class Compare { kGreater, kGreaterEqual, kLess, kLessEqual, kEqual, kNotEqual };
  Kind kind = Kind::kNone;
  std::string name;                   // kWait: the property
  Variant value;                      // kPut, kWait: VT_I4 or VT_BSTR
  uint32_t sleep_ms = 0;              // kSleep; kWait: the time-out
  Compare compare = Compare::kEqual;  // kWait
  // Dialog lines.
  int32_t item_id = 0;
  std::string item_text;  // kSetItem, as 8-bit (UTF-8) text
  uint16_t scroll_code = 0;
  bool has_position = false;
  int32_t position = 0;
};

// Parses one line (without its line end). Blank and comment lines give kNone. False with a
// message in *error for a malformed line.
bool ParseScriptLine(std::string_view line, ScriptStatement* out, std::string* error);

// A value as the script prints it: numbers in decimal, text quoted with the script's escapes,
// an empty result as "(empty)".
std::string FormatScriptValue(const Variant& value);

// What help prints first: a heading, then one line per name in the interface's order, with its
// kind (method, or property with its type and whether it can be read and set) and help string.
std::string DescribeMembers(const DispatchTable& dispatch);
// A read-only number the host offers scripts besides the interface's names: a script prints it
// by name and waits for it, e.g. pictures, the pictures the viewer has shown.
struct HostValue {
  std::string name;
  std::string help;
  std::function<int64_t()> read;
};
// What help prints after the names: the host's values, if it has any.
std::string DescribeHostValues(const std::vector<HostValue>& values);
// What help prints last: the statements that are not names.
const char* DescribeStatements();
// What help adds while a dialog of the script is open: a heading, then one line per control
// with an id, with its kind and its text (a scroll bar: its position and range; a radio button
// or check box: also whether it is checked), and whether it is disabled or hidden.
std::string DescribeDialogControls(const DialogView& view);

class ScriptRunner {
 public:
  // wait(ms) lets time pass while the host keeps serving; it returns false when the run must
  // end early (an interrupt), which ends the script too.
  ScriptRunner(const DispatchTable& dispatch, std::ostream& out, std::ostream& err,
               std::function<bool(uint32_t ms)> wait)
      : dispatch_(dispatch), out_(out), err_(err), wait_(std::move(wait)) {}

  // Runs the script line by line; errors go to err as "<source>:<line>: <message>" and the run
  // goes on with the next line. Returns the number of lines in error. While one of its lines
  // calls the control, it is the host of the dialogs that open (RunDialog); a dialog still open
  // at the end of the script is an error, and the dialog ends with -1.
  int Run(std::istream& script, const std::string& source);
  // Told when a dialog of the script opens (true) and when it has ended (false), so that a
  // window can show it while the script's lines drive it.
  void SetDialogObserver(std::function<void(WindowHandle dialog, bool open)> observer) {
    observer_ = std::move(observer);
  }
  // The host's values, found by their exact names when the interface has no such name.
  void SetHostValues(std::vector<HostValue> values) { host_values_ = std::move(values); }
  // True when wait asked to end early.
  bool interrupted() const { return interrupted_; }

 private:
  // Runs lines until the script ends, or until the dialog ends when one is given.
  void RunLines(WindowHandle dialog);
  // The dialog runner: the following lines act on the dialog until it ends.
  void RunDialog(WindowHandle dialog);
  void Report(int line, const std::string& message);
  // Empty on success, else the message.
  std::string Execute(const ScriptStatement& statement);
  std::string ExecuteWait(const ScriptStatement& statement);
  const HostValue* FindHostValue(const std::string& name) const;
  std::string ExecuteDialogLine(const ScriptStatement& statement);
  // A call into the control; the dialogs it opens are the script's.
  HRESULT Invoke(DISPID id, uint16_t flags, const DispParams& params, Variant* result);

  const DispatchTable& dispatch_;
  std::ostream& out_;
  std::ostream& err_;
  std::function<bool(uint32_t)> wait_;
  bool interrupted_ = false;
  std::istream* script_ = nullptr;
  std::string source_;
  int line_number_ = 0;
  int errors_ = 0;
  std::vector<WindowHandle> dialogs_;  // the script's open dialogs, innermost last
  DialogRunner host_;                  // the host of other dialogs, from before the running call
  std::function<void(WindowHandle, bool)> observer_;
  std::vector<HostValue> host_values_;
};

}  // namespace ovix
