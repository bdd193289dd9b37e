// Lists every entry of one or more compound files: type, stream length and path.
#include "vellum/compound_file.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vellum-walk FILE...\n");
        return 2;
    }
    // A file that cannot be opened makes the exit status 1 but does not stop the listing of the
    // others; 2 is kept for a call without arguments.
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        auto file = vellum::CompoundFile::open_path(argv[i]);
        if (!file) {
            std::fprintf(stderr, "%s: %s\n", argv[i], file.error().message().c_str());
            status = 1;
            continue;
        }
        // The heading appears only when several files were named, so a single listing holds
        // nothing but entries.
        if (argc > 2)
            std::printf("# %s\n", argv[i]);
        auto entries = file->walk();
        while (auto e = entries.next())
            std::printf("%-7s %10llu %s\n", vellum::to_string(e->type),
                        static_cast<unsigned long long>(e->stream_len), e->path.c_str());
    }
    return status;
}
