// The progress lines of runs without a window: what a line says, and when one goes out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/core/headless_progress.h"
#include "tests/support/scoped_environment.h"

namespace {

// Values are step, percent, bytes done, total bytes, speed per second and seconds left. For
// example 1536*1024 bytes prints as 1.5 MiB and 65 seconds as 1:05. The percent is right-aligned
// in six characters after two spaces, hence "download   42.0%" and "unpack  100.0%". A speed of 0
// with -1 seconds leaves both parts off.
TEST(HeadlessProgress, LineShowsStepPercentBytesSpeedAndTimeLeft) {
    struct Case {
        HeadlessProgressValues values;
        const char* line;
    } cases[] = {
        {{"download", 42, 1536 * 1024, 3 * 1024 * 1024, 512 * 1024, 65},
         "download   42.0%  1.5 MiB / 3.0 MiB  512.0 KiB/s  1:05 left"},
        {{"download", 0, 0, 900, 0, -1}, "download    0.0%  0 B / 900 B"},
        {{"unpack", 100, 2048, 2048, 0, -1}, "unpack  100.0%  2.0 KiB / 2.0 KiB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatHeadlessProgress(c.values), c.line);
}

// On a terminal each change rewrites the line and a new step starts a new line; elsewhere a
// plain line goes out per step and at most once a second.
TEST(HeadlessProgress, TerminalRewritesInPlacePlainOutputIsPaced) {
    const HeadlessProgressValues first{"download", 10, 10, 100, 0, -1};
    const HeadlessProgressValues second{"download", 20, 20, 100, 0, -1};
    const HeadlessProgressValues third{"download", 100, 100, 100, 0, -1};
    const HeadlessProgressValues unpack{"unpack", 50, 1, 2, 0, -1};
    const HeadlessProgressValues unpacked{"unpack", 100, 2, 2, 0, -1};
    struct Step {
        HeadlessProgressValues values;
        int64_t nowMs;
        std::string terminal;
        std::string plain;
    };
    // l3 is the unpack line and l4 the third download line; the names do not follow step order.
    const std::string l1 = FormatHeadlessProgress(first);
    const std::string l2 = FormatHeadlessProgress(second);
    const std::string l3 = FormatHeadlessProgress(unpack);
    const std::string l4 = FormatHeadlessProgress(third);
    const std::string l5 = FormatHeadlessProgress(unpacked);
    // A step's last state is never lost to the pacing: it goes out before the next step and at
    // the end.
    const std::vector<Step> steps = {
        {first, 5000, "\r" + l1 + "\x1b[K", l1 + "\n"},
        {first, 5100, "", ""},
        {second, 5200, "\r" + l2 + "\x1b[K", ""},
        {second, 6300, "", l2 + "\n"},
        {third, 6350, "\r" + l4 + "\x1b[K", ""},
        {unpack, 6400, "\n" + l3 + "\x1b[K", l4 + "\n" + l3 + "\n"},
        {unpacked, 6500, "\r" + l5 + "\x1b[K", ""},
    };
    // true selects terminal output, which rewrites one line with "\r" and clears the rest with ESC
    // [K.
    HeadlessProgressPrinter terminal(true);
    HeadlessProgressPrinter plain(false);
    // Trace: at 5100 and 6300 nothing changed, so the terminal writes nothing. The plain printer
    // holds 5200 because only 200 ms have passed since 5000, then sends l2 at 6300 after more than
    // 1000 ms. At 6400 the step changes: the terminal starts a new line, and the plain printer
    // flushes the held l4 before l3. At 6500 l5 is held.
    for (const Step& s : steps) {
        EXPECT_EQ(terminal.Update(s.values, s.nowMs), s.terminal) << s.nowMs;
        EXPECT_EQ(plain.Update(s.values, s.nowMs), s.plain) << s.nowMs;
    }
    // Finish closes the terminal line once, and the plain printer sends its held line once; each
    // second call returns nothing.
    EXPECT_EQ(terminal.Finish(), "\n");
    EXPECT_EQ(terminal.Finish(), "");
    EXPECT_EQ(plain.Finish(), l5 + "\n");
    EXPECT_EQ(plain.Finish(), "");
}

// Each control character becomes one space, so "\r\n" gives two spaces, and so do ESC, BEL, BS,
// TAB and DEL. The two-byte C1 introducer 0xC2 0x9B also becomes a single space. A letter sharing
// the 0xC2 lead byte, and a lone lead byte at the end, pass through unchanged.
TEST(HeadlessProgress, TerminalLineKeepsTextAndBlanksControls) {
    const struct {
        const char* name;
        std::string text;
        std::string line;
    } cases[] = {
        {"plain words and letters beyond ASCII", "Serveur \xC3\xA0 jour", "Serveur \xC3\xA0 jour"},
        {"line breaks", "a\r\nb\nc", "a  b c"},
        {"escape sequences", "\x1b]0;t\x07\x1b[2Jx", " ]0;t  [2Jx"},
        {"backspace, tab and delete", "a\b\tb\x7F", "a  b "},
        {"C1 control sequence introducer",
         "x\xC2\x9B"
         "31my",
         "x 31my"},
        {"a letter that shares the lead byte of C1", "\xC2\xA9", "\xC2\xA9"},
        {"lead byte at the end", "x\xC2", "x\xC2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalLine(c.text), c.line) << c.name;
}

// With both variables unset or empty the run is headless. Either one being set makes it windowed,
// unless the switch asks for headless.
TEST(HeadlessProgress, NoDisplayOrTheSwitchMeansHeadless) {
    struct Case {
        std::optional<std::string> display;
        std::optional<std::string> wayland;
        bool askedFor;
        bool headless;
    } cases[] = {
        {std::nullopt, std::nullopt, false, true}, {"", "", false, true},
        {":0", std::nullopt, false, false},        {std::nullopt, "wayland-0", false, false},
        {":0", "wayland-0", true, true},
    };
    for (const Case& c : cases) {
        testenv::ScopedEnvironment display("DISPLAY", c.display);
        testenv::ScopedEnvironment wayland("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(IsHeadlessRun(c.askedFor), c.headless)
            << c.display.value_or("(unset)") << " " << c.wayland.value_or("(unset)");
    }
}

}  // namespace
