/*
 * Parses a line-oriented script and runs each statement against the control's dispatch table.
 * ParseScriptLine turns one line into a ScriptStatement, and ScriptRunner::Execute reads, sets or
 * calls a member, sleeps or waits through wait_, or acts on an open dialog. Run feeds the stream
 * through RunLines and counts the errors it reports as source:line: message. While a call made
 * through Invoke opens a dialog, RunDialog is installed as the dialog runner. It pushes the dialog
 * on dialogs_ and runs the following lines of the same stream inside it, so nested dialogs take
 * lines in order. host_ keeps the previously installed runner for dialogs the script did not open.
 */
#include "apps/view/script_runner.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <istream>
#include <iterator>
#include <ostream>
#include <vector>

namespace ovix {

namespace {

// A newline is never seen here because getline strips it, and a carriage return counts as blank,
// so lines with Windows line endings parse.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}
bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}
bool IsNameChar(char c) {
  return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0;
}
// Returns -1 for any non-hex character. ParseNumber also uses it for decimal, rejecting any digit
// at or above the base.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void SkipBlanks(std::string_view s, size_t* i) {
  while (*i < s.size() && IsBlank(s[*i])) ++(*i);
}

// A Windows path: a drive letter, a colon and a backslash.
bool IsDrivePath(std::string_view s) {
  return s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) != 0 && s[1] == ':' &&
         s[2] == '\\';
}

bool ParseString(std::string_view s, size_t* i, std::u16string* out, std::string* error) {
  ++(*i);  // opening quote
  // A path is taken as typed: its backslashes are its own (a doubled one, as the script prints
  // it, is one), and as a path holds no quote the first quote ends it.
  const bool path = IsDrivePath(s.substr(*i));
  std::string run;
  auto flush = [&] {
    *out += Bstr::FromUtf8(run).str();
    run.clear();
  };
  while (*i < s.size()) {
    const char c = s[(*i)++];
    if (c == '"') {
      flush();
      return true;
    }
    if (c != '\\') {
      run.push_back(c);
      continue;
    }
    if (path) {
      run.push_back(c);
      if (*i < s.size() && s[*i] == '\\') ++(*i);
      continue;
    }
    // A backslash as the last character ends the loop, and the line is reported as missing its
    // closing quote.
    if (*i >= s.size()) break;
    const char e = s[(*i)++];
    switch (e) {
      case '"':
      case '\\':
        run.push_back(e);
        break;
      case 'n':
        run.push_back('\n');
        break;
      case 't':
        run.push_back('\t');
        break;
      case 'u': {
        if (*i + 4 > s.size()) {
          *error = "\\u needs four hex digits";
          return false;
        }
        uint32_t unit = 0;
        for (int k = 0; k < 4; ++k) {
          const int d = HexDigit(s[*i + k]);
          if (d < 0) {
            *error = "\\u needs four hex digits";
            return false;
          }
          unit = unit * 16 + static_cast<uint32_t>(d);
        }
        *i += 4;
        flush();
        out->push_back(static_cast<char16_t>(unit));
        break;
      }
      default:
        // Not an escape: the backslash is the text's own.
        run.push_back('\\');
        run.push_back(e);
        break;
    }
  }
  *error = "text without its closing quote";
  return false;
}

// Accepts an optional sign, then decimal digits or 0x and hex digits, stopping at the first
// non-digit and leaving the rest to the caller. Example: 0xFFFFFFFF = 4294967295 passes the 2^32
// cap but fails the int32 check, while -2147483648 passes because the check comes after negation.
bool ParseNumber(std::string_view s, size_t* i, int32_t* value, std::string* error) {
  bool negative = false;
  if (*i < s.size() && (s[*i] == '-' || s[*i] == '+')) negative = s[(*i)++] == '-';
  int base = 10;
  if (*i + 1 < s.size() && s[*i] == '0' && (s[*i + 1] == 'x' || s[*i + 1] == 'X')) {
    base = 16;
    *i += 2;
  }
  const size_t start = *i;
  int64_t v = 0;
  for (; *i < s.size(); ++(*i)) {
    const int d = HexDigit(s[*i]);
    if (d < 0 || d >= base) break;
    v = v * base + d;
    // The cap keeps v small enough that the next multiply cannot overflow int64. It sits just
    // above any magnitude int32 can hold.
    if (v > (INT64_C(1) << 32)) {
      *error = "number out of range";
      return false;
    }
  }
  // No digit consumed: this covers a lone sign, a bare "0x" and any non-digit.
  if (*i == start) {
    *error = "a value must be a number or \"text\"";
    return false;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) {
    *error = "number out of range";
    return false;
  }
  *value = static_cast<int32_t>(v);
  return true;
}

