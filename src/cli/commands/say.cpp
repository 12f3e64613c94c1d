// Several failures, and the verdict's findings, said under a command's name.
#include "commands/say.h"

#include "terminal/exit_codes.h"
#include "terminal/terminal.h"

namespace rpkg::cli {

int FailEach(const std::string& command, const std::vector<Failure>& failures) {
    int code = kExitRefused;
    for (const Failure& f : failures) code = Fail(command, f);
    return code;
}

void SayFindings(const std::string& command, const std::vector<Finding>& said) {
    for (const Finding& f : said) {
        if (f.severity == Severity::kError) {
            Fail(command, f.message);
        } else {
            Warn(command, f.message);
        }
    }
}

}  // namespace rpkg::cli
