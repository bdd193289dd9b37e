// Entry of the weaver program: make the process safe to run, then hand over.
#include "server/program.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

int main(int argc, char** argv) {
    // A closed standard stream would otherwise be taken by the next file opened.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null_fd >= 0 && null_fd != fd) {
                ::dup2(null_fd, fd);
                ::close(null_fd);
            }
        }
    }
    // A peer that closes early must show as a write error, not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    return weaver::program_main(std::vector<std::string>(argv + 1, argv + argc));
}
