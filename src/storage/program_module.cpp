// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/program_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace tarnview {

namespace {

// A program of the build tree takes the build's modules; an installed one those installed with
// it, found from its own file so that any prefix works. Set by the build for this file alone.
std::filesystem::path moduleFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw ModuleError("cannot find the program's own file (/proc/self/exe: " + error.message() +
                          ")");
    }
    // /proc/self/exe has every link resolved; the build tree's name may hold one.
    const std::string buildTree =
        std::filesystem::weakly_canonical(TARNVIEW_BUILD_TREE, error).string() + "/";
    if (!error && program.string().starts_with(buildTree)) {
        return TARNVIEW_BUILD_MODULES;
    }
    return (program.parent_path() / TARNVIEW_INSTALLED_MODULES).lexically_normal();
}

}  // namespace

void* programModuleSymbol(const std::string& name, const char* symbol) {
    static std::mutex lock;
    static std::map<std::string, void*> loaded;
    const std::scoped_lock held(lock);
    void*& handle = loaded[name];
    if (handle == nullptr) {
        const std::string file = (moduleFolder() / (name + ".so")).string();
        // Local: the module's symbols stay its own and never stand in for the program's.
        handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            throw ModuleError("cannot load " + file + " (" + ::dlerror() + ")");
        }
    }
    void* address = ::dlsym(handle, symbol);
    if (address == nullptr) {
        throw ModuleError("the module " + name + " has no " + symbol);
    }
    return address;
}

}  // namespace tarnview
