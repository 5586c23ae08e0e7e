// Against the local CUPS scheduler and the test queues Rollo_X1040 and
// Label_Printer_2, whose backend keeps every job's document and options in a
// spool folder instead of printing them (tests/cups/), and queues on the same
// backend with a driver that offers named label sizes only.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <thread>

#include "core/child_process.h"
#include "printing/printing.h"
#include "printing_environment.h"
#include "test_support/scoped_env.h"

namespace parcelo::printing {
namespace {

using ::testing::IsEmpty;
using testing::PrintingEnvironment;

// The folder of helper scripts comes from the build as a macro, while the spool path is fixed and
// has to match where the test backend keeps its documents.
const std::filesystem::path kCupsScripts = PARCELO_TEST_CUPS_SCRIPTS;
const std::filesystem::path kSpool = "/var/spool/parcelo-test";
// Shared by the submissions of all these tests, which expect repeated ones under the same id to be
// handled each on its own.
constexpr const char* kRequestId = "7d444840-9dc0-11d1-b245-5ffdce74fad2";

// Runs the helper script through the shell. Single quotes keep an argument with spaces in one
// piece, so an argument must not contain a single quote itself. A failing ASSERT leaves only this
// function: the failure is recorded, but the calling test goes on.
void queue_control(const std::vector<std::string>& arguments) {
    std::string command = (kCupsScripts / "queue-control").string();
    for (const auto& argument : arguments) command += " '" + argument + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Waits for a condition that CUPS reaches in its own time. The limit only
// turns a hang into a failure; no test depends on how fast CUPS is.
template <typename Condition>
bool eventually(Condition condition) {
    // The steady clock is not moved by changes to the system time, so the limit really is 60
    // seconds of waiting.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // One last look, for a condition that came true during the final sleep.
    return condition();
}

// Takes the number out of lp's answer: "request id is Rollo_X1040-42 (1 file(s))" gives "42". The
// whole answer has to match, so another queue or any extra text gives an empty string, which
// callers test for before using it.
std::string job_number(const std::string& answer) {
    std::smatch match;
    if (!std::regex_match(answer, match,
                          std::regex(R"(request id is Rollo_X1040-([0-9]+) \(1 file\(s\)\))"))) {
        return "";
    }
    return match[1];
}

// Tests here disable queues, hold jobs and make the backend fail, and CUPS keeps such state beyond
// a single test. Both queues are therefore reset before and after each one.
class CupsPrintingTest : public ::testing::Test {
  protected:
    // Resetting beforehand as well covers a run that was cut off before its TearDown.
    void SetUp() override {
        for (const char* queue : {"Rollo_X1040", "Label_Printer_2"})
            queue_control({"reset", queue});
    }
    void TearDown() override {
        for (const char* queue : {"Rollo_X1040", "Label_Printer_2"})
            queue_control({"reset", queue});
    }

    // Hands the PDF over as bytes, with no path. The label size is left at its default, which the
    // tests below see arrive at CUPS as 2 x 1 in.
    LabelSubmission bytes_for(const std::string& printer, const std::vector<std::uint8_t>& pdf) {
        return {printer, std::nullopt, pdf, kRequestId, {}};
    }
    // Documents the backend kept: the PDF itself, or what a driver made of it.
    std::size_t documents_received(const std::string& queue) {
        std::size_t count = 0;
        // The iterator throws if the queue has no spool folder, so a wrong queue name is not
        // counted as zero documents.
        for (const auto& entry : std::filesystem::directory_iterator(kSpool / queue)) {
            const auto extension = entry.path().extension();
            // The backend also keeps an .options file for a job; counting by extension leaves
            // those out.
            if (extension == ".pdf" || extension == ".prn") ++count;
        }
        return count;
    }
    // Folds a failed lookup into the text, so that a wait simply goes on after an error and the
    // failure message shows the reason. It asks about Rollo_X1040 only.
    std::string status_of(const std::string& job) {
        auto status = service_.get_print_job_status("Rollo_X1040", job);
        return status ? *status : "error: " + status.error();
    }

    // Declared before the service, so it is set up first and torn down last.
    PrintingEnvironment env_;
    PrintingService service_;  // the real /usr/bin/lp and /usr/bin/lpstat
};

TEST_F(CupsPrintingTest, ListsBothTestQueuesInLpstatsOrder) {
    auto printers = service_.list_printers();
    ASSERT_TRUE(printers.has_value()) << printers.error();
    // The computer may have other printers. Only the two test queues are kept, in the order they
    // were listed, so the check below is still one of order.
    std::vector<std::string> ours;
    for (const auto& name : *printers) {
        if (name == "Rollo_X1040" || name == "Label_Printer_2") ours.push_back(name);
    }
    EXPECT_THAT(ours, ::testing::ElementsAre("Label_Printer_2", "Rollo_X1040"));
}

TEST_F(CupsPrintingTest, PrintsExactlyTheBytesOnTheLabelMediumAndFollowsTheJobToCompletion) {
    auto pdf = testing::pdf_of_size(5000);
    // A zero byte and 0xFF in the middle would expose any step that treats the PDF as a C string
    // or as text.
    pdf[4000] = 0;
    pdf[4001] = 0xFF;
    auto answer = service_.submit_label_pdf(bytes_for("Rollo_X1040", pdf));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const std::string number = job_number(*answer);
    ASSERT_FALSE(number.empty()) << *answer;
    // Checked before the job is waited for: the temporary print file has to be gone once the
    // submission returns, not just when printing ends.
    EXPECT_THAT(env_.print_files_left(), IsEmpty());

    const std::string job = "Rollo_X1040-" + number;
    // The spooled document is read only after the job has completed; before that it might be
    // absent or unfinished.
    ASSERT_TRUE(eventually([&] { return status_of(job) == "completed"; })) << status_of(job);
    EXPECT_EQ(testing::read_file(kSpool / "Rollo_X1040" / (number + ".pdf")),
              testing::as_text(pdf));
    // A missing options file becomes an empty string, so the match below fails with a message
    // instead of an exception.
    const std::string options =
        testing::read_file(kSpool / "Rollo_X1040" / (number + ".options")).value_or("");
    // The medium has to stand as a whole option, between spaces or the ends of the line, so a
    // longer name that merely begins with Custom.2x1in does not pass.
    EXPECT_THAT(options, ::testing::ContainsRegex("(^| )media=Custom\\.2x1in( |$)")) << options;
}

// lpstat and lp translate their answers; the lines the service reads are the
// English ones, whatever language the seller's desktop speaks.
TEST_F(CupsPrintingTest, OnAGermanDesktopListsPrintsAndFollowsTheJob) {
    test_support::ScopedEnv language("LANG", "de_DE.UTF-8");
    // LC_ALL and LC_MESSAGES both take precedence over LANG, so they are cleared to let the German
    // setting count.
    test_support::ScopedEnv everything("LC_ALL", nullptr);
    test_support::ScopedEnv messages("LC_MESSAGES", nullptr);
    // The tools really do answer in German here (the locale and CUPS' German
    // messages are installed), so the case below is not vacuous.
    auto german = core::run_tool("/usr/bin/lpstat", {"-r"});
    ASSERT_TRUE(german.has_value());
    ASSERT_EQ(german->standard_output, "Zeitplandienst läuft\n");

    auto printers = service_.list_printers();
    ASSERT_TRUE(printers.has_value()) << printers.error();
    // Other printers may be installed, so the list only has to include these two.
    EXPECT_THAT(*printers, ::testing::IsSupersetOf({"Label_Printer_2", "Rollo_X1040"}));

    auto answer = service_.submit_label_pdf(bytes_for("Rollo_X1040", testing::pdf_of_size(600)));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const std::string number = job_number(*answer);
    ASSERT_FALSE(number.empty()) << *answer;
    const std::string job = "Rollo_X1040-" + number;
    EXPECT_TRUE(eventually([&] { return status_of(job) == "completed"; })) << status_of(job);
}

TEST_F(CupsPrintingTest, PrintsACallersFileAndLeavesItInPlace) {
    // The name has spaces in it and begins with a dash, so the path has to reach the printing tool
    // in one piece and must not be read as an option.
    const auto path = env_.root() / "-label from caller.pdf";
    const auto pdf = testing::pdf_of_size(777);
    testing::write_file(path, testing::as_text(pdf));
    auto answer =
        service_.submit_label_pdf({"Rollo_X1040", path.string(), std::nullopt, kRequestId, {}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const std::string number = job_number(*answer);
    ASSERT_FALSE(number.empty()) << *answer;
    ASSERT_TRUE(eventually([&] { return status_of("Rollo_X1040-" + number) == "completed"; }));
    EXPECT_EQ(testing::read_file(kSpool / "Rollo_X1040" / (number + ".pdf")),
              testing::as_text(pdf));
    // A caller's file is not a temporary one: it has to be there afterwards with the same bytes.
    EXPECT_EQ(testing::read_file(path), testing::as_text(pdf));
}

TEST_F(CupsPrintingTest, RefusesDisabledAndUnknownPrintersWithoutSubmitting) {
    queue_control({"disable", "Rollo_X1040"});
    // The spool keeps documents from earlier tests, so the check at the end compares with this
    // count and not with zero.
    const std::size_t before = documents_received("Rollo_X1040");

    auto disabled = service_.submit_label_pdf(bytes_for("Rollo_X1040", testing::pdf_of_size(300)));
    ASSERT_FALSE(disabled.has_value());
    EXPECT_EQ(disabled.error(), "PRINTER_OFFLINE: CUPS reports the printer unavailable.");

    auto unknown =
        service_.submit_label_pdf(bytes_for("No_Such_Printer", testing::pdf_of_size(300)));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error(), "Printer is not installed on this computer");

    // A job CUPS does not know is a successful lookup that answers "unknown", not an error.
    auto status = service_.get_print_job_status("Rollo_X1040", "Rollo_X1040-999999");
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(*status, "unknown");

    EXPECT_EQ(documents_received("Rollo_X1040"), before);
    EXPECT_THAT(env_.print_files_left(), IsEmpty());
}

TEST_F(CupsPrintingTest, AnUnpluggedPrinterShowsItsJobOfflineAndRefusesMore) {
    // In this mode the backend does not finish the job. The first submission is still accepted,
    // since the queue shows no trouble until a job has reached the backend.
    queue_control({"mode", "Rollo_X1040", "looking"});
    auto held = service_.submit_label_pdf(bytes_for("Rollo_X1040", testing::pdf_of_size(400)));
    ASSERT_TRUE(held.has_value()) << held.error();
    const std::string job = "Rollo_X1040-" + job_number(*held);
    // The second submission has to wait for this: it is refused only once CUPS itself reports the
    // printer as unavailable.
    ASSERT_TRUE(eventually([&] { return status_of(job) == "offline"; })) << status_of(job);

    auto refused = service_.submit_label_pdf(bytes_for("Rollo_X1040", testing::pdf_of_size(400)));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "PRINTER_OFFLINE: CUPS reports the printer unavailable.");

    // Plugged back in, the held job prints.
    queue_control({"mode", "Rollo_X1040", "normal"});
    EXPECT_TRUE(eventually([&] { return status_of(job) == "completed"; })) << status_of(job);
}

// CUPS lists cancelled and aborted jobs among its completed ones; neither is
// a printed label.
TEST_F(CupsPrintingTest, ACancelledOrAbortedJobIsNeverCompleted) {
    queue_control({"mode", "Rollo_X1040", "looking"});
    auto held = service_.submit_label_pdf(bytes_for("Rollo_X1040", testing::pdf_of_size(400)));
    ASSERT_TRUE(held.has_value()) << held.error();
    const std::string cancelled = "Rollo_X1040-" + job_number(*held);
    // Waiting for "offline" makes sure the job is held at the backend when it is cancelled, so it
    // can neither have finished nor still be on its way.
    ASSERT_TRUE(eventually([&] { return status_of(cancelled) == "offline"; }))
        << status_of(cancelled);
    queue_control({"cancel", "Rollo_X1040"});
    // The status is spelt with one l, unlike the names used in this test.
    EXPECT_TRUE(eventually([&] { return status_of(cancelled) == "canceled"; }))
        << status_of(cancelled);

    queue_control({"mode", "Label_Printer_2", "abort"});
    auto jammed =
        service_.submit_label_pdf(bytes_for("Label_Printer_2", testing::pdf_of_size(400)));
    ASSERT_TRUE(jammed.has_value()) << jammed.error();
    std::smatch match;
    // job_number() knows only the other queue, so the job is searched for here. The whole match,
    // such as Label_Printer_2-17, is the form the status lookup takes.
    ASSERT_TRUE(std::regex_search(*jammed, match, std::regex(R"(Label_Printer_2-[0-9]+)")));
    const std::string aborted = match[0];
    // A lookup of its own, because status_of() always asks about Rollo_X1040.
    const auto status_of_aborted = [&] {
        auto status = service_.get_print_job_status("Label_Printer_2", aborted);
        return status ? *status : "error: " + status.error();
    };
    EXPECT_TRUE(eventually([&] { return status_of_aborted() == "aborted"; }))
        << status_of_aborted();
}

TEST_F(CupsPrintingTest, AFailingPrinterStopsItsQueueAndLaterLabelsAreRefused) {
    // Other tests print to this queue too and the spool keeps what they sent.
    const std::size_t before = documents_received("Label_Printer_2");
    queue_control({"mode", "Label_Printer_2", "fail"});
    auto first = service_.submit_label_pdf(bytes_for("Label_Printer_2", testing::pdf_of_size(400)));
    ASSERT_TRUE(first.has_value()) << first.error();
    // The queue stops some time after the first job fails, and until then further labels may still
    // be accepted. Each try is therefore a real submission, repeated until one is refused with
    // exactly this error.
    ASSERT_TRUE(eventually([&] {
        auto next =
            service_.submit_label_pdf(bytes_for("Label_Printer_2", testing::pdf_of_size(400)));
        return !next && next.error() == "PRINTER_OFFLINE: CUPS reports the printer unavailable.";
    }));
    // None of the labels, neither the first nor those sent while waiting, may have been recorded
    // as printed.
    EXPECT_EQ(documents_received("Label_Printer_2"), before);
}

TEST_F(CupsPrintingTest, PrintsALabelOfAnotherSizeOnAMediumOfThatSize) {
    const auto pdf = testing::pdf_of_size(900);
    auto submission = bytes_for("Rollo_X1040", pdf);
    // The size goes into the medium's name as plain decimals, Custom.2.25x1.25in, where the
    // default of whole inches gives Custom.2x1in.
    submission.label_size = {2.25, 1.25};
    auto answer = service_.submit_label_pdf(submission);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const std::string number = job_number(*answer);
    ASSERT_FALSE(number.empty()) << *answer;
    ASSERT_TRUE(eventually([&] { return status_of("Rollo_X1040-" + number) == "completed"; }));
    EXPECT_EQ(testing::read_file(kSpool / "Rollo_X1040" / (number + ".pdf")),
              testing::as_text(pdf));
    const std::string options =
        testing::read_file(kSpool / "Rollo_X1040" / (number + ".options")).value_or("");
    EXPECT_THAT(options, ::testing::ContainsRegex("(^| )media=Custom\\.2\\.25x1\\.25in( |$)"))
        << options;
}

// Printers whose drivers offer named sizes only: a PPD with 1.125 x 3.5 and
// 4 x 6 in that passes PDF through to the backend, and the DYMO driver that
// CUPS ships (no 2 x 1 in among its sizes).
class CupsLabelSizeTest : public CupsPrintingTest {
  protected:
    // Runs once for the whole suite, so the tests share these two queues. The inherited SetUp
    // still resets the two standing queues before each test, but not these, so nothing here should
    // leave them disabled or holding a job.
    static void SetUpTestSuite() {
        extra_queue({"add", "Fixed_Size_Printer", "ppd",
                     (kCupsScripts / "fixed-size-label-printer.ppd").string()});
        extra_queue({"add", "Dymo_Label_Printer", "driver", "drv:///sample.drv/dymo.ppd"});
    }
    static void TearDownTestSuite() {
        extra_queue({"remove", "Fixed_Size_Printer"});
        extra_queue({"remove", "Dymo_Label_Printer"});
    }
    // Quotes its arguments as queue_control() does, so they must not contain single quotes either.
    // It is static because the suite's setup runs without a fixture object.
    static void extra_queue(const std::vector<std::string>& arguments) {
        std::string command = (kCupsScripts / "extra-queue").string();
        for (const auto& argument : arguments) command += " '" + argument + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Every job CUPS holds or has held for the queue.
    std::string jobs_of(const std::string& queue) {
        // With -W all finished jobs are listed too, so empty output means that no job was created.
        // A failed call gives a text of its own and cannot pass for an empty list.
        auto run = core::run_tool("/usr/bin/lpstat", {"-W", "all", "-o", queue});
        return run ? run->standard_output : "lpstat failed";
    }
    // Returns the "fit" member of the service's JSON answer, or the error as text. A missing
    // member throws, which fails the test.
    std::string fit_of(const std::string& printer, LabelSize label) {
        auto answer = service_.check_printer_label_size(printer, label);
        if (!answer) return "error: " + answer.error();
        return core::Json::parse(answer->text()).at("fit").get<std::string>();
    }
};

TEST_F(CupsLabelSizeTest, APrinterWithoutTheLabelsSizeGetsNoJob) {
    // The full refusals, with the size offered instead. The Dymo size appears under its name with
    // the dimensions in brackets, the other by dimensions alone.
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {"Fixed_Size_Printer",
         "PDF_PREPARATION_NOT_SUBMITTED: Printer Fixed_Size_Printer cannot print 2 × 1 in labels. "
         "Choose 1.125 × 3.5 in, printed turned."},
        {"Dymo_Label_Printer",
         "PDF_PREPARATION_NOT_SUBMITTED: Printer Dymo_Label_Printer cannot print 2 × 1 in labels. "
         "Choose Return Address (0.75 × 2 in), printed turned."},
    };
    for (const auto& [printer, message] : refusals) {
        // The submission below carries the default label size, the same 2 x 1 in as here, so the
        // check made in advance and the refusal on printing have to agree.
        EXPECT_EQ(fit_of(printer, {2, 1}), "missing") << printer;
        auto answer = service_.submit_label_pdf(bytes_for(printer, testing::pdf_of_size(500)));
        ASSERT_FALSE(answer.has_value()) << printer;
        EXPECT_EQ(answer.error(), message);
        // CUPS has no job and the spool no document, so the refusal came before anything was
        // handed to the queue.
        EXPECT_EQ(jobs_of(printer), "") << printer;
        EXPECT_EQ(documents_received(printer), 0u) << printer;
    }
    EXPECT_THAT(env_.print_files_left(), IsEmpty());
    // Not knowing the sizes does not block printing: other tests print 2 x 1 in labels on this
    // same queue.
    EXPECT_EQ(fit_of("Rollo_X1040", {2, 1}), "unknown");  // a raw queue lists no sizes
}

TEST_F(CupsLabelSizeTest, ASizeThePrinterNamesPrintsOnThatNamedSize) {
    EXPECT_EQ(fit_of("Fixed_Size_Printer", {4, 6}), "named");
    const auto pdf = testing::pdf_of_size(1200);
    auto submission = bytes_for("Fixed_Size_Printer", pdf);
    submission.label_size = {4, 6};
    auto answer = service_.submit_label_pdf(submission);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    std::smatch match;
    // The capture holds the job number alone, which is what the backend names its files after.
    ASSERT_TRUE(std::regex_search(*answer, match, std::regex("Fixed_Size_Printer-([0-9]+)")))
        << *answer;
    const auto document = kSpool / "Fixed_Size_Printer" / (match[1].str() + ".pdf");
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(document); }));
    EXPECT_EQ(testing::read_file(document), testing::as_text(pdf));
    // The driver's name for the size counts in points, 72 to the inch: 4 x 72 = 288 and 6 x 72 =
    // 432, hence w288h432.
    const std::string options =
        testing::read_file(kSpool / "Fixed_Size_Printer" / (match[1].str() + ".options"))
            .value_or("");
    // CUPS maps the custom size to the driver's own name for it.
    EXPECT_THAT(options, ::testing::ContainsRegex("(^| )PageSize=w288h432(\\s|$)")) << options;
}

}  // namespace
}  // namespace parcelo::printing
