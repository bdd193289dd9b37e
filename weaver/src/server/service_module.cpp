#include "server/service_module.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace weaver::server {

Result<void> run_service_module(const std::string& host, std::uint16_t port) {
    // The program's own folder, links resolved: the build tree's application layout links the
    // program from elsewhere, and the module lies beside the program's file. Always a full
    // path, so that dlopen never searches the system's folders.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return Error("Could not find the program's folder: " + ec.message());
    const auto module = self.parent_path() / service_module_file_name;
    // Kept loaded for the life of the process: the service's code lives in it.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return Error("Could not load the HTTP service: " +
                     std::string(why != nullptr ? why : module.string()));
    }
    auto entry = reinterpret_cast<ServiceModuleEntry>(::dlsym(handle, service_module_entry));
    if (entry == nullptr)
        return Error("The HTTP service module has no entry: " + module.string());
    Result<void> outcome;
    entry(&host, port, &outcome);
    return outcome;
}

} // namespace weaver::server
