/*
 * Decides where a command line is carried out and supplies the model loader. A parse that already
 * yields a response ends there, and the daemon command runs until the daemon stops. A request goes
 * to the daemon first, unless that is turned off, and is classified in process when no answer
 * comes back. The default loader opens a runtime module from the program's own folder and has it
 * build the model.
 */
#include "program.hpp"

#include "command_line.hpp"
#include "daemon.hpp"
#include "engine.hpp"
#include "perform_request.hpp"
#include "torch_module.hpp"

#include <dlfcn.h>

namespace ambro {

std::filesystem::path programFolder() {
    std::error_code ec;
    // The link names the program file itself, so the result does not depend on the working
    // directory.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return {};
    }
    return self.parent_path();
}

ModelLoader defaultModelLoader() {
    return []() -> Result<std::unique_ptr<Model>> {
        const auto folder = programFolder();
        const auto module = folder / kTorchModuleFileName;
        // Kept loaded for the life of the process: the model's code lives in it.
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // Read before any other dl call, which could replace the message; it may also be null.
            const char* why = ::dlerror();
            return Error::ambro(9, "Could not load the model runtime: " +
                                       std::string(why ? why : module.string()));
        }
        auto entry = reinterpret_cast<TorchModuleEntry>(::dlsym(handle, kTorchModuleEntry));
        if (!entry) {
            return Error::ambro(9, "Model runtime has no entry: " + module.string());
        }
        // The module reports through this object, and the preset error stands if it writes
        // nothing.
        Result<std::unique_ptr<Model>> model = Error::ambro(9, "Model runtime gave no model");
        const auto modelFolder = folder / kModelFolderName;
        entry(&modelFolder, &model);
        return model;
    };
}

Response runRequest(const std::vector<std::string>& args, const Settings& settings,
                    const ModelLoader& loader) {
    Command command = parseCommandLine(args);
    if (auto* done = std::get_if<Response>(&command)) {
        return *done;
    }
    if (std::holds_alternative<RunDaemon>(command)) {
        return {"", runDaemon(settings, loader)};
    }
    const auto& request = std::get<Request>(command);
    if (!settings.noDaemon) {
        if (auto answer = classifyViaDaemon(request, settings)) {
            return *answer;
        }
    }
    // The in-process engine lives only for this run.
    Engine engine(loader);
    return performRequest(request, engine);
}

} // namespace ambro
