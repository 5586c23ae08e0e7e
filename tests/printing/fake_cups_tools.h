#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "printing/cups_tools.h"
#include "printing_environment.h"
#include "test_support/temp_dir.h"

namespace parcelo::printing::testing {

// Stand-ins for lp, lpstat, lpoptions and ipptool: small scripts that print canned output for
// each exact argument vector and log every call. A tool run with the
// arguments "-p", "X", "-l" answers from the files lpstat_-p_X_-l.out (its
// standard output), .err (standard error), .status (exit status) and .signal
// (a signal it sends itself); a .break file makes the script unrunnable for
// every later call, like a tool that has been removed meanwhile; a .hang
// file makes it start a child that never ends and wait for it, like a tool
// whose scheduler has stopped answering (the tool's process id goes to
// .pid). lp and
// ipptool answer from the single keys "lp" and "ipptool". lp also
// keeps its argument vector, and a copy of the file it was given along with
// that file's permission bits.
class FakeCupsTools {
  public:
    static constexpr const char* kPrinter = "Rollo_X1040";

    FakeCupsTools() {
        write_script("lpstat");
        write_script("lp");
        write_script("lpoptions");
        write_script("ipptool");
        // A healthy, connected Rollo beside a second printer.
        answer("lpstat_-p",
               "printer Label_Printer_2 is idle.  enabled since Mon Jan  5 10:00:00 2026\n"
               "printer Rollo_X1040 is idle.  enabled since Mon Jan  5 10:00:00 2026\n");
        answer("lpstat_-p_Rollo_X1040_-l",
               "printer Rollo_X1040 is idle.  enabled since Mon Jan  5 10:00:00 2026\n"
               "\tForm mounted:\n\tInterface: /etc/cups/ppd/Rollo_X1040.ppd\n");
        answer("lpstat_-v_Rollo_X1040", "device for Rollo_X1040: usb://Rollo/X1040?serial=1\n");
        // A label printer's driver: named label sizes and custom ones.
        answer("lpoptions_-p_Rollo_X1040_-l",
               "PageSize/Media Size: w144h72 *w288h432 Custom.WIDTHxHEIGHT\n"
               "Resolution/Resolution: *203dpi\n");
        answer("lp", "request id is Rollo_X1040-7 (1 file(s))\n");
    }

    CupsToolPaths tools() const {
        return {dir_.path() / "lp", dir_.path() / "lpstat", dir_.path() / "lpoptions",
                dir_.path() / "ipptool", "get-completed-jobs.test"};
    }

    // Sets what the tool answers for one argument vector (the key names the
    // tool and its arguments joined by "_"; lp and ipptool have the single
    // keys "lp" and "ipptool").
    void answer(const std::string& key, const std::string& out, const std::string& err = "",
                int status = 0) {
        write_file(dir_.path() / (key + ".out"), out);
        write_file(dir_.path() / (key + ".err"), err);
        write_file(dir_.path() / (key + ".status"), std::to_string(status));
    }
    void kill_with_signal(const std::string& key, int signal) {
        write_file(dir_.path() / (key + ".signal"), std::to_string(signal));
    }
    void break_after(const std::string& key) { write_file(dir_.path() / (key + ".break"), ""); }
    void hang(const std::string& key) { write_file(dir_.path() / (key + ".hang"), ""); }
    // The process id of the last hanging run of `key`.
    std::optional<int> hung_pid(const std::string& key) const {
        auto text = read_file(dir_.path() / (key + ".pid"));
        if (!text) return std::nullopt;
        return std::stoi(*text);
    }

    // Every run so far, one line each: the tool's name and its arguments.
    std::vector<std::string> calls() const { return lines("calls"); }
    std::vector<std::string> lp_argv() const { return lines("lp.argv"); }
    std::optional<std::string> lp_document() const {
        return read_file(dir_.path() / "lp.document");
    }
    std::string lp_document_mode() const { return read_file(dir_.path() / "lp.mode").value_or(""); }

  private:
    void write_script(const std::string& tool) {
        const auto path = dir_.path() / tool;
        std::string lp_extra;
        if (tool == "lp") {
            lp_extra =
                "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$here/lp.argv\"\n"
                "for last; do :; done\n"
                "cp -- \"$last\" \"$here/lp.document\" 2>/dev/null\n"
                "stat -c %a -- \"$last\" > \"$here/lp.mode\" 2>/dev/null\n";
        }
        write_file(path,
                   "#!/bin/sh\n"
                   "here=$(dirname \"$0\")\n"
                   "echo \"" +
                       tool + " $*\" >> \"$here/calls\"\n" + lp_extra + "key=" + tool +
                       (tool == "lp" || tool == "ipptool" ? "" : "$(printf '_%s' \"$@\")") +
                       "\n"
                       "[ -f \"$here/$key.break\" ] && chmod a-x \"$0\"\n"
                       "if [ -f \"$here/$key.hang\" ]; then\n"
                       "  echo $$ > \"$here/$key.pid\"; sleep 100000 & wait\n"
                       "fi\n"
                       "[ -f \"$here/$key.out\" ] && cat \"$here/$key.out\"\n"
                       "[ -f \"$here/$key.err\" ] && cat \"$here/$key.err\" >&2\n"
                       "[ -f \"$here/$key.signal\" ] && kill -\"$(cat \"$here/$key.signal\")\" $$\n"
                       "[ -f \"$here/$key.status\" ] && exit \"$(cat \"$here/$key.status\")\"\n"
                       "exit 0\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
    }

    std::vector<std::string> lines(const char* name) const {
        std::vector<std::string> result;
        std::string text = read_file(dir_.path() / name).value_or("");
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            result.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return result;
    }

    test_support::TempDir dir_;
};

}  // namespace parcelo::printing::testing
