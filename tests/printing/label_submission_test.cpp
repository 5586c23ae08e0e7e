/*
 * Runs label submissions from the input checks to the lp call against scripts that stand in for
 * the CUPS tools. A submission passes the input checks, then three lpstat queries and one
 * lpoptions query, then the check of the request id, and ends with lp. The scripts log each run,
 * so the tests can tell from the log how far a submission got as well as which error it returned.
 * Tests that alter a tool's answer build their own FakeCupsTools, because altered answers stay in
 * its folder for later runs.
 */
#include "printing/label_submission.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "fake_cups_tools.h"
#include "printing/printer_state.h"
#include "printing/printing.h"
#include "printing_environment.h"

namespace parcelo::printing {
namespace {

using testing::CapturedStderr;
using ::testing::ElementsAre;
using testing::FakeCupsTools;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::PrintingEnvironment;

// A well-formed id for the tests that are about something else; the form itself is tested in
// ChecksTheRequestIdOnlyAfterThePrinter.
constexpr const char* kRequestId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Fixture with a healthy printer and builders for valid submissions, from which a test changes the
// one thing it is about. The builders leave the label size at its default, which the first test
// shows to be 2 x 1 in.
class LabelSubmissionTest : public ::testing::Test {
  protected:
    std::expected<std::string, std::string> submit(LabelSubmission submission) {
        return submit_label_pdf(fake_.tools(), submission);
    }
    // Exactly one of path and bytes may be set, so this leaves the path empty and path_submission
    // leaves the bytes empty. 300 bytes are enough to pass the minimum of 100.
    LabelSubmission bytes_submission(std::vector<std::uint8_t> pdf = testing::pdf_of_size(300)) {
        return {FakeCupsTools::kPrinter, std::nullopt, std::move(pdf), kRequestId, {}};
    }
    // The path is not looked at here, so tests can also pass files that are missing or have the
    // wrong extension.
    LabelSubmission path_submission(const std::filesystem::path& path) {
        return {FakeCupsTools::kPrinter, path.string(), std::nullopt, kRequestId, {}};
    }
    std::filesystem::path pdf_file(const std::string& name, std::size_t size = 300) {
        auto path = env_.root() / name;
        testing::write_file(path, testing::as_text(testing::pdf_of_size(size)));
        return path;
    }

    FakeCupsTools fake_;  // first, so its scripts do not land in the test's TMPDIR
    PrintingEnvironment env_;
};

TEST_F(LabelSubmissionTest, BytesGoToLpThroughAPrivateTemporaryFileThatIsRemovedAfterwards) {
    const auto pdf = testing::pdf_of_size(4321);
    // Has to exist before the submission, whose timing lines go to standard error. The text is
    // fetched before the first assertion so that a failure can show it.
    CapturedStderr captured;
    auto answer = submit(bytes_submission(pdf));
    const std::string log = captured.text();

    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, "request id is Rollo_X1040-7 (1 file(s))");
    // ElementsAre also fixes the order and the number of runs: the printer is listed, ready,
    // connected and its sizes known before lp gets the job. Only the start of the lp line is
    // compared because it ends in a changing file name.
    EXPECT_THAT(fake_.calls(),
                ElementsAre("lpstat -p", "lpstat -p Rollo_X1040 -l", "lpstat -v Rollo_X1040",
                            "lpoptions -p Rollo_X1040 -l", ::testing::StartsWith("lp ")));

