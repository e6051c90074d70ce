#pragma once
// IOvix as its type library describes it, and IDispatch over a COvix by that description: the
// page's script (and ovix-view's script runner) reach every member by name through it.
//
// The getters of ShowText, account, password and Authorization store nothing; through this
// layer their result is an empty VARIANT (VT_EMPTY).
#include <string>
#include <vector>

#include "control/ovix_control.h"
#include "framework/com.h"

namespace ovix {

struct TypeLibraryInfo {
  const char* name;  // "brelix"
  uint16_t major_version;
  uint16_t minor_version;
  const char* help;  // UTF-8
  const char* coclass_name;
  const char* coclass_help;
  const char* interface_name;
  const char* interface_help;  // UTF-8
};
const TypeLibraryInfo& OvixTypeLibrary();

// The 33 functions of IOvix (16 properties, 16 methods; DISPIDs 1..33 without 2), in vtable
// order: properties get before put.
const std::vector<DispatchMember>& OvixMembers();
// "snapshot", "get_Port", "put_Port", ...: the member's function name in the vtable.
std::string VtableName(const DispatchMember& member);

// IDispatch of one control; the control must outlive the table.
DispatchTable MakeOvixDispatch(COvix& control);

}  // namespace ovix
