#include "shell/script_json.h"

namespace parcelo::shell {

std::string json_for_script(const core::Json& value) {
    return json_for_script(core::JsonText(value));
}

std::string json_for_script(const core::JsonText& written) {
    const std::string& text = written.text();
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // U+2028 is E2 80 A8 and U+2029 is E2 80 A9; in JSON text they can
        // only stand inside a string, where the escape means the same.
        if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            escaped += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        escaped.push_back(text[i]);
    }
    return escaped;
}

}  // namespace parcelo::shell
