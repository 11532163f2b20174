// The ad hoc log. Each test runs in its own process (CTest runs the cases one by one), so the
// process-wide log and tracing switch start fresh in every case.

#include "adhoc/log.h"
#include "adhoc/client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using varnel::adhoc::Client;

// Exercises the ad hoc log through Client and the free log functions, checking its two outputs
// apart: stderr, captured around the calls, and the stored lines read back with log_lines(). A
// line is recorded whether or not it is printed; printing depends on the kind of line and on the
// tracing and printing switches. Each case sets or clears SKRQ_TRACE_ADHOC before it first calls
// into the log, and the exact line counts need a log that starts empty.
TEST(AdhocLog, KeepsTheNewestLinesWithTimeStamps) {
    unsetenv("SKRQ_TRACE_ADHOC");
    CaptureStderr();
    for (int i = 1; i <= 6001; ++i) Client::log("line " + std::to_string(i), false);
    EXPECT_EQ(GetCapturedStderr(), "");  // recorded, not printed
    const auto lines = varnel::adhoc::log_lines();
    // Of 6001 lines only the oldest is dropped, which puts the capacity at 6000. A wrong size ends
    // the case here, before front() and back() could be called on an empty vector.
    ASSERT_EQ(lines.size(), varnel::adhoc::log_capacity);
    const std::regex stamped(R"(\d\d:\d\d:\d\d\.\d\d\d (.*))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines.front(), match, stamped)) << lines.front();
    EXPECT_EQ(match[1], "line 2");  // the first line was pushed out
    ASSERT_TRUE(std::regex_match(lines.back(), match, stamped));
    EXPECT_EQ(match[1], "line 6001");
}

TEST(AdhocLog, PrintedLinesCarryNoTimeStamp) {
    unsetenv("SKRQ_TRACE_ADHOC");
    CaptureStderr();
    varnel::adhoc::log_event("joined");
    varnel::adhoc::log_trace("trace only");
    EXPECT_EQ(GetCapturedStderr(), "[adhoc] joined\n");
    const auto lines = varnel::adhoc::log_lines();
    ASSERT_EQ(lines.size(), 2u);
    // The stamp HH:MM:SS.mmm is 12 characters and a space follows, so the text begins at index 13.
    EXPECT_EQ(lines[0].substr(13), "[adhoc] joined");
    EXPECT_EQ(lines[1].substr(13), "[adhoc-net] trace only");
}

TEST(AdhocLog, TracingSwitchPrintsEverything) {
    unsetenv("SKRQ_TRACE_ADHOC");
    EXPECT_FALSE(Client::tracing());
    CaptureStderr();
    Client::set_tracing(true);
    Client::log("[adhoc-server] detail", false);
    Client::set_tracing(false);
    Client::log("[adhoc-server] hidden", false);
    EXPECT_EQ(GetCapturedStderr(),
              "[adhoc] tracing on\n[adhoc-server] detail\n[adhoc] tracing off\n");
    EXPECT_FALSE(Client::tracing());
    // Both set_tracing calls record a line of their own: on, detail, off and hidden make four.
    EXPECT_EQ(varnel::adhoc::log_lines().size(), 4u);
}

TEST(AdhocLog, WithPrintingOffNothingIsPrintedAndEverythingRecorded) {
    unsetenv("SKRQ_TRACE_ADHOC");
    CaptureStderr();
    Client::set_printing(false);
    varnel::adhoc::log_event("quiet event");
    Client::set_tracing(true);
    varnel::adhoc::log_trace("quiet trace");
    Client::set_tracing(false);
    Client::set_printing(true);
    varnel::adhoc::log_event("heard again");
    EXPECT_EQ(GetCapturedStderr(), "[adhoc] heard again\n");
    const auto lines = varnel::adhoc::log_lines();
    // The two switch messages count as well, which puts the trace line at index 2.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].substr(13), "[adhoc] quiet event");
    EXPECT_EQ(lines[2].substr(13), "[adhoc-net] quiet trace");
}

TEST(AdhocLog, TracingStartsFromTheEnvironment) {
    setenv("SKRQ_TRACE_ADHOC", "1", 1);
    EXPECT_TRUE(Client::tracing());
}

TEST(AdhocLog, TracingStaysOffForZero) {
    setenv("SKRQ_TRACE_ADHOC", "0", 1);
    EXPECT_FALSE(Client::tracing());
}

}  // namespace