    const auto argv = fake_.lp_argv();
    // The script's own path, "-d", the printer, "-o", the medium, "--" and the file make seven.
    // The "--" ends the options, so the file name cannot be taken for one.
    ASSERT_EQ(argv.size(), 7u);
    EXPECT_EQ(argv[0], fake_.tools().lp.string());
    EXPECT_THAT(std::vector(argv.begin() + 1, argv.end() - 1),
                ElementsAre("-d", "Rollo_X1040", "-o", "media=Custom.2x1in", "--"));
    const std::filesystem::path printed(argv[6]);
    EXPECT_EQ(printed.parent_path(), env_.temporary());
    EXPECT_TRUE(
        std::regex_match(printed.filename().string(),
                         std::regex("parcelo-" + std::to_string(::getpid()) + "-[0-9]{19}\\.pdf")))
        << printed;
    // The script copies the file and notes its mode while lp runs. That is the only time to see
    // them, since the file is gone once submit returns, as the check below shows. Mode 600 lets
    // only the owner read the label; the newline comes from stat.
    EXPECT_EQ(fake_.lp_document(), testing::as_text(pdf));
    EXPECT_EQ(fake_.lp_document_mode(), "600\n");
    EXPECT_THAT(env_.print_files_left(), IsEmpty());

    const std::regex stage_line(
        "\\[Parcelo Performance\\] (Printer checks|CUPS print submission|Total): "
        "[0-9]+\\.[0-9]{3}s");
    // Lines that are not timings are skipped, and only the stage names are kept, because the
    // seconds differ from run to run. Their order is still compared.
    std::vector<std::string> stages;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, stage_line)) stages.push_back(match[1]);
    }
    EXPECT_THAT(stages, ElementsAre("Printer checks", "CUPS print submission", "Total")) << log;
}

TEST_F(LabelSubmissionTest, EachLabelSizeAsksForAMediumOfItsOwnSize) {
    struct Case {
        LabelSize label;
        std::string media;
    };
    const std::vector<Case> cases = {
        {{2, 1}, "media=Custom.2x1in"},              // a named size of the driver
        {{4, 6}, "media=Custom.4x6in"},              // another
        {{2.25, 1.25}, "media=Custom.2.25x1.25in"},  // custom sizes only
        {{7.5, 0.5}, "media=Custom.7.5x0.5in"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so the arguments read below cannot be left over from the
        // case before if lp did not run.
        FakeCupsTools fake;
        auto submission = bytes_submission();
        submission.label_size = c.label;
        auto answer = submit_label_pdf(fake.tools(), submission);
        ASSERT_TRUE(answer.has_value()) << c.media << ": " << answer.error();
        const auto argv = fake.lp_argv();
        ASSERT_EQ(argv.size(), 7u);
        EXPECT_THAT(std::vector(argv.begin() + 1, argv.end() - 1),
                    ElementsAre("-d", "Rollo_X1040", "-o", c.media, "--"));
    }
}

// A size the driver does not offer stops the job before lp. Sizes that cannot be read stop it too,
// but a queue that answers with no sizes at all does not, since there is nothing to compare the
// label with.
TEST_F(LabelSubmissionTest, APrinterWithoutTheLabelsSizeGetsNoJob) {
    struct Case {
        std::string name;
        std::string out;
        std::string err;
        int status;
        std::string message;  // empty: printed
    };
    // The message turns points into inches: w81h252 is 81/72 = 1.125 by 252/72 = 3.5, and w162h288
    // is 2.25 by 4. The 2 x 1 in label needs 144 by 72 points, which only the last case lists. The
    // second and third cases both have text on standard error alone; the exit status, 1 or 0,
    // decides between refusing and printing.
    const std::vector<Case> cases = {
        {"named sizes only, none of them the label's", "PageSize/Media Size: *w81h252 w162h288\n",
         "", 0,
         "PDF_PREPARATION_NOT_SUBMITTED: Printer Rollo_X1040 cannot print 2 × 1 in labels. It "
         "offers 1.125 × 3.5 in, 2.25 × 4 in and no custom sizes."},
        {"lpoptions fails", "", "lpoptions: Unable to connect to server\n", 1,
         "PDF_PREPARATION_NOT_SUBMITTED: Cannot read the page sizes of printer Rollo_X1040: "
         "lpoptions: Unable to connect to server"},
        {"a queue without sizes prints as it always has", "",
         "lpoptions: Unable to get PPD file for Rollo_X1040: Not Found\n", 0, ""},
        {"the label's size among named sizes", "PageSize/Media Size: *w81h252 w144h72\n", "", 0,
         ""},
    };
    for (const auto& c : cases) {
        FakeCupsTools fake;
        fake.answer("lpoptions_-p_Rollo_X1040_-l", c.out, c.err, c.status);
        auto answer = submit_label_pdf(fake.tools(), bytes_submission());
        if (c.message.empty()) {
            EXPECT_TRUE(answer.has_value()) << c.name << ": " << answer.error();
            continue;
        }
        ASSERT_FALSE(answer.has_value()) << c.name;
        EXPECT_EQ(answer.error(), c.message) << c.name;
        // The space in "lp " matters: without it the lines of lpstat and lpoptions would match as
        // well.
        EXPECT_THAT(fake.calls(), Not(::testing::Contains(::testing::StartsWith("lp ")))) << c.name;
    }
    EXPECT_THAT(env_.print_files_left(), IsEmpty());

    // A tool that cannot be started has no standard error to quote, so the message carries the
    // system's error after the same prefix.
    FakeCupsTools unstartable;
    auto tools = unstartable.tools();
    tools.lpoptions = env_.root() / "no-such-lpoptions";
    auto answer = submit_label_pdf(tools, bytes_submission());
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(),
              "PDF_PREPARATION_NOT_SUBMITTED: Cannot read the page sizes of printer Rollo_X1040: "
              "No such file or directory (os error 2)");
}

