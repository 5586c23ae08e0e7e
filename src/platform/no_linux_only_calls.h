#pragma once

// Every file above the seam starts with this header in the portable build
// (PARCELO_PORTABLE_PLATFORM), so that a call that only Linux has fails to
// compile there instead of surfacing in a port. What the application needs of
// such a call belongs behind platform.h.
//
// The system headers that declare these names under glibc come first, so
// that their declarations are read before the names are poisoned; a header
// that only Linux has (sys/epoll.h, sys/inotify.h, sys/random.h, ...) fails
// as soon as it is included. Paths under /proc are no name the compiler can
// catch, nor are splice and tee, which the standard library's own classes
// also use as names.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Macros are undefined first: poisoning a defined macro is only a warning.
#undef SOCK_CLOEXEC
#undef SOCK_NONBLOCK
#undef MSG_NOSIGNAL
#undef MSG_MORE
#undef SO_PEERCRED
#undef O_PATH
#undef O_TMPFILE
#undef O_DIRECT
#undef O_NOATIME
#undef F_SETPIPE_SZ
#undef F_GETPIPE_SZ

// Descriptors made close-on-exec or non-blocking in the call itself, and
// closing a range of them.
#pragma GCC poison pipe2 dup3 accept4 SOCK_CLOEXEC SOCK_NONBLOCK close_range closefrom
#pragma GCC poison posix_spawn_file_actions_addclosefrom_np
// Sockets: no SIGPIPE per send (macOS sets it on the socket), peer credentials.
#pragma GCC poison MSG_NOSIGNAL MSG_MORE SO_PEERCRED ucred recvmmsg sendmmsg
// Event and notification descriptors.
#pragma GCC poison epoll_create epoll_create1 epoll_ctl epoll_wait epoll_pwait
#pragma GCC poison inotify_init inotify_init1 inotify_add_watch eventfd signalfd
#pragma GCC poison timerfd_create timerfd_settime pidfd_open
// Files.
#pragma GCC poison O_PATH O_TMPFILE O_DIRECT O_NOATIME F_SETPIPE_SZ F_GETPIPE_SZ
#pragma GCC poison renameat2 statx syncfs sync_file_range fallocate posix_fallocate
#pragma GCC poison sendfile vmsplice copy_file_range memfd_create mremap
// Processes, signals, randomness and the C library's own extensions.
#pragma GCC poison prctl gettid getresuid setresuid getauxval secure_getenv
#pragma GCC poison sigtimedwait sigwaitinfo ppoll timer_create getrandom
#pragma GCC poison pthread_getattr_np pthread_tryjoin_np pthread_timedjoin_np
#pragma GCC poison program_invocation_name get_current_dir_name strchrnul mempcpy
