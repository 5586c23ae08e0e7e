#pragma once

// The one thread that runs the page's native commands, for every transport
// (the window and the headless page server alike): one command at a time, in
// the order they arrive, so that their effects happen in that order. A
// transport only carries messages: it hands each call over with submit() and
// passes the answer back to the page when it comes, and its own thread never
// waits for a command (a CUPS tool can take up to its time limit).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "shell/window_shell.h"

namespace parcelo::shell {

class CommandWorker {
  public:
    // Called on the command thread with the command's answer.
    using Settle = std::function<void(CommandAnswer answer)>;

    explicit CommandWorker(CommandDispatcher dispatcher);
    // Lets the command that runs finish; those still waiting never run and
    // are answered that Parcelo is shutting down.
    ~CommandWorker();
    CommandWorker(const CommandWorker&) = delete;
    CommandWorker& operator=(const CommandWorker&) = delete;

    // Any thread. Queues the command behind those already queued.
    void submit(std::string name, Json arguments, Settle settle);

    // Any thread but the command thread. Queues the command and waits for its
    // answer: for a transport that serves each call on a thread of its own.
    CommandAnswer run(std::string name, Json arguments);

  private:
    struct Call {
        std::string name;
        Json arguments;
        Settle settle;
    };

    void work();

    CommandDispatcher dispatcher_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<Call> calls_;  // guarded by mutex_
    bool stopping_ = false;   // guarded by mutex_
    // Last, so that it starts once the fields above exist.
    std::thread thread_;
};

}  // namespace parcelo::shell
