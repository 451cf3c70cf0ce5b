#pragma once

// The parlune command line: each subsystem registers its commands from its own file.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace parlune::cli {

struct Command {
    std::string name;   // first word on the command line
    std::string usage;  // lines for --help, one per form, e.g. "dictionary add WORD   add a word"
    // Runs with the arguments after the name; returns the exit status.
    std::function<int(const std::vector<std::string>& arguments)> run;
};

// Adds a command at start-up: `static const bool registered = registerCommand({...});`
bool registerCommand(Command command);
const std::vector<Command>& commands();

// Prints "parlune: MESSAGE" and the usage on standard error; returns exit status 2.
int usageError(const std::string& message);

// How a command prints text that is not its own (names, transcripts, model replies, error bodies,
// arguments): control characters shown as visible escapes, so that it cannot steer the terminal or
// forge lines and columns, and credentials in URLs hidden. `keepLineBreaks` keeps line feeds and
// tabs, for multi-line text printed whole.
std::string shown(std::string_view text, bool keepLineBreaks = false);

}  // namespace parlune::cli