TEST_F(LabelSubmissionTest, ACallersPathIsPassedUnchangedAndLeftInPlace) {
    // The space and the capitals in the name would show any rewriting of the path. The file
    // belongs to the caller, so lp gets it directly and it stays after printing, unlike the
    // temporary file made for bytes.
    const auto path = pdf_file("My Label.PDF");
    auto answer = submit(path_submission(path));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(fake_.lp_argv().back(), path.string());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_THAT(env_.print_files_left(), IsEmpty());
}

// Input that is refused before any tool runs.
TEST_F(LabelSubmissionTest, RefusesBadInputBeforeAskingCups) {
    // A directory with the right extension passes the name check, so the refusal has to come from
    // the check of what the path leads to.
    std::filesystem::create_directory(env_.root() / "x.pdf");
    const auto small_file = pdf_file("small.pdf", 99);
    const auto empty_file = env_.root() / "empty.pdf";
    testing::write_file(empty_file, "");
    auto not_a_pdf = testing::pdf_of_size(300);
    not_a_pdf[4] = '1';  // "%PDF1" instead of "%PDF-"

    struct Case {
        std::string name;
        LabelSubmission submission;
        std::string message;
    };
    // The files label.pdfx and label are never created, yet the error is about the extension, so
    // that check comes before the file is looked up. The path with a NUL does end in ".pdf"; a C
    // call would stop at the NUL and find small.pdf, so it has to be refused as an invalid
    // argument instead. The label sizes 0.4 and 8.5 in lie just outside the sizes 0.5 and 7.5 in
    // that another test prints.
    const std::vector<Case> cases = {
        {"space in printer",
         {"Rollo X1040", std::nullopt, testing::pdf_of_size(300), kRequestId, {}},
         "Invalid printer name"},
        {"empty printer",
         {"", std::nullopt, testing::pdf_of_size(300), kRequestId, {}},
         "Invalid printer name"},
        {"129-byte printer",
         {std::string(129, 'P'), std::nullopt, testing::pdf_of_size(300), kRequestId, {}},
         "Invalid printer name"},
        {"slash in printer",
         {"a/b", std::nullopt, testing::pdf_of_size(300), kRequestId, {}},
         "Invalid printer name"},
        {"no input",
         {"Rollo_X1040", std::nullopt, std::nullopt, kRequestId, {}},
         "Provide exactly one PDF input."},
        {"both inputs",
         {"Rollo_X1040", small_file.string(), testing::pdf_of_size(300), kRequestId, {}},
         "Provide exactly one PDF input."},
        {"99 bytes", bytes_submission(testing::pdf_of_size(99)),
         "Invalid PDF or file larger than 10 MB"},
        {"10,000,001 bytes", bytes_submission(testing::pdf_of_size(10'000'001)),
         "Invalid PDF or file larger than 10 MB"},
        {"no hyphen after %PDF", bytes_submission(not_a_pdf),
         "Invalid PDF or file larger than 10 MB"},
        {"name that only begins with a dot", path_submission(env_.root() / ".pdf"),
         "Only PDF labels are supported"},
        {"pdfx", path_submission(env_.root() / "label.pdfx"), "Only PDF labels are supported"},
        {"no extension", path_submission(env_.root() / "label"), "Only PDF labels are supported"},
        {"missing file", path_submission(env_.root() / "missing.pdf"),
         "PDF not found: No such file or directory (os error 2)"},
        {"NUL inside the path",
         path_submission(small_file.string() + std::string(1, '\0') + ".pdf"),
         "PDF not found: Invalid argument (os error 22)"},
        {"directory named x.pdf", path_submission(env_.root() / "x.pdf"),
         "PDF must be a nonempty file under 10 MB"},
        {"99-byte file", path_submission(small_file), "PDF must be a nonempty file under 10 MB"},
        {"empty file", path_submission(empty_file), "PDF must be a nonempty file under 10 MB"},
        {"label too small",
         {"Rollo_X1040", std::nullopt, testing::pdf_of_size(300), kRequestId, {0.4, 1}},
         "Invalid label size."},
        {"label too large",
         {"Rollo_X1040", std::nullopt, testing::pdf_of_size(300), kRequestId, {2, 8.5}},
         "Invalid label size."},
    };
    for (const auto& c : cases) {
        auto answer = submit(c.submission);
        ASSERT_FALSE(answer.has_value()) << c.name;
        EXPECT_EQ(answer.error(), c.message) << c.name;
    }
    // Not even lpstat has run: bad input is turned down without waiting for CUPS.
    EXPECT_THAT(fake_.calls(), IsEmpty());
}

