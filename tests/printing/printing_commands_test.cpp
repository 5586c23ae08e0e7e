// The printing commands as the page reaches them: arguments read from the
// JSON object by the command table, answers turned back into JSON.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "fake_cups_tools.h"
#include "printing/printing.h"
#include "printing_environment.h"

namespace parcelo::printing {
namespace {

using app::dispatch_command;
using core::Json;
using testing::FakeCupsTools;
using ::testing::IsEmpty;
using testing::PrintingEnvironment;
using ::testing::StartsWith;

// Submissions share one well-formed id, so that a refusal comes from the argument under test and
// not from the id.
constexpr const char* kRequestId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Builds the bytes the way the page sends them, as an array of numbers. Starting from an explicit
// array keeps a size of zero an empty array, where a default value would be null.
Json pdf_json(std::size_t size) {
    Json bytes = Json::array();
    for (std::uint8_t byte : testing::pdf_of_size(size)) bytes.push_back(byte);
    return bytes;
}

// Runs commands through the real command table and the real service. Only the CUPS programs
// underneath are replaced, by scripted answers, and files go to the folders of the test
// environment. Each test gets its own set, so queue revisions and recorded calls do not carry
// over.
class PrintingCommandsTest : public ::testing::Test {
  protected:
    // Members are built before the constructor body runs, so the fake can already hand out its
    // tools here.
    PrintingCommandsTest() { context_.printing = std::make_shared<PrintingService>(fake_.tools()); }

    // The answer's text, exactly as the page receives it.
    std::expected<std::string, std::string> run_text(std::string_view name,
                                                     const Json& arguments = nullptr) {
        // A failed command comes back as an error string, which is passed on unchanged so that
        // tests can compare the exact wording.
        auto answer = dispatch_command(context_, name, arguments);
        if (!answer) return std::unexpected(answer.error());
        return answer->text();
    }

    // Parses the answer so that tests compare values. Tests that care about the order of members
    // use run_text, because that order is lost here.
    std::expected<Json, std::string> run(std::string_view name, const Json& arguments = nullptr) {
        auto text = run_text(name, arguments);
        if (!text) return std::unexpected(text.error());
        return Json::parse(*text);
    }

