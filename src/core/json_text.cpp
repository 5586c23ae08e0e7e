/*
 * Turns a Json value into compact text, or keeps finished text as given, unparsed.
 */
#include "core/json_text.h"

namespace parcelo::core {

JsonText::JsonText(const Json& value)
    : text_(value.dump(-1, ' ', false, Json::error_handler_t::replace)) {}

JsonText JsonText::already_written(std::string text) {
    return JsonText(Written{}, std::move(text));
}

}  // namespace parcelo::core
