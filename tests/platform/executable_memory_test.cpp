// Pages for generated code: rounded to whole pages, written while writable, run once made
// executable, and written again after switching back (as a code arena that adds code does).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/executable_memory.h"

namespace varnel::platform {
namespace {

TEST(ExecutablePages, WrittenThenRunThenRewritten) {
    EXPECT_FALSE(ExecutablePages::allocate(0));
    std::optional<ExecutablePages> pages = ExecutablePages::allocate(100);
    ASSERT_TRUE(pages);
    EXPECT_GE(pages->size(), 100u);
    EXPECT_EQ(pages->size() % 4096, 0u);
#if defined(__x86_64__)
    // mov eax, imm32; ret
    const auto write_return = [&](std::uint32_t value) {
        std::uint8_t code[] = {0xB8, 0, 0, 0, 0, 0xC3};
        std::memcpy(code + 1, &value, 4);
        std::memcpy(pages->data(), code, sizeof code);
    };
    const auto call = [&] { return reinterpret_cast<std::uint32_t (*)()>(pages->data())(); };
    write_return(42);
    ASSERT_TRUE(pages->make_executable());
    EXPECT_EQ(call(), 42u);
    ASSERT_TRUE(pages->make_writable());
    write_return(7);
    ASSERT_TRUE(pages->make_executable());
    EXPECT_EQ(call(), 7u);
#endif
    ExecutablePages moved = std::move(*pages);
    EXPECT_EQ(pages->data(), nullptr);
    EXPECT_FALSE(pages->make_executable());
    EXPECT_NE(moved.data(), nullptr);
}

}  // namespace
}  // namespace varnel::platform
