/*
 * Runs JSON arguments through commands built by make_command and through the real command table,
 * checking both the answer and whether the handler ran. The sample command's handler copies what
 * it receives into a Recorded owned by the test, so a refused call can be told from one that ran.
 * The parameterized suite pairs one JSON text with one expected failure text, and a plain test
 * then looks at the values that arrive. The last tests use dispatch_command and command_table,
 * where a call is refused for its name, for the shape of its arguments or for one element of a
 * list.
 */
#include <gtest/gtest.h>

#include "app/command_table.h"

namespace parcelo::app {
namespace {

using arguments::ByteArray;
using arguments::Optional;
using arguments::Required;
using arguments::String;

// A command shaped like the PDF commands: a required byte array, an optional
// path and a required text. It records what it was given.
struct Recorded {
    // Counts handler runs, because the other fields cannot prove a refusal: empty bytes are also
    // what a successful call with an empty array leaves behind.
    int runs = 0;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> path;
    std::string name;
};

// The handler keeps a reference to the Recorded, which must therefore outlive the command. Its
// parameters after the context follow the order of the argument descriptors at the end of the
// call.
Command recording_command(Recorded& recorded) {
    return make_command(
        "save_sample",
        [&recorded](CommandContext&, std::vector<std::uint8_t> bytes,
                    std::optional<std::string> path, std::string name) -> CommandAnswer {
            ++recorded.runs;
            recorded.bytes = std::move(bytes);
            recorded.path = std::move(path);
            recorded.name = std::move(name);
            return core::JsonText(Json("done"));
        },
        Required<ByteArray>{"pdfBytes"}, Optional<String>{"pdfPath"},
        Required<String>{"suggestedName"});
}

struct ArgumentCase {
    const char* arguments;
    // Empty when the call must succeed; otherwise the failure text.
    const char* failure;
};
// GoogleTest finds this overload by the argument's type and prints the JSON text of a case instead
// of the struct's raw bytes.
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.arguments; }

class ArgumentReading : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentReading, FailsNamingArgumentAndCommandWithoutRunning) {
    Recorded recorded;
    CommandContext context;
    const Command command = recording_command(recorded);
    const auto answer = command.run(context, Json::parse(GetParam().arguments));
    // Made into a std::string so that the text is examined, since comparing two char pointers
    // would compare addresses.
    if (std::string(GetParam().failure).empty()) {
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_EQ(recorded.runs, 1);
    } else {
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), GetParam().failure);
        EXPECT_EQ(recorded.runs, 0);
    }
}

// The byte range is tested at its edges: 0 and 255 pass, while 256 and -1 fail like the fraction
// 1.5. The undeclared member timing does not disturb a call, and a null in place of the whole
// object counts as having no arguments.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentReading,
    ::testing::Values(
        ArgumentCase{R"({"pdfBytes":[0,37,255],"suggestedName":"a.pdf"})", ""},
        ArgumentCase{R"({"pdfBytes":[],"suggestedName":"a.pdf","pdfPath":null,"timing":{"ms":3}})",
                     ""},
        ArgumentCase{R"({"suggestedName":"a.pdf"})",
                     "Command save_sample is missing its required argument pdfBytes"},
        // Null is not a byte array: only optional arguments may be null.
        ArgumentCase{
            R"({"pdfBytes":null,"suggestedName":"a.pdf"})",
            "Command save_sample needs argument pdfBytes as an array of integers from 0 to 255"},
        ArgumentCase{
            R"({"pdfBytes":[1,256],"suggestedName":"a.pdf"})",
            "Command save_sample needs argument pdfBytes as an array of integers from 0 to 255"},
        ArgumentCase{
            R"({"pdfBytes":[-1],"suggestedName":"a.pdf"})",
            "Command save_sample needs argument pdfBytes as an array of integers from 0 to 255"},
        ArgumentCase{
            R"({"pdfBytes":[1.5],"suggestedName":"a.pdf"})",
            "Command save_sample needs argument pdfBytes as an array of integers from 0 to 255"},
        ArgumentCase{
            R"({"pdfBytes":"%PDF","suggestedName":"a.pdf"})",
            "Command save_sample needs argument pdfBytes as an array of integers from 0 to 255"},
        ArgumentCase{R"({"pdfBytes":[1],"pdfPath":7,"suggestedName":"a.pdf"})",
                     "Command save_sample needs argument pdfPath as a string"},
        // The first failing argument in declared order is the one reported.
        ArgumentCase{
            R"({"pdfBytes":[300]})",
            "Command save_sample needs argument pdfBytes as an array of integers from 0 to 255"},
        ArgumentCase{R"(null)", "Command save_sample is missing its required argument pdfBytes"}));

// GoogleTest registers the parameterized suite as Cases/ArgumentReading, so this plain test may
// share its name without sharing its fixture.
TEST(ArgumentReading, OptionalNullOrAbsentIsNotGivenAndValuesArriveInOrder) {
    Recorded recorded;
    CommandContext context;
    const Command command = recording_command(recorded);
    ASSERT_TRUE(command.run(
        context, Json::parse(R"({"pdfBytes":[7,8],"pdfPath":null,"suggestedName":"x"})")));
    EXPECT_EQ(recorded.bytes, (std::vector<std::uint8_t>{7, 8}));
    EXPECT_FALSE(recorded.path.has_value());
    EXPECT_EQ(recorded.name, "x");
    // Run again on the same Recorded: the path has to change from not given to a value.
    ASSERT_TRUE(command.run(
        context, Json::parse(R"({"pdfBytes":[],"pdfPath":"/tmp/a.pdf","suggestedName":"y"})")));
    EXPECT_EQ(recorded.path, std::optional<std::string>("/tmp/a.pdf"));
}

TEST(CommandTable, UnknownNamesAndNonObjectArgumentsRunNothing) {
    CommandContext context;
    auto unknown = dispatch_command(context, "get_pairing_keys", nullptr);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Unknown command get_pairing_keys");

    // A bare list of ids is refused even though its content would suit the ids argument, as
    // arguments are matched by member name.
    auto array = dispatch_command(context, "acknowledge_real_orders", Json::array({"12345678"}));
    ASSERT_FALSE(array);
    EXPECT_EQ(array.error(),
              "Command acknowledge_real_orders needs its arguments as a JSON object");

    // Becomes {"ids":["12345678",5]}. One number among the strings fails the whole list.
    auto mistyped =
        dispatch_command(context, "acknowledge_real_orders", Json{{"ids", {"12345678", 5}}});
    ASSERT_FALSE(mistyped);
    EXPECT_EQ(mistyped.error(),
              "Command acknowledge_real_orders needs argument ids as an array of strings");
}

TEST(CommandTable, EveryNameIsUnique) {
    std::set<std::string_view> names;
    for (const Command& command : command_table()) {
        // insert reports false in second for a name already in the set, which names the duplicate
        // in the failure.
        EXPECT_TRUE(names.insert(command.name).second) << command.name;
    }
    // Keeps the test from passing on an empty table, where the loop would check nothing.
    EXPECT_TRUE(names.contains("get_whatnot_connection_status"));
}

}  // namespace
}  // namespace parcelo::app