// A time in milliseconds: digits up to UINT32_MAX.
bool ParseMilliseconds(std::string_view s, size_t* i, uint32_t* ms, std::string* error) {
  if (*i == s.size() || std::isdigit(static_cast<unsigned char>(s[*i])) == 0) {
    *error = "expected a time in milliseconds";
    return false;
  }
  uint64_t v = 0;
  while (*i < s.size() && std::isdigit(static_cast<unsigned char>(s[*i])) != 0) {
    v = v * 10 + static_cast<uint64_t>(s[(*i)++] - '0');
    // Checked after every digit, so v never grows past UINT32_MAX * 10 + 9, far inside uint64.
    if (v > UINT32_MAX) {
      *error = "time out of range";
      return false;
    }
  }
  *ms = static_cast<uint32_t>(v);
  return true;
}

// Scroll codes by name, in code order.
constexpr const char* kScrollCodeNames[] = {
    "SB_LINELEFT",   "SB_LINERIGHT", "SB_PAGELEFT", "SB_PAGERIGHT", "SB_THUMBPOSITION",
    "SB_THUMBTRACK", "SB_LEFT",      "SB_RIGHT",    "SB_ENDSCROLL",
};

// These words make a dialog line only when a digit follows. "get" alone or "set = 1" still reach
// the general property forms.
bool IsDialogWord(const std::string& name) {
  return name == "click" || name == "set" || name == "scroll" || name == "get";
}

// Accepts the name or its table index written in decimal, and the index is the code. Example:
// "SB_THUMBPOSITION" and "4" both give 4.
bool ParseScrollCode(std::string_view text, uint16_t* code) {
  for (uint16_t c = 0; c < std::size(kScrollCodeNames); ++c) {
    if (text == kScrollCodeNames[c] || text == std::to_string(c)) {
      *code = c;
      return true;
    }
  }
  return false;
}

// click ID, set ID "text", scroll ID CODE [POS], get ID; i is at the id.
bool ParseDialogLine(std::string_view line, size_t i, ScriptStatement* out, std::string* error) {
  using Kind = ScriptStatement::Kind;
  // out->name already holds the word read by ParseScriptLine, and it selects the statement kind
  // below.
  const std::string& word = out->name;
  int32_t id = 0;
  // The caller enters only on a digit, so the id cannot be negative. The id must end at a blank or
  // at the line end, so "12x" is rejected rather than read as 12.
  if (!ParseNumber(line, &i, &id, error) || id > 0xFFFF || (i < line.size() && !IsBlank(line[i]))) {
    *error = word + " needs a control id from 0 to 65535";
    return false;
  }
  out->item_id = id;
  SkipBlanks(line, &i);
  if (word == "click" || word == "get") {
    out->kind = word == "click" ? Kind::kClick : Kind::kGetItem;
  } else if (word == "set") {
    std::u16string text;
    if (i == line.size() || line[i] != '"') {
      *error = "set needs a control id and a \"text\"";
      return false;
    }
    if (!ParseString(line, &i, &text, error)) return false;
    // item_text holds UTF-8 with the escapes already resolved.
    out->item_text = Bstr(std::move(text)).ToUtf8();
    out->kind = Kind::kSetItem;
  } else {
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (!ParseScrollCode(line.substr(start, i - start), &out->scroll_code)) {
      *error = "scroll needs a code: SB_LINELEFT ... SB_ENDSCROLL, or 0 to 8";
      return false;
    }
    SkipBlanks(line, &i);
    if (i < line.size()) {
      // Any ParseNumber error is replaced by a message specific to scroll.
      if (!ParseNumber(line, &i, &out->position, error)) {
        *error = "a scroll position is a number";
        return false;
      }
      out->has_position = true;
    }
    out->kind = Kind::kScroll;
  }
  SkipBlanks(line, &i);
  if (i != line.size()) {
    *error = "unexpected text after " + word + " " + std::to_string(id);
    return false;
  }
  return true;
}

