#pragma once

// Reads one bridge request from its bytes as they arrive, apart from any
// socket: finds the head, decides on it, then gathers the body. The server
// owns the sockets, the clocks and the intake; this owns what the bytes mean.

#include <cstddef>
#include <string>
#include <string_view>

#include "bridge/bridge.h"
#include "bridge/bridge_response.h"
#include "bridge/request_head.h"

namespace parcelo::bridge {

// What to do after the latest bytes, or after the connection ran dry.
struct ReadOutcome {
    enum class Action {
        NeedMore,       // wait for more bytes
        CloseSilently,  // close without an answer
        Answer,         // send `response`
        Pair,           // set the pairing flag, then answer "Pairing verified"
        Deliver,        // hand body() to the kind() inbox, then answer
    };
    Action action = Action::NeedMore;
    BridgeResponse response;  // for Answer
};

class RequestReader {
  public:
    // `stored_key` is the pairing key as it stood when the connection was accepted.
    explicit RequestReader(std::string stored_key);

    // Takes the bytes of one receive (at most kReceiveChunkBytes).
    ReadOutcome received(std::string_view bytes);
    // The peer closed, a receive failed, or the connection's time ran out.
    ReadOutcome ended() const;

    // Once received() has answered Deliver.
    OrderKind kind() const { return decision_.kind; }
    std::string_view body() const;
    // Bytes held for this request; never much above kMaxRequestBytes + kReceiveChunkBytes.
    std::size_t buffered() const { return buffer_.size(); }

  private:
    enum class Phase { Head, Body, Done };

    void append(std::string_view bytes);
    ReadOutcome decide_on_complete_head();
    ReadOutcome body_or_more();
    ReadOutcome finish(ReadOutcome outcome);

    std::string stored_key_;
    std::string buffer_;
    Phase phase_ = Phase::Head;
    std::size_t head_length_ = 0;
    HeadDecision decision_;
};

}  // namespace parcelo::bridge
