// Installs the character client's answers for the agent views at start-up. It stands apart
// from the table so that a test program can take the table without the installation.
#include "AgentView/AvApi.h"
#include "Char/Cli/ChCliAvQueries.h"

namespace {

[[maybe_unused]] const bool s_installed = [] {
    AvSetCharQueries(CharCliGetAvQueries());
    return true;
}();

}  // namespace