    // Declared before the context so that it is destroyed after it: the service held by the
    // context uses the tools that this object provides.
    FakeCupsTools fake_;
    PrintingEnvironment env_;
    app::CommandContext context_;
};

// Arguments are read and checked before a command does any work, so each row must fail with the
// name of the command and of the argument at fault. The final checks then show that no row left a
// trace.
TEST_F(PrintingCommandsTest, ArgumentsThatCannotBeReadRunNothing) {
    struct Case {
        const char* command;
        Json arguments;
        const char* failure;
    };
    const Json pdf = pdf_json(200);
    // Each row has a single fault, and a missing argument is worded differently from one of the
    // wrong type. A required argument given as null, like suggestedName, counts as the wrong type
    // and not as missing. For pdfBytes, 256 and -1 lie just outside the range of a byte. For
    // expectedRevision, a negative number, a fraction and a number in quotes are all refused.
    const std::vector<Case> cases = {
        {"submit_label_pdf",
         {{"pdfBytes", pdf}, {"requestId", kRequestId}},
         "Command submit_label_pdf is missing its required argument printer"},
        {"submit_label_pdf",
         {{"printer", 7}, {"pdfBytes", pdf}, {"requestId", kRequestId}},
         "Command submit_label_pdf needs argument printer as a string"},
        {"submit_label_pdf",
         {{"printer", "Rollo_X1040"}, {"pdfBytes", {37, 80, 256}}, {"requestId", kRequestId}},
         "Command submit_label_pdf needs argument pdfBytes as an array of integers from 0 to 255"},
        {"submit_label_pdf",
         {{"printer", "Rollo_X1040"}, {"pdfBytes", {-1}}, {"requestId", kRequestId}},
         "Command submit_label_pdf needs argument pdfBytes as an array of integers from 0 to 255"},
        {"submit_label_pdf",
         {{"printer", "Rollo_X1040"}, {"pdfPath", false}, {"requestId", kRequestId}},
         "Command submit_label_pdf needs argument pdfPath as a string"},
        {"submit_label_pdf",
         {{"printer", "Rollo_X1040"}, {"pdfBytes", pdf}},
         "Command submit_label_pdf is missing its required argument requestId"},
        {"get_print_job_status",
         {{"printer", "Rollo_X1040"}},
         "Command get_print_job_status is missing its required argument jobId"},
        {"get_print_job_status",
         {{"printer", "Rollo_X1040"}, {"jobId", 12}},
         "Command get_print_job_status needs argument jobId as a string"},
        {"save_label_pdf",
         {{"suggestedName", "a.pdf"}},
         "Command save_label_pdf is missing its required argument pdfBytes"},
        {"save_label_pdf",
         {{"pdfBytes", pdf}, {"suggestedName", nullptr}},
         "Command save_label_pdf needs argument suggestedName as a string"},
        {"save_packing_list_csv",
         {{"suggestedName", "a.csv"}},
         "Command save_packing_list_csv is missing its required argument csvText"},
        {"save_packing_list_csv",
         {{"csvText", Json::array({"a"})}, {"suggestedName", "a.csv"}},
         "Command save_packing_list_csv needs argument csvText as a string"},
        {"save_packing_list_csv",
         {{"csvText", "a\r\n"}},
         "Command save_packing_list_csv is missing its required argument suggestedName"},
        {"native_queue_save",
         {{"expectedRevision", 0}},
         "Command native_queue_save is missing its required argument jobs"},
        {"native_queue_save",
         {{"jobs", Json::object()}, {"expectedRevision", 0}},
         "Command native_queue_save needs argument jobs as an array"},
        {"native_queue_save",
         {{"jobs", Json::array()}},
         "Command native_queue_save is missing its required argument expectedRevision"},
        {"native_queue_save",
         {{"jobs", Json::array()}, {"expectedRevision", -1}},
         "Command native_queue_save needs argument expectedRevision as a non-negative integer"},
        {"native_queue_save",
         {{"jobs", Json::array()}, {"expectedRevision", 0.5}},
         "Command native_queue_save needs argument expectedRevision as a non-negative integer"},
        {"native_queue_save",
         {{"jobs", Json::array()}, {"expectedRevision", "0"}},
         "Command native_queue_save needs argument expectedRevision as a non-negative integer"},
    };
    for (const auto& c : cases) {
        auto answer = run(c.command, c.arguments);
        // Asking for the error of a successful answer is undefined, so the test has to stop here
        // if the command went through.
        ASSERT_FALSE(answer.has_value()) << c.command << " " << c.arguments;
        EXPECT_EQ(answer.error(), c.failure) << c.arguments;
    }
    // Checked once after the loop, so these three lines cover every row: no CUPS program was
    // started, nothing was saved and no queue file was created.
    EXPECT_THAT(fake_.calls(), IsEmpty());
    EXPECT_THAT(env_.files_in(env_.downloads()), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(env_.queue_file()));
}

// The steps build on each other. The replies given to the fake replace its own for the calls that
// follow, and the queue saves raise one revision counter, so reordering them changes the expected
// numbers.
TEST_F(PrintingCommandsTest, AnswersAsJson) {
    // No reply has been set yet, so both answers on these lines come from the fake's own defaults.
    EXPECT_EQ(run("list_printers"), Json::array({"Label_Printer_2", "Rollo_X1040"}));
    EXPECT_EQ(run("check_printer", {{"printer", "Rollo_X1040"}}), Json("ready"));

    // A null path is not given, so the bytes are printed; extra members are ignored.
    EXPECT_EQ(run("submit_label_pdf", {{"printer", "Rollo_X1040"},
                                       {"pdfPath", nullptr},
                                       {"pdfBytes", pdf_json(150)},
                                       {"requestId", kRequestId},
                                       {"timing", {{"renderMs", 40}}}}),
              Json("request id is Rollo_X1040-7 (1 file(s))"));
    // Compares what reached lp byte for byte, which shows that the number array was turned back
    // into the same PDF.
    EXPECT_EQ(fake_.lp_document(), testing::as_text(testing::pdf_of_size(150)));

    // Both PDF arguments are optional to the command table, so leaving out both gets past it. The
    // rule that exactly one must be given belongs to the service, hence the different style of
    // message.
    auto refused = run("submit_label_pdf", {{"printer", "Rollo_X1040"}, {"requestId", kRequestId}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Provide exactly one PDF input.");

    // A reply is keyed by the program and its arguments joined with underscores. The job is absent
    // from the list of unfinished jobs and present in the finished one.
    fake_.answer("lpstat_-W_not-completed_-o_Rollo_X1040", "");
    fake_.answer("lpstat_-W_completed_-o_Rollo_X1040", "Rollo_X1040-7 seller 1024 Mon\n");
    // Keyed by the program name alone. The row for job 7 belongs to Rollo_X1040-7, whose number
    // follows the last hyphen, and its state is what the command answers.
    fake_.answer("ipptool", "job-id,job-state\n7,completed\n");
    EXPECT_EQ(run("get_print_job_status", {{"printer", "Rollo_X1040"}, {"jobId", "Rollo_X1040-7"}}),
              Json("completed"));

    // The word "disabled" makes the state stopped, and the indented second line supplies the
    // message, without its tab and line end.
    fake_.answer("lpstat_-p_Rollo_X1040_-l",
                 "printer Rollo_X1040 disabled since Mon Jan  5 10:00:00 2026 -\n\tPaused\n");
    EXPECT_EQ(run_text("get_printer_state", {{"printer", "Rollo_X1040"}}),
              R"({"message":"Paused","state":"stopped"})");
    // The third value is the error output and the fourth the exit status. With a status other than
    // zero, the error output becomes the command's failure, less its final newline.
    fake_.answer("lpstat_-p_Gone_-l", "", "lpstat: Invalid destination name in list \"Gone\".\n",
                 1);
    auto gone = run("get_printer_state", {{"printer", "Gone"}});
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error(), "lpstat: Invalid destination name in list \"Gone\".");

    auto saved =
        run("save_label_pdf", {{"pdfBytes", pdf_json(120)}, {"suggestedName", "label.pdf"}});
    ASSERT_TRUE(saved.has_value()) << saved.error();
    ASSERT_TRUE(saved->is_string());
    // The saved name is the suggested stem, a hyphen and a part that this test does not fix, so
    // only the beginning of the path is compared.
    EXPECT_THAT(saved->get<std::string>(), StartsWith((env_.downloads() / "label-").string()));

    auto csv = run("save_packing_list_csv",
                   {{"csvText", "Buyer number\r\n"}, {"suggestedName", "list.csv"}});
    ASSERT_TRUE(csv.has_value()) << csv.error();
    ASSERT_TRUE(csv->is_string());
    EXPECT_THAT(csv->get<std::string>(), StartsWith((env_.downloads() / "list-").string()));
    // The CRLF must survive the trip through JSON and onto the disk without being changed.
    EXPECT_EQ(testing::read_file(csv->get<std::string>()), "Buyer number\r\n");

    // The load answer's members come in their documented order, not by name.
    EXPECT_EQ(run_text("native_queue_load"),
              R"({"exists":false,"revision":0,"jobs":[],"backupExists":false})");
    // The members are deliberately not in alphabetical order. The load answer further down shows
    // them sorted inside each job, while the outer members keep an order of their own.
    const Json jobs =
        Json::array({{{"id", "A"}, {"buyer", "Ann"}, {"status", "pending"}, {"item", "Card"}}});
    // A queue that was never saved has revision 0, so the first save must expect 0. Each save
    // answers with the new revision, which the next save has to pass in: 0 gives 1, then 1 gives
    // 2.
    EXPECT_EQ(run("native_queue_save", {{"jobs", jobs}, {"expectedRevision", 0}}), Json(1));
    EXPECT_EQ(run("native_queue_save", {{"jobs", jobs}, {"expectedRevision", 1}}), Json(2));
    EXPECT_EQ(
        run_text("native_queue_load"),
        R"({"exists":true,"revision":2,"jobs":[{"buyer":"Ann","id":"A","item":"Card","status":"pending"}],)"
        R"("backupExists":true})");

    // Repeats the revision of the previous save. The queue is at 2 by now, so the save is refused
    // and the stored queue is kept, which prevents one writer from silently replacing another's
    // changes.
    auto stale = run("native_queue_save", {{"jobs", jobs}, {"expectedRevision", 1}});
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(
        stale.error(),
        "Queue changed since it was read: expected revision 1, actual 2. Nothing overwritten.");
}

TEST_F(PrintingCommandsTest, TheLabelSizeTravelsAsTwoDimensionsInInches) {
    // Holds everything but the size. The cases below copy it and add their own dimensions, so the
    // size is the only difference between them.
    const Json submission = {
        {"printer", "Rollo_X1040"}, {"pdfBytes", pdf_json(150)}, {"requestId", kRequestId}};
    Json sized = submission;
    sized["labelWidthInches"] = 2.25;
    sized["labelHeightInches"] = 1.25;
    ASSERT_TRUE(run("submit_label_pdf", sized).has_value());
    // Position 4 of lp's argument list holds the media option, and the dimensions reach it in
    // inches without a change of unit.
    EXPECT_EQ(fake_.lp_argv().at(4), "media=Custom.2.25x1.25in");

    // Without them the label is the 2 x 1 inch one.
    ASSERT_TRUE(run("submit_label_pdf", submission).has_value());
    EXPECT_EQ(fake_.lp_argv().at(4), "media=Custom.2x1in");

    // One dimension alone is refused. The missing one is not filled in from the 2 x 1 default,
    // which would print a size that nobody asked for.
    Json half = submission;
    half["labelWidthInches"] = 3;
    EXPECT_EQ(run("submit_label_pdf", half).error(), "Invalid label size.");
    // A number in quotes is not converted. The command table refuses it by type, before the
    // service can judge the size.
    Json text = submission;
    text["labelWidthInches"] = "3";
    text["labelHeightInches"] = 2;
    EXPECT_EQ(run("submit_label_pdf", text).error(),
              "Command submit_label_pdf needs argument labelWidthInches as a number");

    // Reduces an answer to the two members under test. A failure becomes a plain JSON string, so
    // an unexpected error shows up as a readable mismatch and the empty answer is not
    // dereferenced.
    const auto fit_and_message = [&](const Json& arguments) {
        auto answer = run("check_printer_label_size", arguments);
        if (!answer) return Json(answer.error());
        return Json({{"fit", answer->at("fit")}, {"message", answer->at("message")}});
    };
    EXPECT_EQ(fit_and_message(
                  {{"printer", "Rollo_X1040"}, {"labelWidthInches", 4}, {"labelHeightInches", 6}}),
              Json({{"fit", "named"}, {"message", "Printer Rollo_X1040 offers 4 × 6 in labels."}}));
    EXPECT_EQ(
        fit_and_message(
            {{"printer", "Rollo_X1040"}, {"labelWidthInches", 2.5}, {"labelHeightInches", 1.5}}),
        Json({{"fit", "custom"},
              {"message", "Printer Rollo_X1040 prints 2.5 × 1.5 in labels as a custom size."}}));
    // Turning a 6 x 4 label gives 4 x 6, which the first check above found among this printer's
    // named sizes.
    EXPECT_EQ(fit_and_message({{"printer", "Rollo_X1040"},
                               {"labelWidthInches", 6},
                               {"labelHeightInches", 4},
                               {"feedDirection", "turned"}}),
              Json({{"fit", "named"},
                    {"message", "Printer Rollo_X1040 offers 6 × 4 in labels; it prints turned."}}));
    // An unknown word is an error and does not fall back to automatic, so a misspelt direction
    // cannot quietly print the label the wrong way round.
    EXPECT_EQ(run("check_printer_label_size", {{"printer", "Rollo_X1040"},
                                               {"labelWidthInches", 2},
                                               {"labelHeightInches", 1},
                                               {"feedDirection", "sideways"}})
                  .error(),
              "Unknown feed direction.");
    // Sets the listing for the other printer only. It holds just Letter and A4, with no custom
    // entry, so there is neither a match nor a size to suggest.
    fake_.answer("lpoptions_-p_Label_Printer_2_-l", "PageSize/Media Size: *Letter A4\n");
    EXPECT_EQ(
        fit_and_message(
            {{"printer", "Label_Printer_2"}, {"labelWidthInches", 2}, {"labelHeightInches", 1}}),
        Json({{"fit", "missing"},
              {"message",
               "Printer Label_Printer_2 cannot print 2 × 1 in labels. It offers no size that it "
               "states in inches."}}));
    // The space makes the printer name invalid. The size is a valid one, so the name is the only
    // thing that can fail.
    EXPECT_EQ(run("check_printer_label_size",
                  {{"printer", "a b"}, {"labelWidthInches", 2}, {"labelHeightInches", 1}})
                  .error(),
              "Invalid printer name");
}

// The application registers the service at set-up; the table never makes one.
TEST(PrintingCommandsUnregistered, FailWithoutMakingAService) {
    // A default context holds no printing service, unlike the one in the fixture above.
    app::CommandContext context;
    // Both arguments are present and of the right type, so the missing service is the only
    // possible reason for the failure.
    auto refused = dispatch_command(context, "get_print_job_status",
                                    Json{{"printer", "Rollo_X1040"}, {"jobId", "Rollo_X1040-1"}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Printing is not set up");
    // The pointer must still be null afterwards. A service made on demand here would bypass the
    // tools that the set-up chooses.
    EXPECT_EQ(context.printing, nullptr);
}

}  // namespace
}  // namespace parcelo::printing
