#pragma once
// A settings table with an empty row in front of its rows. The settings file's loader packs its
// rows, but the table is a plain array every user must look through to its tenth row.
#include <cstring>

#include "state/viewer_state.h"

namespace ovix::test {

// Moves every row one down (the last one falls off) and empties row 0.
inline void OpenGapAtFirstRow(ViewerState& vs) {
  for (int i = kSettingsCount - 1; i > 0; --i) {
    std::memcpy(vs.settings_names[i], vs.settings_names[i - 1], kSettingsNameSize);
    vs.settings_values[i].store(vs.settings_values[i - 1].load());
  }
  std::memset(vs.settings_names[0], 0, kSettingsNameSize);
  vs.settings_values[0].store(0);
}

}  // namespace ovix::test
