/*
 * Loads a shared library that carries a plug-in and keeps its handle together with the plug-in
 * object it hands out. Open checks the file's mode, loads it, looks up the entry and calls it, in
 * that order; the first step that fails returns null with one line in the error text. FindSymbol
 * serves further lookups until Close.
 */
#include "lumaris/LMModule.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <utility>

namespace lumaris {

LMModule::LMModule(std::string path, void* handle, RKPlugIn* plugIn)
    : path_(std::move(path)), handle_(handle), plugIn_(plugIn)
{
}

std::unique_ptr<LMModule> LMModule::Open(const std::string& path, std::string& error)
{
  // The module runs as the server: a file that others can change is not loaded.
  struct stat file {};
  if (stat(path.c_str(), &file) == 0 && (file.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = "module " + path + " can be changed by other users (writable by its group or by others): refused (chmod "
            "go-w " + path + ")";
    return nullptr;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror clears its text when read, so it is called once and the result kept.
    const char* reason = dlerror();
    std::string why = reason ? reason : "unknown reason";
    // The loader's text starts with the path again.
    if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
    error = "cannot load module " + path + ": " + why;
    return nullptr;
  }
  dlerror();
  auto entry = reinterpret_cast<GetPlugInObjectFn>(dlsym(handle, kPlugInEntry));
  if (!entry) {
    dlclose(handle);
    error = "module " + path + " has no entry " + kPlugInEntry;
    return nullptr;
  }
  RKPlugIn* plugIn = entry();
  if (!plugIn) {
    dlclose(handle);
    error = "module " + path + " gave no plug-in object";
    return nullptr;
  }
  return std::unique_ptr<LMModule>(new LMModule(path, handle, plugIn));
}

void* LMModule::FindSymbol(const char* name) const
{
  return handle_ ? dlsym(handle_, name) : nullptr;
}

// Clearing both pointers makes a second Close do nothing and a later FindSymbol return null.
void LMModule::Close()
{
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  plugIn_ = nullptr;
}

}  // namespace lumaris
