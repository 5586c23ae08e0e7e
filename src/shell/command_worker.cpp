#include "shell/command_worker.h"

#include <future>

namespace parcelo::shell {

CommandWorker::CommandWorker(CommandDispatcher dispatcher)
    : dispatcher_(std::move(dispatcher)),
      // The command thread: runs every native command the page calls, one at
      // a time, and hands each answer to the transport that carried the call.
      thread_([this] { work(); }) {}

CommandWorker::~CommandWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queued_.notify_all();
    }
    thread_.join();
}

void CommandWorker::submit(std::string name, Json arguments, Settle settle) {
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{std::move(name), std::move(arguments), std::move(settle)});
    queued_.notify_one();
}

CommandAnswer CommandWorker::run(std::string name, Json arguments) {
    std::promise<CommandAnswer> answered;
    std::future<CommandAnswer> answer = answered.get_future();
    submit(std::move(name), std::move(arguments),
           [&answered](CommandAnswer result) { answered.set_value(std::move(result)); });
    return answer.get();
}

void CommandWorker::work() {
    for (;;) {
        Call call;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return stopping_ || !calls_.empty(); });
            if (stopping_) break;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        call.settle(dispatcher_(call.name, call.arguments));
    }
    // A call that never ran is still answered, so that nothing waits on it.
    std::deque<Call> unrun;
    {
        std::lock_guard lock(mutex_);
        unrun.swap(calls_);
    }
    for (Call& call : unrun) call.settle(std::unexpected(std::string("Parcelo is shutting down")));
}

}  // namespace parcelo::shell
