/*
 * Keeps the fault rules given on the command line and hands out their arguments request by
 * request. Add parses and validates a rule once, at start-up, and stores it. Take, called for each
 * request, scans the rules in the order they were added and, under the same mutex as Add, counts a
 * use on the first rule that matches.
 */
#include "tools/test-server/fault_rules.h"

#include <charconv>

#include "tools/test-server/fault_plan.h"

namespace testserver {

namespace {

// "a=1&b=2" as name/value pairs; a name without "=" gets the value "1".
std::multimap<std::string, std::string> SplitArgs(const std::string& text) {
    // Values are kept as written, without percent-decoding. Example: "close=1000&x" gives
    // close→1000 and x→1.
    std::multimap<std::string, std::string> args;
    size_t start = 0;
    // The bound is <= so that the piece after the last '&' is visited; empty pieces from "a&&b" or
    // a trailing "&" are skipped.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(start, end - start);
        if (!pair.empty()) {
            const size_t equals = pair.find('=');
            if (equals == std::string::npos)
                args.emplace(pair, "1");
            else
                args.emplace(pair.substr(0, equals), pair.substr(equals + 1));
        }
        // Stepping past the '&' ends the loop: when end is text.size(), start becomes size + 1.
        start = end + 1;
    }
    return args;
}

}  // namespace

bool FaultRules::Add(const std::string& rule, std::string& error) {
    // For "/a,3,close=1", first is 2 and second is 4, giving TEXT "/a", COUNT "3" and ARGS
    // "close=1". A rule with fewer than two commas, or with an empty TEXT, is refused; TEXT cannot
    // hold a comma, but ARGS may.
    const size_t first = rule.find(',');
    const size_t second = first == std::string::npos ? first : rule.find(',', first + 1);
    if (second == std::string::npos || first == 0) {
        error = "a fault rule is TEXT,COUNT,ARGS, got \"" + rule + "\"";
        return false;
    }
    Rule parsed;
    parsed.text = rule.substr(0, first);
    const std::string count = rule.substr(first + 1, second - first - 1);
    const char* end = count.data() + count.size();
    // COUNT must be plain decimal digits that fill the field; 0 is accepted and means no limit.
    auto [ptr, ec] = std::from_chars(count.data(), end, parsed.count);
    if (count.empty() || ec != std::errc() || ptr != end) {
        error = "the count of a fault rule must be a number, got \"" + count + "\"";
        return false;
    }
    parsed.args = SplitArgs(rule.substr(second + 1));
    // The arguments are checked now, so that a bad rule stops the server instead of each answer.
    FaultPlan plan;
    // The plan is thrown away and only the raw arguments are kept; each request parses them again
    // together with its own.
    if (!ParseFaultPlan(parsed.args, plan, error))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back(std::move(parsed));
    return true;
}

std::multimap<std::string, std::string> FaultRules::Take(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Rule& rule : rules_) {
        // Matching is a plain substring test, so TEXT "/file" also matches "/dir/file.bin".
        if (path.find(rule.text) == std::string::npos)
            continue;
        // COUNT 0 is never used up; a rule with COUNT 3 serves three requests, after which later
        // rules, or none, apply.
        if (rule.count != 0 && rule.used >= rule.count)
            continue;
        ++rule.used;
        // A copy is returned, so the caller can merge query arguments into it without changing the
        // rule.
        return rule.args;
    }
    return {};
}

const char* FaultRuleHelp() {
    return "  --fault-rule TEXT,COUNT,ARGS (may be repeated)\n"
           "                  applies the fault arguments ARGS (written as in a query, e.g.\n"
           "                  \"close=1000&stall=200\") to the first COUNT requests whose path\n"
           "                  holds TEXT (COUNT 0: to every one). The first rule that matches and\n"
           "                  is not used up wins; the request's own query arguments come on "
           "top.\n";
}

}  // namespace testserver
