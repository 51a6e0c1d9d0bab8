#pragma once
// Faults given on the command line for requests whose path holds a text, so that a test can break
// the answers to URLs the client builds itself (and cannot carry fault arguments).
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testserver {

class FaultRules {
public:
    // Adds a rule written "TEXT,COUNT,ARGS": the fault arguments ARGS (as in a query,
    // "close=1000&rate=5000") apply to the first COUNT requests whose path holds TEXT (COUNT 0:
    // to all of them). False with a message when the rule is malformed.
    bool Add(const std::string& rule, std::string& error);
    // The fault arguments of the first rule that matches `path` and is not used up, counted as
    // used; empty when none matches.
    std::multimap<std::string, std::string> Take(const std::string& path);

private:
    struct Rule {
        std::string text;
        uint64_t count = 0;
        uint64_t used = 0;
        std::multimap<std::string, std::string> args;
    };
    std::mutex mutex_;
    std::vector<Rule> rules_;
};

// Text for --help.
const char* FaultRuleHelp();

}  // namespace testserver
