/*
 * These tests check how printer names, job states and printer states are read from the output of
 * the CUPS command line tools. FakeCupsTools takes their place: a test first sets the output,
 * error text and exit status for a command, then passes tools() to the function under test, and
 * may afterwards look at calls() to see what ran. A job's status is found in steps: the pending
 * list comes first, then the printer's own text if the job is there, or else the completed list
 * followed by ipptool. The tests also fix which failures become errors and which merely give
 * "unknown".
 */
#include "printing/printer_discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include "fake_cups_tools.h"
#include "printing/cups_tools.h"
#include "printing/printer_names.h"
#include "printing/printer_state.h"

namespace parcelo::printing {
namespace {

using ::testing::ElementsAre;
using testing::FakeCupsTools;
using ::testing::IsEmpty;

TEST(PrinterNamesTest, NameAndJobIdRules) {
    EXPECT_TRUE(is_valid_printer_name("Rollo_X1040"));
    EXPECT_TRUE(is_valid_printer_name("a.b-C_9"));
    EXPECT_TRUE(is_valid_printer_name(std::string(128, 'x')));
    // The last entry passes its length of 3 so that the zero byte becomes part of the string;
    // without it the text would end at "a" and the case would test nothing. The limit of 128 is
    // met by the valid name above and passed by one here.
    for (const std::string& bad :
         std::vector<std::string>{"", "Rollo X1040", "a/b", "Dru\xC3\xA7ker", std::string(129, 'x'),
                                  std::string("a\0b", 3)}) {
        EXPECT_FALSE(is_valid_printer_name(bad)) << bad;
    }

    struct Case {
        std::string job_id;
        bool valid;
    };
    // An id is the printer name in the same letter case, a hyphen, and nothing but digits after
    // the last hyphen. Having no digits there is accepted, as in "Rollo_X1040-", and so is a
    // further part in between, as in "Rollo_X1040-a-12".
    const std::vector<Case> cases = {
        {"Rollo_X1040-12", true},  {"Rollo_X1040-", true},    {"Rollo_X1040-a-12", true},
        {"Rollo_X1040", false},    {"Other-12", false},       {"Rollo_X1040-12a", false},
        {"Rollo_X1040_12", false}, {"rollo_x1040-12", false}, {"Rollo_X1040-1 2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_valid_job_id("Rollo_X1040", c.job_id), c.valid) << c.job_id;
}

TEST(ListPrintersTest, NamesEveryPrinterLineInOutputOrder) {
    FakeCupsTools fake;
    // Only lines that start with "printer " in lower case count, and the name is the next word
    // after any blanks or tabs. A line without a name is skipped, a repeated name is kept, and the
    // invalid bytes FF and FE each turn into one U+FFFD.
    fake.answer("lpstat_-p",
                "printer Rollo_X1040 is idle.  enabled since Mon Jan  5 10:00:00 2026\n"
                "\tprinter Indented is not a printer line\n"
                "printers Plural is not one either\n"
                "Printer Capital neither\n"
                "printer \n"
                "printer \t Spaced_Out now printing Spaced_Out-3.\r\n"
                "printer Rollo_X1040 listed twice\n"
                "printer \xFF\xFEodd\n");
    auto printers = list_printers(fake.tools());
    ASSERT_TRUE(printers.has_value()) << printers.error();
    EXPECT_THAT(*printers,
                ElementsAre("Rollo_X1040", "Spaced_Out", "Rollo_X1040", "\uFFFD\uFFFDodd"));
}

TEST(ListPrintersTest, EmptyListAndFailures) {
    FakeCupsTools fake;
    // No output with exit status 0 is an empty list, not an error.
    fake.answer("lpstat_-p", "");
    auto none = list_printers(fake.tools());
    ASSERT_TRUE(none.has_value());
    EXPECT_THAT(*none, IsEmpty());

    // Standard error exactly as printed, white space and all.
    fake.answer("lpstat_-p", "printer Ignored is idle.\n", "  lpstat: No destinations added.\n", 1);
    // With exit status 1 the printer line on standard output is dropped, so callers don't get a
    // partial list.
    auto failed = list_printers(fake.tools());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "  lpstat: No destinations added.\n");

    fake.answer("lpstat_-p", "printer Ignored is idle.\n");
    // Ending by a signal counts as a failure too, even though a printer line was set. Nothing was
    // set for standard error, so the message is empty.
    fake.kill_with_signal("lpstat_-p", SIGTERM);
    auto killed = list_printers(fake.tools());
    ASSERT_FALSE(killed.has_value());
    EXPECT_EQ(killed.error(), "");

    // Here lpstat can't be started at all, so the message is the system's own text for the error.
    auto missing = list_printers({"/nonexistent/lp", "/nonexistent/lpstat"});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

class JobStatusTest : public ::testing::Test {
  protected:
    // Keys for the fake's answers: the program name and its arguments joined by underscores. They
    // contain the printer name, so they match only queries about Rollo_X1040.
    static constexpr const char* kPending = "lpstat_-W_not-completed_-o_Rollo_X1040";
    static constexpr const char* kCompleted = "lpstat_-W_completed_-o_Rollo_X1040";
    static constexpr const char* kPrinter = "lpstat_-p_Rollo_X1040_-l";
    static constexpr const char* kJob = "Rollo_X1040-12";

    std::expected<std::string, std::string> status(const std::string& job = kJob) {
        return get_print_job_status(fake_.tools(), "Rollo_X1040", job);
    }
    // The job id has to come first, because the lists are searched by the first word of each line.
    static std::string job_line(const std::string& job) {
        return job + "             seller          1024   Mon Jan  5 10:00:00 2026\n";
    }

    // Columns are found by these names, so rows without this line can't be read.
    static constexpr const char* kIpptoolHeader =
        "job-id,job-state,job-name,job-originating-user-name,job-media-sheets-completed\n";

    FakeCupsTools fake_;
};

TEST_F(JobStatusTest, InvalidNamesAndIdsAreRefusedBeforeAnyToolRuns) {
    struct Case {
        std::string printer;
        std::string job;
        std::string message;
    };
    // In the first three cases the job id fits its printer name, so only the check of the name
    // itself can refuse them. The other three have a valid name and a bad id.
    const std::vector<Case> cases = {
        {"Rollo X1040", "Rollo X1040-12", "Invalid printer name"},
        {"", "-12", "Invalid printer name"},
        {std::string(129, 'R'), std::string(129, 'R') + "-12", "Invalid printer name"},
        {"Rollo_X1040", "Rollo_X1040", "Invalid print job ID"},
        {"Rollo_X1040", "Other-12", "Invalid print job ID"},
        {"Rollo_X1040", "Rollo_X1040-12a", "Invalid print job ID"},
    };
    for (const auto& c : cases) {
        auto answer = get_print_job_status(fake_.tools(), c.printer, c.job);
        ASSERT_FALSE(answer.has_value()) << c.printer << " " << c.job;
        EXPECT_EQ(answer.error(), c.message);
    }
    // No calls at all means that a refused name or id was not passed to a tool as an argument.
    EXPECT_THAT(fake_.calls(), IsEmpty());
}

TEST_F(JobStatusTest, AJobStillHeldByCupsIsPrintingQueuedOrOffline) {
    const std::string printing =
        "printer Rollo_X1040 now printing Rollo_X1040-12.  enabled since Mon\n";
    struct Case {
        std::string printer_output;
        int printer_status;
        std::string state;
    };
    // Text that says the printer can't be reached wins over "now printing", and "queued" is what
    // remains when neither applies. Letter case is ignored in this text, unlike in the job lists.
    const std::vector<Case> cases = {
        {printing, 0, "printing"},
        {"PRINTER ROLLO_X1040 NOW PRINTING ROLLO_X1040-12.\n", 0, "printing"},
        {printing + "\tLooking for printer\n", 0, "offline"},
        {printing + "\tThe printer is not responding.\n", 0, "offline"},
        {"printer Rollo_X1040 is idle.\n\tPrinter UNAVAILABLE\n", 0, "offline"},
        {"printer Rollo_X1040 is idle.  enabled since Mon\n", 0, "queued"},
        {"printer Rollo_X1040 now printing Rollo_X1040-11.  enabled since Mon\n", 0, "queued"},
        // Another job whose number merely begins with this one's.
        {"printer Rollo_X1040 now printing Rollo_X1040-123.  enabled since Mon\n", 0, "queued"},
        // The printer's status is read even when lpstat reports a failure.
        {printing, 1, "printing"},
    };
    for (const auto& c : cases) {
        // The wanted job stands second and is indented, so the search has to go past the first
        // line and skip leading blanks.
        fake_.answer(kPending, job_line("Rollo_X1040-11") + "  " + job_line(kJob));
        fake_.answer(kPrinter, c.printer_output, "", c.printer_status);
        auto answer = status();
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_EQ(*answer, c.state) << c.printer_output;
    }
    // Finding the job in the pending list settles the matter, so the completed list is not asked
    // for.
    EXPECT_THAT(
        fake_.calls(),
        ::testing::Not(::testing::Contains(std::string("lpstat -W completed -o Rollo_X1040"))));
}

TEST_F(JobStatusTest, AJobNoLongerHeldIsCompletedOrUnknown) {
    struct Case {
        std::string name;
        std::string pending;
        std::string completed;
        int completed_status;
        std::string state;
    };
    // ipptool reports job 12 as completed throughout, so each "unknown" below has to come from the
    // lists.
    fake_.answer("ipptool", std::string(kIpptoolHeader) + "12,completed,label.pdf,seller,1\n");
    // Ids are compared as whole first words in the same letter case: Rollo_X1040-120 is not
    // Rollo_X1040-12, and an id in second place doesn't count. Unlike the printer's text, a
    // completed list that came with exit status 1 is not used, even if the job is in it.
    const std::vector<Case> cases = {
        {"completed", "", job_line("Rollo_X1040-11") + job_line(kJob), 0, "completed"},
        {"in neither list", job_line("Rollo_X1040-11"), job_line("Rollo_X1040-120"), 0, "unknown"},
        {"only the second word", "Rollo_X1040-11 Rollo_X1040-12 seller\n", "", 0, "unknown"},
        {"other letter case", "rollo_x1040-12 seller\n", "ROLLO_X1040-12 seller\n", 0, "unknown"},
        {"completed list unreadable", "", job_line(kJob), 1, "unknown"},
    };
    for (const auto& c : cases) {
        fake_.answer(kPending, c.pending);
        fake_.answer(kCompleted, c.completed, "", c.completed_status);
        auto answer = status();
        ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error();
        EXPECT_EQ(*answer, c.state) << c.name;
    }
    EXPECT_THAT(fake_.calls(),
                ::testing::Not(::testing::Contains(std::string("lpstat -p Rollo_X1040 -l"))));
}

// CUPS's completed list holds cancelled and aborted jobs as well; ipptool
// tells how the job really ended.
TEST_F(JobStatusTest, AFinishedJobIsCompletedOnlyWhenItPrinted) {
    // Both lists stay the same for every case, so only ipptool's answer decides the result.
    fake_.answer(kPending, "");
    fake_.answer(kCompleted, job_line(kJob));
    struct Case {
        std::string name;
        std::string csv;
        int status;
        std::string state;
    };
    // The row is picked by its whole job-id and the state by the header's column name, which is
    // third in the quoted case. There the field reads "a\",b\\": the first backslash keeps the
    // quote from closing it, the comma belongs to the name, and the two backslashes stand for one,
    // so the next quote closes it and "completed" is still column three.
    const std::vector<Case> cases = {
        {"printed", std::string(kIpptoolHeader) + "11,aborted,a,b,0\n12,completed,c,d,1\n", 0,
         "completed"},
        {"cancelled", std::string(kIpptoolHeader) + "12,canceled,label.pdf,seller,0\n", 0,
         "canceled"},
        {"aborted", std::string(kIpptoolHeader) + "12,aborted,label.pdf,seller,0\n", 0, "aborted"},
        // A job name with a comma, quotes and a backslash does not shift the columns.
        {"quoted name", "job-id,job-name,job-state\n12,\"a\\\",b\\\\\",completed\n", 0,
         "completed"},
        {"another job only", std::string(kIpptoolHeader) + "120,completed,x,y,1\n", 0, "unknown"},
        {"no header", "12,completed,x,y,1\n", 0, "unknown"},
        {"ipptool failed", std::string(kIpptoolHeader) + "12,completed,x,y,1\n", 1, "unknown"},
    };
    for (const auto& c : cases) {
        fake_.answer("ipptool", c.csv, "", c.status);
        auto answer = status();
        ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error();
        EXPECT_EQ(*answer, c.state) << c.name;
    }
    // The command names the printer but not the job, so the answer can hold other jobs and the row
    // for 12 has to be picked out of it.
    EXPECT_THAT(fake_.calls(),
                ::testing::Contains(std::string(
                    "ipptool -c ipp://localhost/printers/Rollo_X1040 get-completed-jobs.test")));

    // Only ipptool is replaced in this copy, so both lpstat queries still work. Failing to start
    // ipptool is an error, whereas an ipptool that runs and exits with 1 gives "unknown".
    auto tools = fake_.tools();
    tools.ipptool = "/nonexistent/ipptool";
    auto missing = get_print_job_status(tools, "Rollo_X1040", kJob);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(JobStatusTest, ToolFailures) {
    // A failing pending list ends the query with an error, although the job is in its output. The
    // message is trimmed here, while list_printers hands it on with its white space.
    fake_.answer(kPending, job_line(kJob), "\n  lpstat: Unable to connect to server  \n", 1);
    auto refused = status();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "lpstat: Unable to connect to server");

    FakeCupsTools breaks_after_pending;
    breaks_after_pending.answer(kPending, job_line(kJob));
    // The pending list still answers and holds the job, so the call that can't start is the query
    // for the printer's text. That is reported as an error, although a mere exit status of 1 from
    // that query is ignored.
    breaks_after_pending.break_after(kPending);
    auto unstartable = get_print_job_status(breaks_after_pending.tools(), "Rollo_X1040", kJob);
    ASSERT_FALSE(unstartable.has_value());
    EXPECT_EQ(unstartable.error(), "Permission denied (os error 13)");

    auto missing =
        get_print_job_status({"/nonexistent/lp", "/nonexistent/lpstat"}, "Rollo_X1040", kJob);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// lpstat's lines as CUPS prints them for a queue that is idle, busy,
// disabled (with and without a reason) or looking for its printer.
TEST(PrinterStateTest, ReadyStoppedOrOfflineWithCupsMessage) {
    struct Case {
        std::string output;
        std::string state;
        std::string message;
    };
    // The message is the indented second line without its tab and line end. "Looking for printer"
    // and "not responding" give "offline" even when the first line says enabled, so they have to
    // be checked before "ready" is chosen.
    const std::vector<Case> cases = {
        {"printer Rollo_X1040 is idle.  enabled since Tue Dec 15 00:51:25 2026\n", "ready", ""},
        {"printer Rollo_X1040 now printing Rollo_X1040-3.  enabled since Tue Dec 15 2026\n",
         "ready", ""},
        {"printer Rollo_X1040 disabled since Tue Dec 15 00:51:27 2026 -\n\tPaused\n", "stopped",
         "Paused"},
        {"printer Rollo_X1040 disabled since Tue Dec 15 2026 -\n\tOut of labels\n", "stopped",
         "Out of labels"},
        {"printer Rollo_X1040 now printing Rollo_X1040-1.  enabled since Tue Dec 15 2026\n"
         "\tLooking for printer\n",
         "offline", "Looking for printer"},
        {"printer Rollo_X1040 is idle.  enabled since Mon\n\tThe printer is not responding.\n",
         "offline", "The printer is not responding."},
        // Nothing that says enabled is never ready.
        {"", "stopped", ""},
        {"Drucker Rollo_X1040 ist inaktiv.\n", "stopped", ""},
    };
    for (const auto& c : cases) {
        const PrinterState state = printer_state_from_lpstat(c.output);
        EXPECT_EQ(state.state, c.state) << c.output;
        EXPECT_EQ(state.message, c.message) << c.output;
    }

    // The function that runs lpstat refuses a bad name before it starts any tool, as
    // get_print_job_status does.
    FakeCupsTools fake;
    auto invalid = get_printer_state(fake.tools(), "Rollo X1040");
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error(), "Invalid printer name");
    EXPECT_THAT(fake.calls(), IsEmpty());
}

}  // namespace
}  // namespace parcelo::printing
