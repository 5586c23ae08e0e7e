/*
 * Turns the JSON parser's events into order records by keeping a stack of open containers. Each
 * value event asks next_value() which place it fills, then stores, skips or refuses the value; an
 * accepted container pushes a Frame and its end event pops it. Shapes tie field names to bit
 * positions in Frame::given, which key() uses to catch duplicates and close() to find missing
 * fields. An event that returns false stops the parse, with the reason left in error_.
 */
#include "bridge/order_list_reader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "core/strict_json.h"

namespace parcelo::bridge {
namespace {

using core::Json;

// What a value in a given place must be.
enum class Expect { Document, Text, Time, Orders, Ids, Record, Skip };

// The index of a field in its shape is also the number of its bit in Frame::given.
struct Field {
    std::string_view name;
    Expect value;
};

// Entries from `count` on are empty padding and must not be matched. Optional fields have to come
// last, since `required` counts from the front.
struct Shape {
    std::array<Field, 5> fields;
    std::size_t count;
    std::size_t required;  // the first `required` fields must be given
};

constexpr Shape kBatchShape{{{{"format", Expect::Text}, {"orders", Expect::Orders}}}, 2, 2};
constexpr Shape kInboxShape{{{{"pending", Expect::Orders}, {"acknowledged", Expect::Ids}}}, 2, 2};
// The order matters twice: the array form fills fields by position, and text_at() uses the same
// indexes to pick a string. With four required, createdAt at index 4 may be left out, so an array
// of four texts is a complete record.
constexpr Shape kRecordShape{{{{"orderId", Expect::Text},
                               {"buyer", Expect::Text},
                               {"item", Expect::Text},
                               {"type", Expect::Text},
                               {"createdAt", Expect::Time}}},
                             5,
                             4};

// One open object or array.
struct Frame {
    // Skipped marks a container inside an ignored member. Whatever it holds is skipped too, though
    // its nesting still counts towards the depth limit.
    enum class Kind { Document, Orders, Ids, Record, Skipped } kind = Kind::Skipped;
    bool object = false;
    std::size_t next_element = 0;  // array form: the field the next element fills
    int member_field = -1;         // object form: the field of the current member, -1 to skip it
    unsigned given = 0;            // one bit per field given
    std::unordered_set<std::string> other_names;  // names outside the fields, for duplicates
};

class OrderListReader final : public nlohmann::json_sax<Json> {
  public:
    explicit OrderListReader(OrderListDocument document)
        : document_shape_(document == OrderListDocument::Batch ? kBatchShape : kInboxShape) {}

    OrderList& result() { return result_; }
    const std::string& error() const { return error_; }

    // Null stores nothing: createdAt is already empty in a new record, so null and a missing
    // member give the same result.
    bool null() override {
        auto place = next_value();
        if (!place) return false;
        if (place->expect == Expect::Time || place->expect == Expect::Skip) return true;
        return wrong_type(*place);
    }
    // No field takes a boolean, a float or binary data, so these pass only where the value is
    // skipped. For createdAt, 1.0 is refused even though it is a whole number.
    bool boolean(bool) override { return scalar_to_skip(); }
    bool number_float(number_float_t, const string_t&) override { return scalar_to_skip(); }
    bool binary(binary_t&) override { return scalar_to_skip(); }

    // The parser reports negative integers here and the others through number_unsigned(), so both
    // have to lead to time().
    bool number_integer(number_integer_t value) override { return time(value); }
    bool number_unsigned(number_unsigned_t value) override {
        // Above the signed range it is no time at all, only skippable.
        if (value > static_cast<number_unsigned_t>(INT64_MAX)) return scalar_to_skip();
        return time(static_cast<std::int64_t>(value));
    }

