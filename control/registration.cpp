/*
 * Writes or removes the control's class entries in a registry file, as key paths under
 * HKEY_CLASSES_ROOT built by Key. A value with the empty name is the key's default value.
 * RegisterServer and UnregisterServer load the file, apply the change and save it, so a file that
 * fails to load is never written.
 */
#include "control/registration.h"

#include "control/ovix_dispatch.h"

namespace ovix {

namespace {

std::string Key(std::initializer_list<std::string_view> parts) {
  std::string key = kClassesRoot;
  for (std::string_view p : parts) {
    key += '\\';
    key += p;
  }
  return key;
}

// The module's folder for HELPDIR: "/opt/ovix/brelix.so" gives "/opt/ovix", and a path without '/'
// gives ".".
std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The oleautomation marshaller serves every dual interface.
constexpr char kAutomationProxyStub[] = "{00020424-0000-0000-C000-000000000046}";
constexpr char kObjectName[] = "COvix Object";

}  // namespace

void WriteRegistration(RegistryFile& r, const std::string& module_path) {
  r.SetValue(Key({kOvixProgId}), "", kObjectName);
  r.SetValue(Key({kOvixProgId, "CLSID"}), "", kOvixClsid);
  r.SetValue(Key({kOvixVersionIndependentProgId}), "", kObjectName);
  r.SetValue(Key({kOvixVersionIndependentProgId, "CLSID"}), "", kOvixClsid);
  // CurVer points the version-independent ProgID at the versioned one.
  r.SetValue(Key({kOvixVersionIndependentProgId, "CurVer"}), "", kOvixProgId);

  r.SetValue(Key({"CLSID", kOvixClsid}), "", kObjectName);
  r.SetValue(Key({"CLSID", kOvixClsid}), "AppID", kOvixAppid);
  r.SetValue(Key({"CLSID", kOvixClsid, "ProgID"}), "", kOvixProgId);
  r.SetValue(Key({"CLSID", kOvixClsid, "VersionIndependentProgID"}), "",
             kOvixVersionIndependentProgId);
  r.SetValue(Key({"CLSID", kOvixClsid, "InprocServer32"}), "", module_path);
  // Apartment threading: each instance is called on the thread that created it.
  r.SetValue(Key({"CLSID", kOvixClsid, "InprocServer32"}), "ThreadingModel", "apartment");
  // The empty Control key marks the class as a control to containers.
  r.CreateKey(Key({"CLSID", kOvixClsid, "Control"}));
  r.SetValue(Key({"CLSID", kOvixClsid, "ToolboxBitmap32"}), "", module_path + ", 1");
  r.SetValue(Key({"CLSID", kOvixClsid, "MiscStatus"}), "", "0");
  r.SetValue(Key({"CLSID", kOvixClsid, "MiscStatus", "1"}), "", kOvixMiscStatus);
  r.SetValue(Key({"CLSID", kOvixClsid, "TypeLib"}), "", kOvixLibid);
  r.SetValue(Key({"CLSID", kOvixClsid, "Version"}), "", "1.0");

  r.SetValue(Key({"AppID", kOvixAppid}), "", "brelix");
  r.SetValue(Key({"AppID", "brelix.DLL"}), "AppID", kOvixAppid);

  // The type library, registered with the module.
  const TypeLibraryInfo& lib = OvixTypeLibrary();
  r.SetValue(Key({"TypeLib", kOvixLibid, "1.0"}), "", lib.help);
  // The type library is served from the module itself, under locale 0 for win32.
  r.SetValue(Key({"TypeLib", kOvixLibid, "1.0", "0", "win32"}), "", module_path);
  r.SetValue(Key({"TypeLib", kOvixLibid, "1.0", "FLAGS"}), "", "0");
  r.SetValue(Key({"TypeLib", kOvixLibid, "1.0", "HELPDIR"}), "", Folder(module_path));
  r.SetValue(Key({"Interface", kOvixIid}), "", lib.interface_name);
  // Both proxy-stub keys name the same marshaller.
  r.SetValue(Key({"Interface", kOvixIid, "ProxyStubClsid"}), "", kAutomationProxyStub);
  r.SetValue(Key({"Interface", kOvixIid, "ProxyStubClsid32"}), "", kAutomationProxyStub);
  r.SetValue(Key({"Interface", kOvixIid, "TypeLib"}), "", kOvixLibid);
  r.SetValue(Key({"Interface", kOvixIid, "TypeLib"}), "Version", "1.0");
}

void RemoveRegistration(RegistryFile& r) {
  // Removes by the same top key paths that WriteRegistration starts each group with.
  r.RemoveKey(Key({kOvixProgId}));
  r.RemoveKey(Key({kOvixVersionIndependentProgId}));
  r.RemoveKey(Key({"CLSID", kOvixClsid}));
  r.RemoveKey(Key({"AppID", kOvixAppid}));
  r.RemoveKey(Key({"AppID", "brelix.DLL"}));
  r.RemoveKey(Key({"TypeLib", kOvixLibid}));
  r.RemoveKey(Key({"Interface", kOvixIid}));
}

HRESULT RegisterServer(const std::string& registry_path, const std::string& module_path) {
  RegistryFile registry(registry_path);
  if (!registry.Load()) return E_FAIL;
  WriteRegistration(registry, module_path);
  return registry.Save() ? S_OK : E_ACCESSDENIED;
}

HRESULT UnregisterServer(const std::string& registry_path) {
  RegistryFile registry(registry_path);
  if (!registry.Load()) return E_FAIL;
  RemoveRegistration(registry);
  return registry.Save() ? S_OK : E_ACCESSDENIED;
}

}  // namespace ovix
