// A new folder of the system's temporary folder, private to its owner, removed with everything
// in it when dropped. Work that writes where ffmpeg overwrites (-y) writes here, where no other
// user can have placed a link under the output's name.
#pragma once

#include "common/text.hpp"
#include "error.hpp"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace weaver::audio {

class ScratchFolder {
public:
    // "<prefix>XXXXXX" in the temporary folder (TMPDIR, else /tmp; a relative one is taken
    // from the current folder). Fails with the system's text.
    static Result<ScratchFolder> create(std::string_view prefix) {
        std::error_code ec;
        auto base = std::filesystem::temp_directory_path(ec);
        if (ec)
            base = "/tmp";
        std::string templ = (std::filesystem::absolute(base, ec) / prefix).string() + "XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr)
            return Error(common::system_error_text(errno), kind_of_errno(errno));
        return ScratchFolder(std::move(templ));
    }
    ScratchFolder(ScratchFolder&& o) noexcept : path_(std::exchange(o.path_, {})) {}
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ScratchFolder(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    explicit ScratchFolder(std::filesystem::path p) : path_(std::move(p)) {}
    std::filesystem::path path_;
};

} // namespace weaver::audio
