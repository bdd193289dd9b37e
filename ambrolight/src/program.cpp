#include "program.hpp"

#include "command_line.hpp"
#include "daemon.hpp"
#include "engine.hpp"
#include "perform_request.hpp"
#include "torch_model.hpp"

namespace ambro {

std::filesystem::path programFolder() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return {};
    }
    return self.parent_path();
}

ModelLoader defaultModelLoader() {
    return [] { return loadTorchModel(programFolder() / kModelFolderName); };
}

Response runRequest(const std::vector<std::string>& args, const Settings& settings,
                    const ModelLoader& loader) {
    Command command = parseCommandLine(args);
    if (auto* done = std::get_if<Response>(&command)) {
        return *done;
    }
    if (std::holds_alternative<RunDaemon>(command)) {
        return {"", runDaemon(settings)};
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