    bool string(string_t& value) override {
        auto place = next_value();
        if (!place) return false;
        if (place->expect == Expect::Skip) return true;
        if (place->expect != Expect::Text) return wrong_type(*place);
        text_at(*place) = std::move(value);
        return true;
    }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        Frame& frame = frames_.back();
        // Cleared first, so that an unknown name leaves -1 behind and next_value() has its value
        // skipped.
        frame.member_field = -1;
        if (const Shape* shape = shape_of(frame)) {
            for (std::size_t i = 0; i < shape->count; ++i) {
                if (shape->fields[i].name != name) continue;
                if (frame.given & (1u << i)) return duplicate(name);
                frame.given |= 1u << i;
                frame.member_field = static_cast<int>(i);
                return true;
            }
        }
        // Inside a skipped object there is no shape, so all its names land here and a repeated one
        // is an error even in ignored content.
        if (!frame.other_names.insert(name).second) return duplicate(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        error_ = ex.what();
        return false;
    }

  private:
    struct Place {
        Expect expect;
        std::size_t field;  // within the innermost frame's shape
    };

    // Null means that the container has no named fields, as with the two lists and skipped
    // content.
    const Shape* shape_of(const Frame& frame) const {
        switch (frame.kind) {
            case Frame::Kind::Document:
                return &document_shape_;
            case Frame::Kind::Record:
                return &kRecordShape;
            default:
                return nullptr;
        }
    }

    // Where the next value goes, from the innermost open container; an array
    // moves on to its next element.
    std::optional<Place> next_value() {
        // With no container open, this is the document's top-level value.
        if (frames_.empty()) return Place{Expect::Document, 0};
        Frame& frame = frames_.back();
        switch (frame.kind) {
            case Frame::Kind::Orders:
                return Place{Expect::Record, 0};
            case Frame::Kind::Ids:
                return Place{Expect::Text, 0};
            case Frame::Kind::Skipped:
                return Place{Expect::Skip, 0};
            case Frame::Kind::Document:
            case Frame::Kind::Record:
                break;
        }
        const Shape& shape = *shape_of(frame);
        if (frame.object) {
            if (frame.member_field < 0) return Place{Expect::Skip, 0};
            auto field = static_cast<std::size_t>(frame.member_field);
            return Place{shape.fields[field].value, field};
        }
        // Each call uses up one position, so a value event must call next_value() exactly once. In
        // a record, a fifth element gets index 4, createdAt; a sixth gets index 5, which is not
        // below the count of 5 and is refused.
        const std::size_t field = frame.next_element++;
        if (field >= shape.count) {
            fail(prefix(frame) + "array form has more than " + std::to_string(shape.count) +
                 " elements");
            return std::nullopt;
        }
        // The array form sets the same bits as key() does, so close() can check both forms alike.
        frame.given |= 1u << field;
        return Place{shape.fields[field].value, field};
    }

    std::string& text_at(const Place& place) {
        // Must follow the next_value() call for the same value, while the same frame is still
        // innermost. Each identifier gets a new entry in the list.
        if (frames_.back().kind == Frame::Kind::Ids) return result_.ids.emplace_back();
        if (frames_.back().kind == Frame::Kind::Document) return result_.format;
        TestOrder& order = result_.orders.back();
        // Same order as the first four fields of kRecordShape. createdAt expects a time, not text,
        // so index 4 does not reach this array.
        std::string* texts[] = {&order.orderId, &order.buyer, &order.item, &order.type};
        return *texts[place.field];
    }

    bool time(std::int64_t value) {
        auto place = next_value();
        if (!place) return false;
        if (place->expect == Expect::Skip) return true;
        if (place->expect != Expect::Time) return wrong_type(*place);
        result_.orders.back().createdAt = value;
        return true;
    }

    bool scalar_to_skip() {
        auto place = next_value();
        if (!place) return false;
        return place->expect == Expect::Skip || wrong_type(*place);
    }

