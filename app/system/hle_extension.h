#pragma once
// HLE extension modules: host code linked into the program that adds console system functions
// the built-in HLE modules lack, replaces built-in ones, or wraps whatever is bound. Each module
// names itself and registers functions by (guest module name, NID); the system installation
// applies them after every built-in module and reports what each one changed.
//
// An extension source defines one module and links it with VARNEL_HLE_EXTENSION. Its
// functions are typed and bound by the HLE binder (hle/kernel/hle_binder.h), which reads the
// guest's arguments and answers with the result; a wrapper reads the arguments it looks at
// with read_hle_arguments:
//
//     std::uint32_t sceUtilityFoo(std::uint32_t mode, varnel::GuestPtr<FooParams> params) {
//         ...
//         return 0;
//     }
//     void register_my_functions(varnel::hle_extension::Registry& registry) {
//         registry.add({.module = "sceUtility", .nid = 0x12345678, .name = "sceUtilityFoo",
//                       .handler = varnel::bind_hle<&sceUtilityFoo>()});
//     }
//     const varnel::HleExtensionModule my_module{0, "my_module", "1.0", "what it adds",
//                                                register_my_functions};
//     VARNEL_HLE_EXTENSION(my_module);
//
// The build links the files named by the SKRQ_HLE_EXTENSION_SOURCES cache variable into the
// program (app/system/hle_extensions.cmake).

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hle/io/file_filter.h"
#include "hle/kernel/hle_binder.h"
#include "runtime/runtime.h"

namespace quorvex {
struct PspImport;
}

namespace varnel {

class HleRegistrar;

namespace hle_extension {

// Handles the calls it wants and passes the others on by calling `next`.
using Wrapper = std::function<void(quorvex::Runtime& runtime, quorvex::AllegrexContext& context,
                                   const quorvex::HleFunction& next)>;

struct Function {
    std::string module;  // console module name; never empty
    std::uint32_t nid = 0;
    std::string name;                    // may be empty: the NID registry names it then
    quorvex::HleFunction handler;        // a handler or a wrapper (the wrapper wins)
    std::uint32_t override_builtin = 0;  // non-zero: the handler may replace a built-in
    Wrapper wrapper;
};

class Registry {
public:
    void add(Function function) { functions.push_back(std::move(function)); }
    std::vector<Function> functions;  // in the order the module added them
};

}  // namespace hle_extension

struct HleExtensionModule {
    std::uint32_t reserved = 0;  // nothing reads it
    const char* name = "";
    const char* suffix = nullptr;  // printed after the name when present and not empty
    const char* note = "";
    void (*register_functions)(hle_extension::Registry& registry) = nullptr;
};

// What the functions are bound through: the registrar's bound, bind and bound_function.
struct HleExtensionTarget {
    std::function<bool(std::string_view module, std::uint32_t nid)> bound;
    std::function<void(std::string_view module, std::uint32_t nid, quorvex::HleFunction handler)>
        bind;
    std::function<quorvex::HleFunction(std::string_view module, std::uint32_t nid)> bound_function;

    static HleExtensionTarget over(HleRegistrar& registrar);
};

struct HleExtensionModuleSummary {
    std::string name;
    std::uint64_t functions = 0;   // bound
    std::uint64_t overriding = 0;  // bound over something already bound
    std::uint64_t not_used = 0;    // skipped
};

struct HleExtensionBinding {
    std::string module;
    std::uint32_t nid = 0;
    std::string name;
    std::string extension;  // the module's name
    bool overrides = false;
    std::string wraps;  // what a wrapper passes calls on to; empty for plain handlers
};

struct HleExtensionSkip {
    std::string module;
    std::uint32_t nid = 0;
    std::string name;
    std::string extension;
    std::string reason;
};

struct HleExtensionReport {
    bool ignored = false;  // NO_HLE_EXTENSIONS made the modules be ignored
    std::uint64_t module_count = 0;
    std::vector<HleExtensionModuleSummary> modules;
    std::vector<HleExtensionBinding> bindings;
    std::vector<HleExtensionSkip> skipped;