TEST_F(LabelSubmissionTest, AcceptsTheBoundarySizesAndAnyCaseOfTheExtension) {
    std::filesystem::create_directory(env_.root() / "dir");
    // The link and its target disagree on purpose. The extension is judged by the path that was
    // given, so target.bin does not matter, while the size is that of the target.
    std::filesystem::create_symlink(pdf_file("target.bin"), env_.root() / "dir/link.pdf");
    // With the refusals of 99 and 10,000,001 bytes in the test above, these fix the limits: 100
    // and 10,000,000 bytes are both still allowed. In "a.b.Pdf" only the last extension counts.
    const std::vector<LabelSubmission> accepted = {
        bytes_submission(testing::pdf_of_size(100)),
        bytes_submission(testing::pdf_of_size(10'000'000)),
        path_submission(pdf_file("label.PDF", 100)),
        path_submission(pdf_file("a.b.Pdf", 10'000'000)),
        path_submission(env_.root() / "dir/link.pdf"),  // the file behind the link counts
    };
    for (const auto& submission : accepted) {
        auto answer = submit(submission);
        EXPECT_TRUE(answer.has_value())
            << submission.pdf_path.value_or("bytes") << ": " << answer.error();
    }
    EXPECT_THAT(env_.print_files_left(), IsEmpty());
}

