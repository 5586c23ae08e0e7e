/*
 * Builds a throwaway installation tree for each table row, puts the monitor beside the executable,
 * in the private program directory, in both or in neither, and compares the path that
 * monitor_program_path derives from the bin directory alone.
 */
#include "app/monitor_location.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support/temp_dir.h"

namespace parcelo {
namespace {

using test_support::TempDir;

// An installation tree: parcelo in usr/bin, and the monitor wherever a case
// puts it.
TEST(MonitorLocation, BesideTheExecutableFirstThenThePrivateProgramDirectory) {
    struct Case {
        const char* name;
        bool beside;
        bool private_dir;
        const char* expected;
    };
    const Case cases[] = {
        {"build tree", true, false, "usr/bin/parcelo-whatnot-monitor"},
        {"installed package", false, true, "usr/libexec/parcelo/parcelo-whatnot-monitor"},
        {"both", true, true, "usr/bin/parcelo-whatnot-monitor"},
        {"neither: the message names the place beside", false, false,
         "usr/bin/parcelo-whatnot-monitor"},
    };
    for (const Case& c : cases) {
        TempDir root;
        const auto bin = root.path() / "usr/bin";
        const auto libexec = root.path() / "usr/libexec/parcelo";
        // Both directories exist in each case, so only the presence of the monitor file can decide
        // the result.
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(libexec);
        // The stream is a temporary, so the file is written and closed before the lookup below.
        if (c.beside) std::ofstream(bin / "parcelo-whatnot-monitor") << "#!/bin/sh\n";
        if (c.private_dir) std::ofstream(libexec / "parcelo-whatnot-monitor") << "#!/bin/sh\n";
        EXPECT_EQ(app::monitor_program_path(bin), root.path() / c.expected) << c.name;
    }
}

}  // namespace
}  // namespace parcelo
