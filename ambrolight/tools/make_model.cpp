// Builds a TorchScript model file from TorchScript source: make_model <source> <output.pt>.
// The shipped placeholder model is made this way at build time, so no binary is kept in git.
#include <torch/script.h>

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <source> <output.pt>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream source;
    source << in.rdbuf();
    try {
        torch::jit::Module module("AmbroLightModel");
        module.define(source.str());
        module.save(argv[2]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