// The comparisons of wait, longest first so that ">=" is not read as ">".
constexpr struct {
  const char* text;
  ScriptStatement::Compare compare;
} kComparisons[] = {
    {">=", ScriptStatement::Compare::kGreaterEqual}, {"<=", ScriptStatement::Compare::kLessEqual},
    {"==", ScriptStatement::Compare::kEqual},        {"!=", ScriptStatement::Compare::kNotEqual},
    {">", ScriptStatement::Compare::kGreater},       {"<", ScriptStatement::Compare::kLess},
};

// Reverse lookup for messages. "?" is returned only for a Compare with no entry in kComparisons.
const char* ComparisonText(ScriptStatement::Compare compare) {
  for (const auto& c : kComparisons) {
    if (c.compare == compare) return c.text;
  }
  return "?";
}

// wait NAME OP VALUE MS; i is at the name.
bool ParseWaitLine(std::string_view line, size_t i, ScriptStatement* out, std::string* error) {
  const std::string usage =
      "wait needs NAME OP VALUE MS (OP: > >= < <= == !=), e.g. "
      "wait img_width > 0 5000";
  const size_t start = i;
  while (i < line.size() && IsNameChar(line[i])) ++i;
  if (i == start) {
    *error = usage;
    return false;
  }
  out->name = std::string(line.substr(start, i - start));
  SkipBlanks(line, &i);
  bool found = false;
  for (const auto& c : kComparisons) {
    // rfind at position 0 is a prefix test. The table order lets ">=" match before ">".
    if (line.substr(i).rfind(c.text, 0) == 0) {
      out->compare = c.compare;
      i += std::string_view(c.text).size();
      found = true;
      break;
    }
  }
  SkipBlanks(line, &i);
  // Fails on a missing operator or on nothing after it.
  if (!found || i == line.size()) {
    *error = usage;
    return false;
  }
  if (line[i] == '"') {
    std::u16string text;
    if (!ParseString(line, &i, &text, error)) return false;
    out->value = Variant::String(Bstr(std::move(text)));
  } else {
    int32_t number = 0;
    if (!ParseNumber(line, &i, &number, error)) return false;
    out->value = Variant::I4(number);
  }
  SkipBlanks(line, &i);
  // The time-out is required, and any error it gives is replaced by the full usage text.
  if (i == line.size() || !ParseMilliseconds(line, &i, &out->sleep_ms, error)) {
    *error = usage;
    return false;
  }
  SkipBlanks(line, &i);
  if (i != line.size()) {
    *error = "unexpected text after the time-out of wait";
    return false;
  }
  out->kind = ScriptStatement::Kind::kWait;
  return true;
}

// Whether value compares to wanted; false with a reason when they cannot be compared.
bool Holds(const Variant& value, ScriptStatement::Compare compare, const Variant& wanted,
           bool* holds, std::string* error) {
  // When exactly one side is text, wanted is converted with ChangeType to the type of the value
  // read, so the comparison happens in the property's own type. A failed conversion returns its
  // HRESULT text as the reason.
  Variant want = wanted;
  const bool value_text = value.vt == VT_BSTR;
  if (value_text != (want.vt == VT_BSTR)) {
    const HRESULT hr = ChangeType(wanted, value.vt, &want);
    if (Failed(hr)) {
      *error = HresultText(hr);
      return false;
    }
  }
  // Text compares by UTF-16 code units. Numbers use (a > b) - (a < b), which gives -1, 0 or 1
  // without a subtraction that could overflow.
  const int order = value_text ? value.text.str().compare(want.text.str())
                               : (value.number > want.number) - (value.number < want.number);
  using C = ScriptStatement::Compare;
  switch (compare) {
    case C::kGreater:
      *holds = order > 0;
      break;
    case C::kGreaterEqual:
      *holds = order >= 0;
      break;
    case C::kLess:
      *holds = order < 0;
      break;
    case C::kLessEqual:
      *holds = order <= 0;
      break;
    case C::kEqual:
      *holds = order == 0;
      break;
    case C::kNotEqual:
      *holds = order != 0;
      break;
  }
  return true;
}

}  // namespace

