#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace parcelo::printing::testing {

// Files of this process cannot grow beyond `bytes` while it lives: a write
// past the limit fails with EFBIG, as a full disk fails one with ENOSPC.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_limit_);
        saved_signal_ = ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of the process
        rlimit limit = saved_limit_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
        ::signal(SIGXFSZ, saved_signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_limit_{};
    sighandler_t saved_signal_;
};

}  // namespace parcelo::printing::testing
