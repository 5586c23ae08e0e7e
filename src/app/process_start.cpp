#include "app/process_start.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_descriptor.h"

namespace parcelo::app {

void prepare_process() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free number, which is this one; it stays
        // open for the life of the process.
        platform::FileDescriptor opened(::open("/dev/null", O_RDWR));
        if (opened.get() == fd) opened.release();
    }
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace parcelo::app
