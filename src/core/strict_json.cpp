/*
 * Parses JSON through the library's event interface into a tree, and reads integers out of such
 * values without changing them. The parser calls the builder for each value, name and bracket; the
 * builder's stack of open containers decides where the next value goes. A callback that returns
 * false stops the parse, and the text it left in error_ becomes the caller's error.
 */
#include "core/strict_json.h"

namespace parcelo::core {
namespace {

// Builds the document like the library's own DOM parser, and additionally
// refuses duplicate member names and excessive nesting.
class StrictDomBuilder : public nlohmann::json_sax<Json> {
  public:
    explicit StrictDomBuilder(Json& root) : root_(root) {}

    const std::string& error() const { return error_; }

    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool value) override { return add(Json(value)); }
    bool number_integer(number_integer_t value) override { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
    bool string(string_t& value) override { return add(Json(std::move(value))); }
    bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }

    bool key(string_t& name) override {
        Json& object = *stack_.back();
        // Checked before the lookup below, since operator[] would return the existing member and
        // the later value would silently replace it.
        if (object.contains(name)) {
            error_ = "duplicate member \"" + name + "\"";
            return false;
        }
        // The member exists as null from here on; the value that follows is moved into it by
        // place().
        pending_key_ = &object[name];
        return true;
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        error_ = ex.what();
        return false;
    }

  private:
    Json* place(Json&& value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *pending_key_ = std::move(value);
        return pending_key_;
    }

    bool add(Json&& value) {
        place(std::move(value));
        return true;
    }

    bool open(Json&& container) {
        // Tested before the container is placed. Scalars do not count: they still fit inside a
        // container at the deepest level.
        if (stack_.size() >= kMaxJsonDepth) {
            error_ = "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return false;
        }
        stack_.push_back(place(std::move(container)));
        return true;
    }

    Json& root_;
    // The pointers stay valid because only the innermost container grows: an array's push_back may
    // move its elements, but any that were containers have been popped by then.
    std::vector<Json*> stack_;  // the open containers, innermost last
    Json* pending_key_ = nullptr;
    std::string error_;
};

}  // namespace

std::expected<Json, std::string> parse_strict_json(std::string_view text) {
    Json root;
    StrictDomBuilder builder(root);
    // strict = true: anything but whitespace after the value is a parse error.
    bool ok =
        Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                        /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) return std::unexpected(builder.error().empty() ? "invalid JSON" : builder.error());
    return root;
}

std::optional<std::int64_t> json_int64(const Json& value) {
    // The unsigned test comes first because is_number_integer() is true for unsigned values too.
    // 9223372036854775808, one above INT64_MAX, ends here as nullopt instead of wrapping to a
    // negative number.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::uint64_t> json_uint64(const Json& value) {
    // Read as unsigned first, so that values above INT64_MAX keep their full range; signed ones
    // pass only from 0 up, and 1.0, a float, is refused.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (v < 0) return std::nullopt;
        return static_cast<std::uint64_t>(v);
    }
    return std::nullopt;
}

}  // namespace parcelo::core
