#include "torch_module.hpp"

#include "torch_model.hpp"

// Program and module are built together, so C++ types may cross this C-named entry.
extern "C" __attribute__((visibility("default"))) void
ambroLoadTorchModel(const std::filesystem::path* folder,
                    ambro::Result<std::unique_ptr<ambro::Model>>* out) {
    *out = ambro::loadTorchModel(*folder);
}
