#pragma once
// The filters every text passes before it goes into a bug report: save-related lines and long
// hexadecimal runs are dropped, secrets, hex and base64 runs and user names in paths become
// placeholders. Hand-written scanners, equal in result to the regular expressions they stand
// for (tests and a fuzzer hold them to it), because a report scrubs tens of megabytes.

#include <string>
#include <string_view>
#include <vector>

namespace varnel::tq {

// True for a line naming save data (any case) or holding 32 or more hexadecimal digits in a
// row: the lines the game log never writes.
bool drop_line(std::string_view line);

// The line with bearer tokens, setting-like secrets, long hex runs (kept in texture-pack and
// texture-dump lines), base64-like runs and user names in home folders replaced.
std::string scrub_line(std::string_view line);

// Drops and scrubs line by line; each kept line ends with a line feed. With `json` set, a comma
// left before a closing bracket by a dropped line goes too.
std::string scrub_text(std::string_view text, bool json);

// Removes a line's trailing comma when the next line starts with "}" or "]".
void drop_dangling_commas(std::vector<std::string>& lines);

// `text` with every mention of the home folder `home` (a path, without its trailing slash)
// replaced by "<home>": the home folders that the "Users"/"home" rule cannot see, such as
// "/root" or "/var/lib/player". A mention must end where the path does (at a slash, a backslash,
// the end or a character that cannot continue a folder name). An empty home, or "/", changes
// nothing.
std::string redact_home(std::string_view text, std::string_view home);

// The home folder the report scrubs: $HOME without trailing slashes; empty when unset.
std::string report_home();

// "settings.ini": the values of the keys that name places, people or peers are redacted; every
// other line is filtered as by `scrub_text`.
std::string scrub_settings(std::string_view text);

}  // namespace varnel::tq