TEST_F(LabelSubmissionTest, ChecksTheRequestIdOnlyAfterThePrinter) {
    struct Case {
        std::string request_id;
        bool valid;
    };
    // A valid id has 36 characters: hexadecimal digits in groups of 8, 4, 4, 4 and 12 with hyphens
    // between them, in either case. The last two malformed ids with 36 characters show that the
    // length is not enough and each position is checked.
    const std::vector<Case> cases = {
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"0f8fad5bd9cb469fa16570867728950e", false},
        {"0f8fad5b-d9cb-469f-a165-7086772895e", false},    // 35 characters
        {"0f8fad5b-d9cb-469f-a165-70867728950ee", false},  // 37 characters
        {"0f8fad5b-d9cb-469f-a165-70867728950g", false},   // not hexadecimal
        {"0f8fad5b-d9cb-469f-a165_70867728950e", false},   // "_" where "-" belongs
        {"0f8fad5b-d9cb-469f-a165-7086772895-e", false},   // "-" where a digit belongs
        {"", false},
    };
    for (const auto& c : cases) {
        FakeCupsTools fake;
        auto submission = bytes_submission();
        submission.request_id = c.request_id;
        auto answer = submit_label_pdf(fake.tools(), submission);
        EXPECT_EQ(answer.has_value(), c.valid) << c.request_id;
        if (!c.valid) {
            EXPECT_EQ(answer.error(), "Invalid print request ID.");
            // All four queries have run but lp has not. An unready printer is therefore reported
            // before a bad id, and a bad id still prevents the job.
            EXPECT_THAT(fake.calls(),
                        ElementsAre("lpstat -p", "lpstat -p Rollo_X1040 -l",
                                    "lpstat -v Rollo_X1040", "lpoptions -p Rollo_X1040 -l"))
                << c.request_id;
        }
    }
}

