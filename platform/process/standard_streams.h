#pragma once
// The first call of both programs' mains, before anything else is opened.

#include <optional>
#include <string>
#include <vector>

namespace plat {

// Makes a broken or missing standard stream harmless: a write to a closed pipe fails with an
// error instead of ending the process (SIGPIPE is ignored; children get the default back), and
// descriptors 0, 1 and 2 that the starter left closed are opened on /dev/null, so that no file
// opened later takes their number and receives what is meant for standard error.
void PrepareStandardStreams();

// Standard output goes to a terminal (a line there may be rewritten in place).
bool StandardOutputIsTerminal();

// The value of an environment variable; empty when it is unset.
std::optional<std::string> EnvironmentValue(const std::string& name);
// Unsets an environment variable for this process and the programs it starts.
void RemoveEnvironmentValue(const std::string& name);
// Unsets every environment variable but the named ones.
void KeepOnlyEnvironmentValues(const std::vector<std::string>& names);
// Sets an environment variable for this process and the programs it starts.
void SetEnvironmentValue(const std::string& name, const std::string& value);

}  // namespace plat
