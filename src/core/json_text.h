#pragma once

// JSON text that is already written. A command answer carries its value as
// text, so that what its owner wrote (order records, the monitor's status
// file, an answer whose members come in a fixed order) reaches the page
// exactly as written, instead of being parsed and written again with its
// members re-sorted by name.

#include <string>

#include "core/strict_json.h"

namespace parcelo::core {

class JsonText {
  public:
    // `value` written compactly. Bytes of a string that are not valid UTF-8
    // are written as U+FFFD rather than failing the answer.
    explicit JsonText(const Json& value);

    // `text` as it stands; its maker vouches that it is one JSON value in
    // valid UTF-8.
    static JsonText already_written(std::string text);

    const std::string& text() const { return text_; }

    bool operator==(const JsonText&) const = default;

  private:
    struct Written {};
    JsonText(Written, std::string text) : text_(std::move(text)) {}

    std::string text_;
};

}  // namespace parcelo::core