TEST_F(LabelSubmissionTest, RefusesPrintersThatCupsDoesNotReportReady) {
    // A healthy status line. Cases that add a line to it, or only change the exit status, show
    // that this one difference is enough to refuse the printer.
    const std::string enabled =
        "printer Rollo_X1040 is idle.  enabled since Mon Jan  5 10:00:00 2026\n";
    struct Case {
        std::string name;
        std::string key;
        std::string out;
        std::string err;
        int status;
        std::string message;
    };
    // Each case spoils one query. Printer names are compared whole and with their case, so neither
    // Rollo_X1040_2 nor Rollo stands for Rollo_X1040. The phrases in the status text are found in
    // any case, as "NOT RESPONDING" shows. The connection needs a line that begins with "device
    // for Rollo_X1040: ", including the space after the colon. When the listing fails, lpstat's
    // own text comes back unchanged, with its newline.
    const std::vector<Case> cases = {
        {"listing fails", "lpstat_-p", "", "lpstat: No destinations added.\n", 1,
         "lpstat: No destinations added.\n"},
        {"not listed", "lpstat_-p", "printer Rollo_X1040_2 is idle.\nprinter Rollo is idle.\n", "",
         0, "Printer is not installed on this computer"},
        {"listed only in another case", "lpstat_-p", "printer rollo_x1040 is idle.\n", "", 0,
         "Printer is not installed on this computer"},
        {"status exits non-zero", "lpstat_-p_Rollo_X1040_-l", enabled, "", 1,
         "PRINTER_OFFLINE: Cannot read printer status."},
        {"disabled", "lpstat_-p_Rollo_X1040_-l",
         "printer Rollo_X1040 disabled since Mon Jan  5 10:00:00 2026 -\n\treason unknown\n", "", 0,
         "PRINTER_OFFLINE: CUPS reports the printer unavailable."},
        {"looking for printer", "lpstat_-p_Rollo_X1040_-l", enabled + "\tLooking for printer...\n",
         "", 0, "PRINTER_OFFLINE: CUPS reports the printer unavailable."},
        {"not responding", "lpstat_-p_Rollo_X1040_-l",
         enabled + "\tThe printer is NOT RESPONDING.\n", "", 0,
         "PRINTER_OFFLINE: CUPS reports the printer unavailable."},
        {"unavailable", "lpstat_-p_Rollo_X1040_-l", enabled + "\tPrinter Unavailable\n", "", 0,
         "PRINTER_OFFLINE: CUPS reports the printer unavailable."},
        {"connection exits non-zero", "lpstat_-v_Rollo_X1040", "device for Rollo_X1040: usb://x\n",
         "", 1, "PRINTER_OFFLINE: Cannot read printer connection."},
        {"no device line", "lpstat_-v_Rollo_X1040", "", "", 0,
         "PRINTER_OFFLINE: Printer connection not found."},
        {"device line of another printer", "lpstat_-v_Rollo_X1040",
         "device for Rollo_X1040_2: usb://x\n", "", 0,
         "PRINTER_OFFLINE: Printer connection not found."},
        {"no space after the colon", "lpstat_-v_Rollo_X1040", "device for Rollo_X1040:usb://x\n",
         "", 0, "PRINTER_OFFLINE: Printer connection not found."},
        {"device line not at the start", "lpstat_-v_Rollo_X1040",
         " device for Rollo_X1040: usb://x\n", "", 0,
         "PRINTER_OFFLINE: Printer connection not found."},
    };
    for (const auto& c : cases) {
        FakeCupsTools fake;
        fake.answer(c.key, c.out, c.err, c.status);
        auto answer = submit_label_pdf(fake.tools(), bytes_submission());
        ASSERT_FALSE(answer.has_value()) << c.name;
        EXPECT_EQ(answer.error(), c.message) << c.name;
        EXPECT_THAT(fake.calls(), Not(::testing::Contains(::testing::StartsWith("lp ")))) << c.name;
        // The printer check on its own says the same, and prints nothing.
        auto checked = check_printer_ready(fake.tools(), "Rollo_X1040");
        ASSERT_FALSE(checked.has_value()) << c.name;
        EXPECT_EQ(checked.error(), c.message) << c.name;
        EXPECT_THAT(fake.calls(), Not(::testing::Contains(::testing::StartsWith("lp ")))) << c.name;
    }
    EXPECT_THAT(env_.print_files_left(), IsEmpty());

    FakeCupsTools ready;
    EXPECT_EQ(check_printer_ready(ready.tools(), "Rollo_X1040"), "ready");
    EXPECT_EQ(check_printer_ready(ready.tools(), "Rollo X1040"),
              std::unexpected(std::string("Invalid printer name")));
}

TEST_F(LabelSubmissionTest, ReportsLpstatRunsThatCannotStart) {
    struct Case {
        std::string broken_after;  // the run after which lpstat can no longer start
        std::string message;
    };
    // All three queries use the same lpstat, so a later one is made to fail by breaking the tool
    // after the run before it. That run takes away the script's execute permission and still
    // answers, and the next start fails with error 13. The first query has no run before it, so
    // its case uses a path that does not exist; its error has no prefix.
    const std::vector<Case> cases = {
        {"", "No such file or directory (os error 2)"},
        {"lpstat_-p", "Printer status unavailable: Permission denied (os error 13)"},
        {"lpstat_-p_Rollo_X1040_-l",
         "Cannot read printer connection: Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        FakeCupsTools fake;
        auto tools = fake.tools();
        if (c.broken_after.empty()) {
            tools.lpstat = env_.root() / "no-such-lpstat";
        } else {
            fake.break_after(c.broken_after);
        }
        auto answer = submit_label_pdf(tools, bytes_submission());
        ASSERT_FALSE(answer.has_value()) << c.message;
        EXPECT_EQ(answer.error(), c.message);
    }
}

// Whether a process of the group `group` still runs (one that has ended but
// waits for its parent to reap it does not); a killed one may take a moment
// to end, so this waits for that up to a few seconds.
bool group_lives_on(int group) {
    // One pass over /proc. Entries without a readable stat file are skipped, which covers those
    // that are not processes and processes that end during the pass. Reading starts after the last
    // ")" because the name may hold one itself: "70 (a) b) S 60 50" gives state S, parent 60 and
    // group 50.
    auto running_member = [group] {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string text;
            if (!std::getline(stat, text)) continue;
            // "pid (name) state ppid pgrp ...": the name may hold spaces.
            std::istringstream fields(text.substr(text.rfind(')') + 1));
            char state = 0;
            int parent = 0;
            int process_group = 0;
            // Z is a process that has ended but was not yet reaped and X a dead one; counting
            // either would report a killed group as alive.
            if (fields >> state >> parent >> process_group && process_group == group &&
                state != 'Z' && state != 'X') {
                return true;
            }
        }
        return false;
    };
    // The steady clock keeps the limit at five seconds even if the system time is changed. A group
    // that is still there after that counts as having survived.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (running_member()) {
        if (std::chrono::steady_clock::now() > give_up) return true;
        std::this_thread::yield();
    }
    return false;
}

