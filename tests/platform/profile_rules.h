// The INI reading rules that both platform layers follow: one file, and what
// each section and key reads as (a default of "default"). Shared by the POSIX
// unit test and the Win32 check program, so the two cannot drift apart.
#pragma once

namespace zbx::test {

inline constexpr char kProfileRulesText[] =
    "[Description]\r\n0=Deutsch\r\n\r\n"
    "[DATA]\r\n"
    "5 =    &Installieren    \r\n"
    "6=\"quoted\"\r\n"
    "7='single'\r\n"
    "8=\"unbalanced'\r\n"
    "9=\"\r\n"
    "10=  \" inner blanks \"  \r\n"
    "  11  =  indented key\r\n"
    "Key=Mixed\r\n"
    "12=first\r\n12=second\r\n"
    "13=a\\nb\r\n"
    "14\r\n"
    "15=\r\n"
    "16=x=y\r\n"
    "[other]\r\n17=elsewhere\n"
    "[data]\r\n18=again\r\n";

struct ProfileRule {
    const char* section;
    const char* key;
    const char* value;
};

inline constexpr ProfileRule kProfileRules[] = {
    {"description", "0", "Deutsch"},
    {"data", "5", "&Installieren"},
    {"data", "6", "quoted"},
    {"data", "7", "single"},
    {"data", "8", "\"unbalanced'"},
    {"data", "9", "\""},
    {"data", "10", " inner blanks "},
    {"data", "11", "indented key"},
    {"data", "KEY", "Mixed"},
    {"data", "12", "first"},
    {"data", "13", "a\\nb"},
    {"data", "14", "default"},  // no '=': a key without value
    {"data", "15", ""},
    {"data", "16", "x=y"},
    {"data", "17", "default"},
    {"data", "18", "default"},  // only the first [data] counts
    {"missing", "0", "default"},
};

}  // namespace zbx::test
