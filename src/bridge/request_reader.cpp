/*
 * Turns the bytes of one connection into a single decision through three phases: Head, Body and
 * Done. Received bytes gather in one buffer; once the head is complete, the stored decision either
 * ends the request or sets how many body bytes to wait for. Outcomes that settle the request pass
 * through finish(), after which further bytes only yield CloseSilently.
 */
#include "bridge/request_reader.h"

#include <algorithm>
#include <utility>

namespace parcelo::bridge {
namespace {

ReadOutcome act(ReadOutcome::Action action) {
    return ReadOutcome{.action = action, .response = {}};
}

ReadOutcome answer(BridgeResponse response) {
    return ReadOutcome{.action = ReadOutcome::Action::Answer, .response = std::move(response)};
}

}  // namespace

RequestReader::RequestReader(std::string stored_key) : stored_key_(std::move(stored_key)) {}

void RequestReader::append(std::string_view bytes) {
    // Grow in steps but never past the most a request can hold, so that many
    // open connections cost what their requests need and no more.
    constexpr std::size_t kMost = kMaxRequestBytes + kReceiveChunkBytes;
    // With receives of at most 8192 bytes the buffer peaks at 56192 + 8192 = 64384, because a
    // total above 56192 ends the request.
    const std::size_t needed = buffer_.size() + bytes.size();
    if (needed > buffer_.capacity()) {
        buffer_.reserve(std::min(kMost, std::max(needed, 2 * buffer_.capacity())));
    }
    buffer_.append(bytes);
}

ReadOutcome RequestReader::received(std::string_view bytes) {
    switch (phase_) {
        case Phase::Head: {
            // Taken before the append, so that it counts only bytes an earlier call has searched.
            const std::size_t searched = buffer_.size();
            append(bytes);
            if (auto end = find_head_end(buffer_, searched)) {
                head_length_ = *end;
                return decide_on_complete_head();
            }
            if (buffer_.size() > kMaxRequestBytes)
                return finish(answer(responses::request_too_large()));
            return act(ReadOutcome::Action::NeedMore);
        }
        case Phase::Body:
            append(bytes);
            // Checked before completeness: 50000 bytes held plus 8192 new ones are refused even if
            // they complete the body.
            if (buffer_.size() > kMaxRequestBytes)
                return finish(answer(responses::request_too_large()));
            return body_or_more();
        case Phase::Done:
            break;
    }
    return act(ReadOutcome::Action::CloseSilently);
}

ReadOutcome RequestReader::ended() const {
    // A head that never ended gets no answer; a body cut short does.
    return phase_ == Phase::Body ? answer(responses::incomplete_request())
                                 : act(ReadOutcome::Action::CloseSilently);
}

// The view points into buffer_, which no longer changes once Deliver has set the phase to Done.
std::string_view RequestReader::body() const {
    // Bytes beyond the announced length are ignored.
    return std::string_view(buffer_).substr(head_length_, decision_.body_length);
}

ReadOutcome RequestReader::decide_on_complete_head() {
    decision_ = decide_on_head(std::string_view(buffer_).substr(0, head_length_), stored_key_);
    switch (decision_.action) {
        case HeadDecision::Action::Answer:
            return finish(answer(std::move(decision_.response)));
        case HeadDecision::Action::Pair:
            return finish(act(ReadOutcome::Action::Pair));
        case HeadDecision::Action::ReadBody:
            // Body bytes may have arrived along with the head, so they are counted at once; an
            // announced length of 0 delivers immediately.
            phase_ = Phase::Body;
            return body_or_more();
    }
    return finish(act(ReadOutcome::Action::CloseSilently));
}

ReadOutcome RequestReader::body_or_more() {
    // The head lies within the buffer, so the subtraction cannot wrap.
    if (buffer_.size() - head_length_ < decision_.body_length)
        return act(ReadOutcome::Action::NeedMore);
    return finish(act(ReadOutcome::Action::Deliver));
}

ReadOutcome RequestReader::finish(ReadOutcome outcome) {
    phase_ = Phase::Done;
    return outcome;
}

}  // namespace parcelo::bridge
