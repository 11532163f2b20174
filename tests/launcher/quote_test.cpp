// Quoting for a Windows command line, checked against examples and against a splitter of the
// documented splitting rules.
#include "launcher/quote.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using varnel::launcher::quote_command_line_argument;

// Splits the argument part of a command line: blanks separate arguments outside quotes; 2n
// backslashes before a quote give n and toggle quoting, 2n+1 give n and a literal quote;
// backslashes before anything else stay as they are.
std::vector<std::string> split_command_line(const std::string& line) {
    std::vector<std::string> arguments;
    std::string current;
    bool in_argument = false, quoted = false;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c == '\\') {
            std::size_t n = 0;
            while (i < line.size() && line[i] == '\\') ++n, ++i;
            in_argument = true;
            if (i < line.size() && line[i] == '"') {
                current.append(n / 2, '\\');
                if (n % 2 == 1) {
                    current.push_back('"');
                    ++i;
                }
            } else {
                current.append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            in_argument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (in_argument) arguments.push_back(current);
            current.clear();
            in_argument = false;
        } else {
            current.push_back(c);
            in_argument = true;
        }
        ++i;
    }
    if (in_argument) arguments.push_back(current);
    return arguments;
}

TEST(Quote, Examples) {
    struct Case {
        std::string argument;
        std::string quoted;
    };
    for (const Case& c : std::vector<Case>{
             {"", R"("")"},
             {"plain", R"("plain")"},
             {"a b", R"("a b")"},
             {R"(say "hi")", R"("say \"hi\"")"},
             {R"(a\b)", R"("a\b")"},
             {R"(a\\b)", R"("a\\b")"},
             {R"(tr\)", R"("tr\\")"},
             {R"(tr\\)", R"("tr\\\\")"},
             {R"(x\"y)", R"("x\\\"y")"},
             {R"(x\\"y)", R"("x\\\\\"y")"},
             {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
             {"\"", R"("\"")"},
         })
        EXPECT_EQ(quote_command_line_argument(c.argument), c.quoted) << c.argument;
}

TEST(Quote, RoundTripsThroughTheSplitter) {
    std::mt19937 random(20261219);
    const std::string alphabet = "\"\\ \tab";
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> arguments(random() % 5);
        for (std::string& argument : arguments) {
            const std::size_t length = random() % 8;  // empty texts included
            for (std::size_t i = 0; i < length; ++i)
                argument.push_back(alphabet[random() % alphabet.size()]);
        }
        std::string line;
        for (const std::string& argument : arguments) {
            if (!line.empty()) line.push_back(' ');
            line += quote_command_line_argument(argument);
        }
        ASSERT_EQ(split_command_line(line), arguments) << line;
    }
}

}  // namespace
