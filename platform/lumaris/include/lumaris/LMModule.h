#pragma once
// A module file opened with the platform's dynamic loader, and the plug-in object it hands out.
#include <memory>
#include <string>

class RKPlugIn;

namespace lumaris {

// The C entry every module exports: returns its static plug-in object, takes no reference.
inline constexpr const char* kPlugInEntry = "GetPlugInObject";
using GetPlugInObjectFn = RKPlugIn* (*)();

class LMModule {
 public:
  // Opens the module at `path` (RTLD_NOW | RTLD_LOCAL: its undefined symbols bind to the server at
  // once) and asks its entry for the plug-in object. On failure returns null, leaves nothing
  // mapped and puts one line of explanation into `error`.
  static std::unique_ptr<LMModule> Open(const std::string& path, std::string& error);

  // A successfully loaded module stays mapped for the life of the process: the meta model keeps its
  // types, traps and callbacks, and the module's statics are destroyed at exit.
  ~LMModule() = default;
  LMModule(const LMModule&) = delete;
  LMModule& operator=(const LMModule&) = delete;

  RKPlugIn* PlugIn() const { return plugIn_; }
  const std::string& Path() const { return path_; }
  // Address of an exported symbol of the module, or null.
  void* FindSymbol(const char* name) const;

  // Unmaps a module that is not used after all (a refused dependency, a failed Init); the plug-in
  // pointer is invalid afterwards.
  void Close();

 private:
  LMModule(std::string path, void* handle, RKPlugIn* plugIn);

  std::string path_;
  void* handle_;      // dlopen handle, null once closed
  RKPlugIn* plugIn_;  // the module's static object, borrowed
};

}  // namespace lumaris
