#pragma once
// Self-registration of the control: the ProgIDs, the class, application, type library and
// interface entries, kept in the per-user registry file.
#include <string>

#include "framework/com.h"

namespace ovix {

inline constexpr char kOvixClsid[] = "{859F9E41-EC65-45CB-B0ED-F4C74F60ECCF}";
inline constexpr char kOvixLibid[] = "{284F5D32-DF1E-4CA8-A554-CA7C4B5C8D43}";
inline constexpr char kOvixIid[] = "{EB5CBD7B-A4A3-4B98-9AD0-AB1926181612}";
inline constexpr char kOvixAppid[] = "{D561FBBA-52B0-4CBC-9415-FF1D8481A1A3}";
inline constexpr char kOvixProgId[] = "brelix.Ovix.1";
inline constexpr char kOvixVersionIndependentProgId[] = "brelix.Ovix";
inline constexpr char kClassesRoot[] = "HKEY_CLASSES_ROOT";
// OLEMISC: set-client-site-first, inside-out, activate-when-visible, can't-link-inside,
// recompose-on-resize.
inline constexpr char kOvixMiscStatus[] = "131473";

// Adds (or refreshes) every entry; module_path is the program that serves the class.
void WriteRegistration(RegistryFile& registry, const std::string& module_path);
// Removes the entries; the CLSID, AppID, TypeLib and Interface parents stay.
void RemoveRegistration(RegistryFile& registry);

// Load, change, save. S_OK; E_FAIL when the registry file is malformed (it is left alone);
// E_ACCESSDENIED when it cannot be written.
HRESULT RegisterServer(const std::string& registry_path, const std::string& module_path);
HRESULT UnregisterServer(const std::string& registry_path);

}  // namespace ovix
