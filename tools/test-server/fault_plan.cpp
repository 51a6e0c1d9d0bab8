/*
 * Turns name/value query arguments into a FaultPlan and holds the help text that describes them.
 * Numeric arguments are checked before they are assigned, and unknown names pass through
 * untouched. The two range checks run only after every argument has been read, so a status or
 * redirect code is judged by its final value.
 */
#include "tools/test-server/fault_plan.h"

#include <algorithm>
#include <charconv>

namespace testserver {

namespace {

// Accepts only a non-empty run of decimal digits that fills the whole text and fits in uint64_t:
// "12" passes, while "12ms", "-1", "+1", "" and a value past 2^64-1 fail with a message that names
// the argument.
bool ReadNumber(const std::string& name, const std::string& text, uint64_t& out,
                std::string& error) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    if (text.empty() || ec != std::errc() || ptr != end) {
        error = "argument " + name + " needs a number, got \"" + text + "\"";
        return false;
    }
    return true;
}

}  // namespace

bool ParseFaultPlan(const std::multimap<std::string, std::string>& args, FaultPlan& plan,
                    std::string& error) {
    // A multimap is walked in key order, and equal names keep the order they were inserted in, so
    // for a name given twice the value assigned last wins; main relies on this to let a request's
    // query arguments override a rule's.
    for (const auto& [name, value] : args) {
        uint64_t number = 0;
        // A name listed here must parse as a number even when its value is narrowed later; a bad
        // number returns at once and leaves the plan with whatever earlier arguments already set.
        const bool numeric = name == "code" || name == "status" || name == "delay" ||
                             name == "stall" || name == "after" || name == "close" ||
                             name == "length" || name == "rate" || name == "trickle" ||
                             name == "headers" || name == "shift";
        if (numeric && !ReadNumber(name, value, number, error))
            return false;
        // The flags norange, gzip and endless count any value but "0" as true, so the "1" that
        // SplitArgs gives a bare name turns them on.
        if (name == "redirect")
            plan.redirect = value;
        else if (name == "code")
            plan.redirectCode = static_cast<int>(number);
        else if (name == "status")
            plan.status = static_cast<int>(number);
        else if (name == "delay")
            plan.delayMs = static_cast<uint32_t>(number);
        else if (name == "stall")
            plan.stallMs = static_cast<uint32_t>(number);
        else if (name == "after")
            plan.stallAfter = number;
        else if (name == "close")
            plan.closeAfter = number;
        else if (name == "norange")
            plan.ignoreRange = value != "0";
        else if (name == "length")
            plan.announcedLength = number;
        else if (name == "gzip")
            plan.gzip = value != "0";
        else if (name == "rate")
            plan.bytesPerSecond = number;
        else if (name == "trickle")
            plan.trickleMs = static_cast<uint32_t>(number);
        else if (name == "headers")
            plan.extraHeaders = static_cast<uint32_t>(std::min<uint64_t>(number, 1000));
        else if (name == "cookie")
            plan.setCookie = value;
        else if (name == "encoded")
            plan.contentEncoding = value;
        else if (name == "endless")
            plan.endless = value != "0";
        else if (name == "shift")
            plan.rangeShift = number;
        else if (name == "from")
            plan.servedFrom = value;
    }
    // Only a status that was given is checked; 100 through 999 passes, so status=42 or status=1000
    // is refused.
    if (plan.status && (*plan.status < 100 || *plan.status > 999)) {
        error = "status must be a three-digit code";
        return false;
    }
    // redirectCode starts at 302, so this check fails only when code= moved it out of 300..399,
    // even if no redirect was asked for.
    if (plan.redirectCode < 300 || plan.redirectCode > 399) {
        error = "code must be a 3xx status";
        return false;
    }
    return true;
}

// A string literal, so the pointer stays valid for the whole run; Usage prints it after the rule
// help.
const char* FaultHelp() {
    return "Faults are asked for with query arguments of the request:\n"
           "  redirect=LOC    answer 302 (or code=3xx) with Location LOC (relative or absolute)\n"
           "  status=N        serve the file with status N (e.g. a maintenance page with 503)\n"
           "  delay=MS        wait MS milliseconds before the answer's head\n"
           "  stall=MS        stop sending the body for MS milliseconds ...\n"
           "  after=N         ... once N body bytes are out (default 0)\n"
           "  close=N         close the connection after N body bytes\n"
           "  norange=1       ignore Range and answer 200 with the whole file\n"
           "  length=N        announce Content-Length N (a longer one ends with a close)\n"
           "  gzip=1          send the body gzip-compressed (Content-Encoding: gzip)\n"
           "  rate=BPS        send the body at about BPS bytes per second\n"
           "  trickle=MS      send the body one byte every MS milliseconds\n"
           "  headers=N       add N filler header lines (at most 1000) to the answer\n"
           "  cookie=N%3DV    set the cookie N=V with the answer\n"
           "  encoded=ENC     send the file as it is, with Content-Encoding ENC\n"
           "  endless=1       answer zero bytes without end and without a length\n"
           "  shift=N         answer a range with the bytes N further on, under the range asked\n"
           "  from=NAME       serve the root's file NAME instead (changed under the same name)\n"
           "POST to any path answers 200 with the request body echoed back.\n"
           "The request log shows a request's Cookie and Accept-Encoding headers.\n"
           "A request in absolute form (GET http://host/path) is answered from the folder as\n"
           "a forwarding proxy would, and logged with \"via-proxy\".\n";
}

}  // namespace testserver