// A scheduler that stops answering leaves the tool hanging: each one is
// killed at its limit, with what it started, and the failure names CUPS. A
// check that found CUPS silent sent nothing; lp past its limit may have.
TEST_F(LabelSubmissionTest, AToolPastItsLimitIsKilledAndTheFailureNamesCups) {
    // The defaults are checked here because the cases below replace them with shorter limits to
    // keep the test quick.
    EXPECT_EQ(CupsToolPaths{}.query_time_limit, std::chrono::seconds(15));
    EXPECT_EQ(CupsToolPaths{}.submission_time_limit, std::chrono::seconds(60));
    struct Case {
        std::string hanging;
        // A function, because the first case reads the printer's state and the others submit a
        // label. The state is reduced to its text so that one signature fits both.
        std::function<std::expected<std::string, std::string>(const CupsToolPaths&)> run;
        std::string error;
    };
    // The prefix CUPS_NOT_ANSWERING appears when a submission stops at a query, where it is
    // certain that nothing was printed. The lp case lacks it because the job may have been
    // accepted, and the plain state query lacks it because it submits nothing.
    const std::vector<Case> cases = {
        {"lpstat_-p_Rollo_X1040_-l",
         [](const CupsToolPaths& tools) -> std::expected<std::string, std::string> {
             auto state = get_printer_state(tools, FakeCupsTools::kPrinter);
             if (!state) return std::unexpected(state.error());
             return state->state;
         },
         "CUPS did not answer within 1 s (lpstat). Printing waits until it answers again."},
        {"lpstat_-p",
         [this](const CupsToolPaths& tools) { return submit_label_pdf(tools, bytes_submission()); },
         "CUPS_NOT_ANSWERING: CUPS did not answer within 1 s (lpstat). Printing waits until it "
         "answers again."},
        {"lpoptions_-p_Rollo_X1040_-l",
         [this](const CupsToolPaths& tools) { return submit_label_pdf(tools, bytes_submission()); },
         "CUPS_NOT_ANSWERING: CUPS did not answer within 1 s (lpoptions). Printing waits until it "
         "answers again."},
        {"lp",
         [this](const CupsToolPaths& tools) { return submit_label_pdf(tools, bytes_submission()); },
         "CUPS did not answer within 2 s (lp). Printing waits until it answers again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hanging);
        FakeCupsTools fake;
        fake.hang(c.hanging);
        CupsToolPaths tools = fake.tools();
        // The two limits differ, so the seconds in the message show which one was applied: 1 for
        // lpstat and lpoptions, 2 for lp.
        tools.query_time_limit = std::chrono::seconds(1);
        tools.submission_time_limit = std::chrono::seconds(2);
        auto answer = c.run(tools);
        ASSERT_FALSE(answer) << *answer;
        EXPECT_EQ(answer.error(), c.error);
        // The script writes its process id just before it hangs, so having one proves that the
        // tool got that far. The id also serves as the group's id, which holds for a tool started
        // as leader of its own group; the sleep it starts belongs to that group too.
        auto hung = fake.hung_pid(c.hanging);
        ASSERT_TRUE(hung);
        EXPECT_FALSE(group_lives_on(*hung));
    }
    EXPECT_THAT(env_.print_files_left(), IsEmpty());
}

TEST_F(LabelSubmissionTest, LpFailuresAskTheOperatorToCheckThePrinterAndStillRemoveTheFile) {
    struct Case {
        std::string name;
        std::function<void(FakeCupsTools&, CupsToolPaths&)> arrange;
        std::string message;
    };
    // lp's error text is trimmed at both ends but keeps its own full stop, hence the two dots
    // before "Check". The killed lp has already printed a request id; that does not count as
    // success, and as its standard error is empty, nothing stands between the colon and the full
    // stop.
    const std::vector<Case> cases = {
        {"lp exits non-zero",
         [](FakeCupsTools& fake, CupsToolPaths&) {
             fake.answer("lp", "", "\n lp: Error - The printer or class does not exist. \n", 1);
         },
         "Printer submission was not confirmed: lp: Error - The printer or class does not exist.. "
         "Check the printer before retrying."},
        {"lp killed by a signal",
         [](FakeCupsTools& fake, CupsToolPaths&) {
             fake.answer("lp", "request id is Rollo_X1040-7 (1 file(s))\n", "");
             fake.kill_with_signal("lp", SIGKILL);
         },
         "Printer submission was not confirmed: . Check the printer before retrying."},
        {"lp cannot start",
         [this](FakeCupsTools&, CupsToolPaths& tools) { tools.lp = env_.root() / "no-such-lp"; },
         "Could not confirm printer submission: No such file or directory (os error 2). "
         "Check the printer before retrying."},
    };
    for (const auto& c : cases) {
        FakeCupsTools fake;
        auto tools = fake.tools();
        c.arrange(fake, tools);
        CapturedStderr captured;
        auto answer = submit_label_pdf(tools, bytes_submission());
        const std::string log = captured.text();
        ASSERT_FALSE(answer.has_value()) << c.name;
        EXPECT_EQ(answer.error(), c.message) << c.name;
        EXPECT_THAT(env_.print_files_left(), IsEmpty()) << c.name;
        // The submission is timed even when it fails, while the total is logged only for a job
        // that went through.
        EXPECT_THAT(log, HasSubstr("[Parcelo Performance] CUPS print submission: ")) << c.name;
        EXPECT_THAT(log, Not(HasSubstr("[Parcelo Performance] Total"))) << c.name;
    }
}

TEST_F(LabelSubmissionTest, AnUnusableTemporaryDirectoryMeansNothingWasSubmitted) {
    // The directory is never created, so the temporary file for the bytes cannot be opened. The
    // prefix in the message tells the caller that no job was sent and a retry cannot print the
    // label twice.
    test_support::ScopedEnv missing_tmp("TMPDIR", (env_.root() / "gone").c_str());
    auto answer = submit(bytes_submission());
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(),
              "PDF_PREPARATION_NOT_SUBMITTED: Could not prepare PDF: No such file or directory (os "
              "error 2)");
    // Only lp is ruled out here; the queries may have run before the file was prepared.
    EXPECT_THAT(fake_.calls(), Not(::testing::Contains(::testing::StartsWith("lp "))));
}

TEST_F(LabelSubmissionTest, TheServiceRunsTheToolsItWasGiven) {
    PrintingService service(fake_.tools());
    auto answer = service.submit_label_pdf(bytes_submission());
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // Four queries and one lp. As the log belongs to fake_, the count also shows that the service
    // used these paths and not the tools installed on the system.
    EXPECT_EQ(fake_.calls().size(), 5u);
}

}  // namespace
}  // namespace parcelo::printing
