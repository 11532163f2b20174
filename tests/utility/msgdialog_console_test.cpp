// The console fallback on a real piped standard input: a child guest run reads the answer.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Runs the child with `input` on its standard input; both its streams, standard error first.
std::string run_child(const std::string& input, const std::string& text) {
    // Both strings are placed inside single quotes, so neither may contain one. The input is also
    // printf's format: a backslash and n become a newline there, and a percent sign would be taken
    // as a conversion.
    const std::string command =
        "printf '" + input + "' | '" MSGDIALOG_CHILD "' '" + text + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "<popen failed>";
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    // pclose waits for the pipeline and returns the status of its last command, the child, so a
    // crash there fails the test even if the output matched.
    EXPECT_EQ(pclose(pipe), 0);
    return out;
}

TEST(MsgDialogConsole, AnswersFromARealPipedStandardInput) {
    struct Case {
        const char* input;
        const char* text;
        std::string output;
    };
    // With empty input the child meets end of file at once. It reports button=0 and not a
    // sentinel, because it zeroes its block and nothing writes that word.
    const Case cases[] = {
        {"\\n", "Quit?",
         "[msgdialog] \"Quit?\" [yes/no] [default no]\n"
         "[msgdialog] type yes or no [Enter = no]: [msgdialog] no\n"
         "status=2 button=2 result=0\n"},
        {"\\n", "Would you like to save here?",
         "[msgdialog] \"Would you like to save here?\" [yes/no] [default no]\n"
         "[msgdialog] type yes or no [Enter = yes]: [msgdialog] yes\n"
         "status=2 button=1 result=0\n"},
        {"yes\\r\\n", "Quit?",
         "[msgdialog] \"Quit?\" [yes/no] [default no]\n"
         "[msgdialog] type yes or no [Enter = no]: [msgdialog] yes\n"
         "status=2 button=1 result=0\n"},
        {"", "Quit?",
         "[msgdialog] \"Quit?\" [yes/no] [default no]\n"
         "[msgdialog] type yes or no [Enter = no]: [msgdialog] no answer; the dialog stays "
         "open\n"
         "status=2 button=0 result=0\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_child(c.input, c.text), c.output) << c.text;
}

}  // namespace