// Resets *out first, so a blank or comment line returns true with a default statement. The checks
// below choose the form from the name and the first character after it.
bool ParseScriptLine(std::string_view line, ScriptStatement* out, std::string* error) {
  *out = ScriptStatement{};
  size_t i = 0;
  SkipBlanks(line, &i);
  if (i == line.size() || line[i] == '#') return true;
  if (!IsNameStart(line[i])) {
    *error = "expected a name";
    return false;
  }
  const size_t name_start = i;
  while (i < line.size() && IsNameChar(line[i])) ++i;
  out->name = std::string(line.substr(name_start, i - name_start));
  SkipBlanks(line, &i);

  // "wait" at the line end or before a name goes to ParseWaitLine, and alone it gets the usage
  // error. "wait = 1" and "wait()" fall through to the general forms.
  if (out->name == "wait" && (i == line.size() || IsNameStart(line[i]))) {
    return ParseWaitLine(line, i, out, error);
  }
  // A bare name reads a property. The exceptions are help, and sleep, which needs a time.
  if (i == line.size()) {
    if (out->name == "sleep") {
      *error = "sleep needs a time in milliseconds";
      return false;
    }
    out->kind = out->name == "help" ? ScriptStatement::Kind::kHelp : ScriptStatement::Kind::kGet;
    return true;
  }
  if (IsDialogWord(out->name) && std::isdigit(static_cast<unsigned char>(line[i])) != 0) {
    return ParseDialogLine(line, i, out, error);
  }
  // "sleep" followed by a non-digit, such as "sleep = 5", falls through to the general forms.
  if (out->name == "sleep" && std::isdigit(static_cast<unsigned char>(line[i])) != 0) {
    if (!ParseMilliseconds(line, &i, &out->sleep_ms, error)) {
      *error = "sleep " + *error;
      return false;
    }
    SkipBlanks(line, &i);
    if (i != line.size()) {
      *error = "sleep takes one number of milliseconds";
      return false;
    }
    out->kind = ScriptStatement::Kind::kSleep;
    return true;
  }
  // Only an empty "()" is accepted, with blanks allowed inside.
  if (line[i] == '(') {
    ++i;
    SkipBlanks(line, &i);
    if (i == line.size() || line[i] != ')') {
      *error = "methods take no arguments: expected ()";
      return false;
    }
    ++i;
    SkipBlanks(line, &i);
    if (i != line.size()) {
      *error = "unexpected text after ()";
      return false;
    }
    out->kind = ScriptStatement::Kind::kCall;
    return true;
  }
  if (line[i] != '=') {
    *error = "expected '=', '()' or the end of the line after the name";
    return false;
  }
  ++i;
  SkipBlanks(line, &i);
  if (i == line.size()) {
    *error = "missing value after '='";
    return false;
  }
  if (line[i] == '"') {
    std::u16string text;
    if (!ParseString(line, &i, &text, error)) return false;
    out->value = Variant::String(Bstr(std::move(text)));
  } else {
    int32_t number = 0;
    if (!ParseNumber(line, &i, &number, error)) return false;
    out->value = Variant::I4(number);
  }
  SkipBlanks(line, &i);
  if (i != line.size()) {
    *error = "unexpected text after the value";
    return false;
  }
  out->kind = ScriptStatement::Kind::kPut;
  return true;
}

std::string FormatScriptValue(const Variant& value) {
  switch (value.vt) {
    case VT_EMPTY:
      return "(empty)";
    case VT_BSTR: {
      std::string out = "\"";
      for (char16_t unit : value.text.str()) {
        if (unit == u'"' || unit == u'\\') {
          out.push_back('\\');
          out.push_back(static_cast<char>(unit));
        } else if (unit < 0x20 || (unit >= 0xD800 && unit <= 0xDFFF)) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04X", static_cast<unsigned>(unit));
          out += esc;
        } else {
          out += Bstr(std::u16string(1, unit)).ToUtf8();
        }
      }
      out.push_back('"');
      return out;
    }
    default:
      return std::to_string(value.number);
  }
}

