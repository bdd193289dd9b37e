// Writes the seed corpus of the compound-file fuzz target: small files from the test writer
// and compact copies of a few real AAF files (same directory trees, streams cut short).
#include "cfb_builder.hpp"

#include "vellum/names.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace vellum;
using namespace vellum::testkit;

namespace {

void save(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Rebuilds the first entries of a real file's directory tree (in walk order, so every
// parent comes before its children), with every stream but "properties" cut to its first bytes.
std::vector<Node> compact_tree(const CompoundFile& file, std::size_t max_entries) {
    std::map<std::string, Node> storages{{"/", Node::dir(u"", {})}};
    std::vector<std::pair<std::string, Node>> order;
    auto entries = file.walk();
    (void)entries.next();
    std::size_t count = 0;
    while (auto e = entries.next()) {
        if (++count > max_entries)
            break;
        const auto slash = e->path.find_last_of('/');
        const std::string parent = slash == 0 ? "/" : e->path.substr(0, slash);
        auto name = to_utf16(e->name);
        if (!name)
            continue;
        if (e->type == ObjectType::storage) {
            order.emplace_back(parent, Node::dir(*name, {}));
            storages[e->path] = Node::dir(*name, {});
        } else {
            auto s = file.open_stream(e->path);
            std::vector<std::uint8_t> head;
            if (s) {
                head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(e->stream_len, e->name == "properties" ? 512 : 24)));
                auto n = s->read(head);
                head.resize(n ? *n : 0);
            }
            order.emplace_back(parent, Node::stream(*name, head));
        }
    }
    // Attach children deepest first so that each storage is complete before its parent takes it.
    std::vector<std::string> paths;
    for (const auto& [path, node] : storages)
        paths.push_back(path);
    for (const auto& [parent, node] : order)
        if (!node.storage)
            storages[parent].children.push_back(node);
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
    });
    for (const auto& path : paths) {
        if (path == "/")
            continue;
        const auto slash = path.find_last_of('/');
        const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
        storages[parent].children.push_back(storages[path]);
    }
    return storages["/"].children;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vellum_make_seeds OUT_DIR [AAF_DIR]\n");
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    const std::vector<Node> sample{
        Node::dir(u"A", {Node::stream(u"b", pattern_bytes(100, 1)), Node::stream(u"C", pattern_bytes(5000, 2))}),
        Node::stream(u"Z", pattern_bytes(10, 3))};
    save(out / "sample-512.cfb", build_cfb(sample).bytes);
    save(out / "sample-4096.cfb", build_cfb(sample, {4096}).bytes);
    save(out / "sample-difat.cfb", build_cfb(sample, {512, 0, 109, 110}).bytes);

    if (argc < 3 || !fs::is_directory(argv[2]))
        return 0;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(argv[2]))
        if (e.is_regular_file() && e.path().extension() == ".aaf")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    // A handful is enough: every tenth file, both sector sizes among them.
    for (std::size_t i = 0; i < files.size(); i += 10) {
        auto file = CompoundFile::open_path(files[i]);
        if (!file)
            continue;
        const auto tree = compact_tree(*file, 80);
        save(out / ("real-" + std::to_string(i) + ".cfb"), build_cfb(tree, {file->sector_size()}).bytes);
    }
    return 0;
}