    // The last binding of this module and NID.
    const HleExtensionBinding* find(std::string_view module, std::uint32_t nid) const;
};

using HleExtensionModules = std::span<const HleExtensionModule* const>;

// The modules linked into this program, in the order they were linked.
HleExtensionModules linked_hle_extensions();

// Adds a module to the linked list at start-up; VARNEL_HLE_EXTENSION declares one.
class HleExtensionLink {
public:
    explicit HleExtensionLink(const HleExtensionModule& module);
};

#define VARNEL_HLE_EXTENSION(module_object) \
    static const ::varnel::HleExtensionLink module_object##_hle_extension_link { module_object }

// The system installation's step: prints the modules, honours NO_HLE_EXTENSIONS, applies them
// and prints the summary. Nothing at all happens without linked modules.
HleExtensionReport install_linked_hle_extensions(quorvex::Runtime& runtime,
                                                 HleRegistrar& registrar);

// Throws quorvex::Error for a function without a module name or without handler and wrapper;
// what was bound before it stays bound.
HleExtensionReport apply_hle_extensions(quorvex::Runtime& runtime, HleExtensionModules modules,
                                        const HleExtensionTarget& target);

void print_hle_extension_modules(std::ostream& out, HleExtensionModules modules);
void print_hle_extension_summary(std::ostream& out, const HleExtensionReport& report);
// "Imports served by HLE extensions: N" and one line per import an extension binds.
void print_hle_extension_imports(std::ostream& out, const HleExtensionReport& report,
                                 const std::vector<quorvex::PspImport>& imports);

// The eight argument registers of a call into the game, and how many were given. More than
// eight throw quorvex::Error.
std::pair<std::array<std::uint32_t, kHleRegisterArguments>, std::uint32_t> guest_call_arguments(
    std::span<const std::uint32_t> arguments);

// What extension functions use to talk to the guest kernel and the file services. Main thread
// only.
namespace hle_extension {

// 0 while an interrupt handler runs, else the current guest thread's id.
std::int32_t current_thread_id();
// Runs guest code as a nested call on the current thread (at most eight arguments); the HLE
// function returns without finishing and the completion, given the guest's v0, ends it.
void call_guest(quorvex::AllegrexContext& context, std::uint32_t address,
                std::span<const std::uint32_t> arguments,
                std::function<void(quorvex::AllegrexContext&, std::uint32_t)> completion);
// Queues guest code to run as an interrupt handler; the completion receives its v0.
void queue_guest_call(std::uint32_t address, std::span<const std::uint32_t> arguments,
                      std::function<void(std::uint32_t)> completion);
void delay(quorvex::AllegrexContext& context, std::uint64_t microseconds, std::uint32_t result);
void wait_host(quorvex::AllegrexContext& context, std::optional<std::uint64_t> timeout_us,
               std::function<std::optional<std::uint32_t>(bool timed_out)> poll);
void finish(quorvex::AllegrexContext& context, std::uint32_t result);
void finish64(quorvex::AllegrexContext& context, std::uint64_t result);
std::uint64_t now_us();
// The game-prefixed environment variable.
std::optional<std::string> env(std::string_view name);
// Once per process for "hle-extension:" + key.
void log_once(std::string_view key, std::string_view text);
// Reads an open guest file at a byte offset, past any filter, without moving its position.
std::uint64_t read_open_file(std::uint32_t fd, std::uint64_t offset,
                             std::span<std::uint8_t> destination);
// Attaches a read filter to an open file (empty: removes it); false for descriptors that
// cannot take one (not open, folders, whole-disc descriptors).
bool set_file_filter(std::uint32_t fd, std::shared_ptr<FileFilter> filter);

}  // namespace hle_extension
}  // namespace varnel