// Groups members by dispid, since a property's getter and setter share one. The first member seen
// gives the entry its name and type, while the get and put flags collect over all members with
// that id. Columns: the name padded to the longest name plus 2, then the kind padded to 32 (at
// least one space), then the help.
std::string DescribeMembers(const DispatchTable& dispatch) {
  struct Entry {
    std::string shown;  // "Name" or "Name()"
    const DispatchMember* first;
    bool get = false, put = false;
  };
  std::vector<Entry> entries;
  size_t width = 0;
  for (const DispatchMember& m : dispatch.Members()) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&m](const Entry& e) { return e.first->dispid == m.dispid; });
    if (it == entries.end()) {
      // Entries keep a pointer into dispatch.Members(), so that table must not change while this
      // runs.
      entries.push_back({m.kind == MemberKind::kMethod ? m.name + "()" : m.name, &m});
      it = entries.end() - 1;
      width = std::max(width, it->shown.size());
    }
    it->get |= m.kind == MemberKind::kPropertyGet;
    it->put |= m.kind == MemberKind::kPropertyPut;
  }
  std::string out = "IOvix names (property: Name to read, Name = value to set; method: Name()):\n";
  for (const Entry& e : entries) {
    std::string kind;
    if (e.first->kind == MemberKind::kMethod) {
      kind = "method";
      if (e.first->type != VT_EMPTY)
        kind += " returning " + std::string(VarTypeName(e.first->type));
    } else {
      kind = std::string("property ") + VarTypeName(e.first->type) +
             (e.get && e.put ? ", read/set" : (e.get ? ", read only" : ", set only"));
    }
    out += "  " + e.shown + std::string(width + 2 - e.shown.size(), ' ') + kind +
           std::string(kind.size() < 32 ? 32 - kind.size() : 1, ' ') + e.first->help + "\n";
  }
  return out;
}

const char* DescribeStatements() {
  return "statements:\n"
         "  Name = value  set a property (a number, or \"text\")\n"
         "  Name          print a property\n"
         "  Name()        call a method\n"
         "  sleep MS      let MS milliseconds pass\n"
         "  wait NAME OP VALUE MS\n"
         "                wait until property NAME compares to VALUE (OP: > >= < <= == !=),\n"
         "                at most MS milliseconds; then the script fails and goes on\n"
         "  help          this list\n"
         "  # ...         a comment\n"
         "while a dialog the script opened is open:\n"
         "  click ID, set ID \"text\", scroll ID CODE [POS], get ID\n";
}

// Returns an empty string when there are no host values, so help prints no heading for them. Names
// are padded to 19 columns, including the indent, with at least two spaces before the help.
std::string DescribeHostValues(const std::vector<HostValue>& values) {
  if (values.empty()) return {};
  std::string out = "host values (read only; Name to read, wait to wait for them):\n";
  for (const HostValue& v : values) {
    std::string name = "  " + v.name;
    name.resize(std::max<size_t>(name.size() + 2, 19), ' ');
    out += name + v.help + "\n";
  }
  return out;
}

// Skips controls whose id is kNoControlId, since no dialog line can name them. The resize calls
// pad the id column to 9 and the kind column to 23, and they also cut longer text. Scroll bars
// then show position and range, and other controls show their quoted text plus the check state.
std::string DescribeDialogControls(const DialogView& view) {
  std::string out = "dialog " + std::to_string(view.resource_id) + " \"" + view.caption +
                    "\" (click ID, set ID \"text\", scroll ID CODE [POS], get ID):\n";
  for (const ControlView& c : view.controls) {
    if (c.id == kNoControlId) continue;
    std::string line = "  " + std::to_string(c.id);
    line.resize(9, ' ');
    line += ControlKindName(c.kind);
    line.resize(23, ' ');
    if (c.kind == ControlKind::kScrollBar) {
      line += std::to_string(c.position) + " (" + std::to_string(c.range_min) + ".." +
              std::to_string(c.range_max) + ")";
    } else {
      line += FormatScriptValue(Variant::String(Bstr::FromUtf8(c.text)));
      if (c.kind == ControlKind::kRadioButton || c.kind == ControlKind::kCheckBox) {
        line += c.check == BST_CHECKED ? ", checked" : ", unchecked";
      }
    }
    if (!c.enabled) line += ", disabled";
    if (!c.visible) line += ", hidden";
    out += line + "\n";
  }
  return out;
}