    bool open(bool object) {
        // Tested before the place is known, so skipped containers count as well. At most
        // kMaxJsonDepth frames are ever open.
        if (frames_.size() >= core::kMaxJsonDepth) {
            return fail("nesting deeper than " + std::to_string(core::kMaxJsonDepth) + " levels");
        }
        // The new container is itself a value of its parent, so its place must be taken before its
        // own frame is pushed.
        auto place = next_value();
        if (!place) return false;
        Frame::Kind kind;
        switch (place->expect) {
            case Expect::Document:
                kind = Frame::Kind::Document;
                break;
            case Expect::Record:
                kind = Frame::Kind::Record;
                // The record is added empty and filled as its values arrive through orders.back().
                // If the parse fails later, read_order_list() returns the error and the partly
                // filled list is dropped.
                result_.orders.emplace_back();
                break;
            case Expect::Orders:
                kind = Frame::Kind::Orders;
                break;
            case Expect::Ids:
                kind = Frame::Kind::Ids;
                break;
            case Expect::Skip:
                kind = Frame::Kind::Skipped;
                break;
            default:
                return wrong_type(*place);
        }
        // Documents and records may be objects or arrays, but the lists only arrays. This has to
        // precede the push, because wrong_type() takes the innermost frame to be the parent.
        if (object && (kind == Frame::Kind::Orders || kind == Frame::Kind::Ids))
            return wrong_type(*place);
        Frame& frame = frames_.emplace_back();
        frame.kind = kind;
        frame.object = object;
        return true;
    }

    bool close() {
        const Frame& frame = frames_.back();
        // A short array is caught here too: ["SIM-1234","b"] sets bits 0 and 1, so the loop stops
        // at index 2 and reports "item" as missing.
        if (const Shape* shape = shape_of(frame)) {
            for (std::size_t i = 0; i < shape->required; ++i) {
                if ((frame.given & (1u << i)) == 0) {
                    return fail(prefix(frame) + "missing field \"" +
                                std::string(shape->fields[i].name) + "\"");
                }
            }
        }
        frames_.pop_back();
        return true;
    }

    std::string prefix(const Frame& frame) const {
        if (frame.kind == Frame::Kind::Record) return "order record: ";
        // Tells the two documents apart by address, which works because document_shape_ refers to
        // one of the constants and not to a copy.
        return &document_shape_ == &kBatchShape ? "order batch: " : "inbox: ";
    }

    // Always returns false, so that an event can return it directly. The message is built from the
    // innermost frame, which must still be the container holding the refused value.
    bool wrong_type(const Place& place) {
        switch (place.expect) {
            case Expect::Document:
                return fail("expected an object or an array");
            case Expect::Record:
                return fail("order record: expected an object or an array");
            case Expect::Time:
                return fail(
                    "order record: \"createdAt\" must be null or an integer in the signed 64-bit "
                    "range");
            case Expect::Orders:
            case Expect::Ids:
                return fail(prefix(frames_.back()) + "\"" +
                            std::string(document_shape_.fields[place.field].name) +
                            "\" must be an array");
            case Expect::Text:
                // Handled first because an identifier list has no shape: shape_of() would give
                // null in the general case below.
                if (frames_.back().kind == Frame::Kind::Ids)
                    return fail("inbox: acknowledged identifiers must be strings");
                return fail(prefix(frames_.back()) + "\"" +
                            std::string(shape_of(frames_.back())->fields[place.field].name) +
                            "\" must be a string");
            case Expect::Skip:
                break;
        }
        return false;
    }

    bool duplicate(const std::string& name) { return fail("duplicate member \"" + name + "\""); }

    bool fail(std::string error) {
        error_ = std::move(error);
        return false;
    }

    // Bound to kBatchShape or kInboxShape itself; storing a copy would break the comparison in
    // prefix().
    const Shape& document_shape_;
    std::vector<Frame> frames_;  // the open containers, innermost last
    OrderList result_;
    std::string error_;
};

}  // namespace

std::expected<OrderList, std::string> read_order_list(std::string_view text,
                                                      OrderListDocument document) {
    OrderListReader reader(document);
    // strict = true: anything but whitespace after the value is a parse error.
    if (!Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false)) {
        // The fallback text covers a parse that stopped without leaving a message.
        return std::unexpected(reader.error().empty() ? "invalid JSON" : reader.error());
    }
    return std::move(reader.result());
}

}  // namespace parcelo::bridge