// Exact-name linear search. The pointer stays valid only while host_values_ is unchanged.
const HostValue* ScriptRunner::FindHostValue(const std::string& name) const {
  for (const HostValue& v : host_values_) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

// Resolves the name once, trying a dispatch property first and then a host value. It then polls
// every 10 ms through wait_ until the comparison holds, the time-out passes or wait_ reports an
// interrupt. Example: "wait x > 0 25" reads at 0, 10, 20 and 25 ms waited, and fails if the read
// at 25 still does not hold. With MS 0 there is exactly one read.
std::string ScriptRunner::ExecuteWait(const ScriptStatement& s) {
  // The property's reader, or the host value's.
  std::string shown = s.name;
  std::function<HRESULT(Variant*)> read;
  DISPID id = DISPID_UNKNOWN;
  if (Succeeded(dispatch_.GetIDOfName(Bstr::FromUtf8(s.name).str(), &id))) {
    const DispatchMember* getter = dispatch_.Find(id, MemberKind::kPropertyGet);
    if (getter == nullptr) {
      return "wait needs a property that can be read; " + s.name + " is not one";
    }
    // Messages use the table's spelling of the name rather than the script's.
    shown = getter->name;
    read = [this, id](Variant* value) {
      return Invoke(id, DISPATCH_PROPERTYGET, DispParams{}, value);
    };
  } else if (const HostValue* host = FindHostValue(s.name)) {
    // A host value is read as a VT_I4 from host->read().
    read = [host](Variant* value) {
      *value = Variant{VT_I4, host->read(), {}};
      return S_OK;
    };
  } else {
    return "unknown name '" + s.name + "'";
  }
  const std::string condition =
      shown + " " + ComparisonText(s.compare) + " " + FormatScriptValue(s.value);
  // Time passes only through wait_, so the time-out counts the time the script let pass.
  constexpr uint32_t kLookEveryMs = 10;
  uint32_t waited = 0;
  for (;;) {
    Variant value;
    const HRESULT hr = read(&value);
    if (Failed(hr)) return "cannot read " + shown + ": " + HresultText(hr);
    bool holds = false;
    std::string error;
    if (!Holds(value, s.compare, s.value, &holds, &error)) {
      return "cannot compare " + shown + " with " + FormatScriptValue(s.value) + ": " + error;
    }
    // Success and an interrupt both return empty. An interrupt only sets interrupted_, which stops
    // RunLines.
    if (holds) return {};
    if (waited >= s.sleep_ms) {
      return "wait " + condition + ": still " + shown + " = " + FormatScriptValue(value) +
             " after " + std::to_string(s.sleep_ms) + " ms";
    }
    const uint32_t step = std::min(kLookEveryMs, s.sleep_ms - waited);
    if (!wait_(step)) {
      interrupted_ = true;
      return {};
    }
    waited += step;
  }
}

// Returns empty on success, or a message that RunLines reports with the line number. Names unknown
// to the dispatch table are looked up as host values, which can only be read.
std::string ScriptRunner::Execute(const ScriptStatement& s) {
  using Kind = ScriptStatement::Kind;
  if (s.kind == Kind::kNone) return {};
  if (s.kind == Kind::kHelp) {
    out_ << DescribeMembers(dispatch_) << DescribeHostValues(host_values_) << DescribeStatements();
    // Inside a dialog of the script: its controls, which the dialog lines act on.
    DialogView view;
    if (!dialogs_.empty() && GetDialogView(dialogs_.back(), &view)) {
      out_ << DescribeDialogControls(view);
    }
    out_ << std::flush;
    return {};
  }
  if (s.kind == Kind::kWait) return ExecuteWait(s);
  if (s.kind == Kind::kSleep) {
    if (!wait_(s.sleep_ms)) interrupted_ = true;
    return {};
  }
  if (s.kind == Kind::kClick || s.kind == Kind::kSetItem || s.kind == Kind::kScroll ||
      s.kind == Kind::kGetItem) {
    return ExecuteDialogLine(s);
  }
  const std::u16string name(Bstr::FromUtf8(s.name).str());
  DISPID id = DISPID_UNKNOWN;
  if (Failed(dispatch_.GetIDOfName(name, &id))) {
    const HostValue* host = FindHostValue(s.name);
    if (host == nullptr) return "unknown name '" + s.name + "'";
    if (s.kind != Kind::kGet) return s.name + " is the host's, and can only be read";
    out_ << s.name << " = " << host->read() << std::endl;
    return {};
  }
  const DispatchMember* method = dispatch_.Find(id, MemberKind::kMethod);
  const DispatchMember* getter = dispatch_.Find(id, MemberKind::kPropertyGet);
  const DispatchMember* setter = dispatch_.Find(id, MemberKind::kPropertyPut);
  // any supplies the table's spelling of the name for every message below.
  const DispatchMember* any = method != nullptr ? method : (getter != nullptr ? getter : setter);
  const std::string& canonical = any->name;

  Variant result;
  HRESULT hr = S_OK;
  switch (s.kind) {
    case Kind::kPut:
      if (method != nullptr) return canonical + " is a method; call it as " + canonical + "()";
      if (setter == nullptr) return canonical + " cannot be set";
      // The value goes as the single argument, named DISPID_PROPERTYPUT, as IDispatch property
      // puts expect.
      hr = Invoke(id, DISPATCH_PROPERTYPUT, DispParams{{s.value}, {DISPID_PROPERTYPUT}}, nullptr);
      // Overflow gets its own message naming the setter's type, since the value parsed but does
      // not fit.
      if (hr == DISP_E_OVERFLOW) {
        return "cannot set " + canonical + " to " + FormatScriptValue(s.value) +
               ": value out of range for " + VarTypeName(setter->type);
      }
      if (Failed(hr)) {
        return "cannot set " + canonical + " to " + FormatScriptValue(s.value) + ": " +
               HresultText(hr);
      }
      return {};
    case Kind::kGet:
      if (method != nullptr) return canonical + " is a method; call it as " + canonical + "()";
      if (getter == nullptr) return canonical + " cannot be read";
      hr = Invoke(id, DISPATCH_PROPERTYGET, DispParams{}, &result);
      if (Failed(hr)) return "cannot read " + canonical + ": " + HresultText(hr);
      out_ << canonical << " = " << FormatScriptValue(result) << std::endl;
      return {};
    case Kind::kCall:
      if (method == nullptr) return canonical + " is a property, not a method";
      hr = Invoke(id, DISPATCH_METHOD, DispParams{}, &result);
      if (Failed(hr)) return "call of " + canonical + " failed: " + HresultText(hr);
      // A method that returns nothing prints nothing.
      if (result.vt != VT_EMPTY) {
        out_ << canonical << "() = " << FormatScriptValue(result) << std::endl;
      }
      return {};
    default:
      return {};
  }
}

// Installs RunDialog as the dialog runner for the length of the call and keeps the previous runner
// in host_. The paired swaps restore both afterwards, so nested calls save and restore in stack
// order.
HRESULT ScriptRunner::Invoke(DISPID id, uint16_t flags, const DispParams& params, Variant* result) {
  // The runner that was there before the call hosts the dialogs that open while a dialog of
  // the call is waiting for the script's next lines.
  DialogRunner host = SetDialogRunner([this](WindowHandle dialog) { RunDialog(dialog); });
  std::swap(host_, host);
  const HRESULT hr = dispatch_.Invoke(id, flags, params, result);
  std::swap(host_, host);
  SetDialogRunner(std::move(host));
  return hr;
}

// Acts only on the innermost dialog, dialogs_.back(). The control is first found in a fresh view,
// so an unknown id is reported with the dialog's resource id. get prints from that view: the
// position of a scroll bar, the check state of a radio button or check box, otherwise the quoted
// text.
std::string ScriptRunner::ExecuteDialogLine(const ScriptStatement& s) {
  using Kind = ScriptStatement::Kind;
  using E = DialogInputError;
  const std::string id = std::to_string(s.item_id);
  const std::string prefix = s.name + " " + id + ": ";
  DialogView view;
  if (dialogs_.empty() || !GetDialogView(dialogs_.back(), &view)) {
    return prefix + "no dialog is open";
  }
  WindowHandle dialog = dialogs_.back();
  const ControlView* control = nullptr;
  for (const ControlView& c : view.controls) {
    if (c.id == s.item_id) {
      control = &c;
      break;
    }
  }
  if (control == nullptr) {
    return prefix + "dialog " + std::to_string(view.resource_id) + " has no such control";
  }
  const std::string kind = ControlKindName(control->kind);
  // A dialog the line opens (a message box over this one) takes the script's next lines too.
  ScopedDialogRunner nested([this](WindowHandle opened) { RunDialog(opened); });
  E e = E::kNone;
  const char* fits = "";
  switch (s.kind) {
    case Kind::kGetItem:
      out_ << id << " = ";
      if (control->kind == ControlKind::kScrollBar) {
        out_ << control->position;
      } else if (control->kind == ControlKind::kRadioButton ||
                 control->kind == ControlKind::kCheckBox) {
        out_ << control->check;
      } else {
        out_ << FormatScriptValue(Variant::String(Bstr::FromUtf8(control->text)));
      }
      out_ << std::endl;
      return {};
    case Kind::kClick:
      e = ClickDialogItem(dialog, s.item_id);
      fits = "push buttons, radio buttons and check boxes";
      break;
    case Kind::kSetItem:
      e = TypeDialogItemText(dialog, s.item_id, s.item_text.c_str());
      fits = "edit boxes";
      break;
    case Kind::kScroll:
      e = ScrollDialogItem(dialog, s.item_id, s.scroll_code,
                           s.has_position ? &s.position : nullptr);
      fits = "scroll bars";
      break;
    default:
      return {};
  }
  // The scroll code is named for messages, and a code beyond the table prints as its number.
  const std::string code = s.scroll_code < std::size(kScrollCodeNames)
                               ? kScrollCodeNames[s.scroll_code]
                               : std::to_string(s.scroll_code);
  switch (e) {
    case E::kNone:
      return {};
    case E::kNoDialog:
    case E::kNoControl:
      // Both errors mean the dialog or control vanished between reading the view and acting on it.
      return prefix + "the control is gone";
    case E::kWrongKind:
      return prefix + "the " + kind + " does not take '" + s.name + "'; it works on " + fits;
    case E::kDisabled:
      return prefix + "the " + kind + " is disabled";
    case E::kHidden:
      return prefix + "the " + kind + " is hidden";
    case E::kReadOnly:
      return prefix + "the " + kind + " is read-only";
    case E::kNeedsPosition:
      return prefix + code + " needs a position";
    case E::kNoPosition:
      return prefix + code + " takes no position";
    case E::kOutOfRange:
      return prefix + "position " + std::to_string(s.position) + " is outside the range " +
             std::to_string(control->range_min) + ".." + std::to_string(control->range_max);
  }
  return {};
}

// errors_ is what Run returns, so every reported message counts as one error.
void ScriptRunner::Report(int line, const std::string& message) {
  ++errors_;
  err_ << source_ << ":" << line << ": " << message << std::endl;
}

// Reads lines until the stream ends, an interrupt occurs, or (inside a dialog) the dialog ends.
// line_number_ is shared by all nesting levels, so reported numbers are those of the file.
void ScriptRunner::RunLines(WindowHandle dialog) {
  std::string line;
  while (!interrupted_ && (dialog == nullptr || !IsDialogEnded(dialog)) &&
         std::getline(*script_, line)) {
    // A line that opens a dialog runs the following ones before it returns.
    const int number = ++line_number_;
    ScriptStatement statement;
    std::string error;
    if (ParseScriptLine(line, &statement, &error)) {
      error = Execute(statement);
    } else {
      error = "malformed line: " + error;
    }
    if (!error.empty()) Report(number, error);
    // Between statements the host serves (status lines) and notices an interrupt.
    if (!interrupted_ && !wait_(0)) interrupted_ = true;
  }
  DialogView view;
  // An interrupt is not reported. A dialog still open when the lines run out is reported once, at
  // the last line read.
  if (dialog != nullptr && !interrupted_ && GetDialogView(dialog, &view) && !view.ended) {
    Report(line_number_, "the script ended while dialog " + std::to_string(view.resource_id) +
                             " was open; it is closed without a result");
  }
}

// Does nothing outside Run, where script_ is null. observer_ is told of the dialog before and
// after its lines. The push and pop bracket RunLines, so dialogs_.back() is always the innermost
// dialog.
void ScriptRunner::RunDialog(WindowHandle dialog) {
  if (script_ == nullptr) return;
  // While the dialog waits for the following lines, a dialog that anything else opens (the
  // user, in a window) is not the script's.
  ScopedDialogRunner others(host_);
  dialogs_.push_back(dialog);
  if (observer_) observer_(dialog, true);
  RunLines(dialog);
  if (observer_) observer_(dialog, false);
  dialogs_.pop_back();
}

// Resets the per-run counters, runs the top level with no dialog, and returns the number of
// reported errors. script_ is cleared afterwards, so a later dialog makes RunDialog return at
// once.
int ScriptRunner::Run(std::istream& script, const std::string& source) {
  script_ = &script;
  source_ = source;
  line_number_ = 0;
  errors_ = 0;
  RunLines(nullptr);
  script_ = nullptr;
  return errors_;
}

}  // namespace ovix
