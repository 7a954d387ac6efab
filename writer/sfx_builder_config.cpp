// Settings of the self-extractor builder by name, from options and from the
// INI-style config file.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/windows_1252.h"
#include "writer/sfx_builder.h"

namespace zbx {

namespace {

// The kind decides how setSfxSetting reads the value: decimal digits only, text as given, text
// with escapes, a switch word, or a switch word that touches a single bit.
enum class Kind { kNumber, kText, kDisplayText, kFlag, kPassExitCode };

// The kind decides which of the two member pointers is used, and setSfxSetting dereferences it
// without a null test. A number, flag or exit-code row must therefore set `number`, and a text row
// must set `text`.
struct FieldName {
    const char* name;  // normalised: lower case, no '-' or '_'
    Kind kind;
    uint32_t SfxSettings::*number;
    std::string SfxSettings::*text;
};

// Names are compared with an already normalised key, so a capital, '-' or '_' in a row would make
// it unreachable. Two rows write spare4: a later spare4 replaces the whole number, including the
// bit that passexitcode set before it.
const FieldName kFields[] = {
    {"mode", Kind::kNumber, &SfxSettings::mode, nullptr},
    {"spare1", Kind::kNumber, &SfxSettings::spare1, nullptr},
    {"spare2", Kind::kNumber, &SfxSettings::spare2, nullptr},
    {"messagecaption", Kind::kDisplayText, nullptr, &SfxSettings::messageCaption},
    {"messagetext", Kind::kDisplayText, nullptr, &SfxSettings::messageText},
    {"messagestyle", Kind::kNumber, &SfxSettings::messageStyle, nullptr},
    {"abouttext", Kind::kDisplayText, nullptr, &SfxSettings::aboutText},
    {"extractfolder", Kind::kText, nullptr, &SfxSettings::extractFolder},
    {"folderruncommand", Kind::kText, nullptr, &SfxSettings::folderRunCommand},
    {"overwritewithoutasking", Kind::kFlag, &SfxSettings::overwriteWithoutAsking, nullptr},
    {"silent", Kind::kFlag, &SfxSettings::silent, nullptr},
    {"welcometext", Kind::kDisplayText, nullptr, &SfxSettings::welcomeText},
    {"runcommand", Kind::kText, nullptr, &SfxSettings::runCommand},
    {"waitprogram", Kind::kText, nullptr, &SfxSettings::waitProgram},
    {"spare3", Kind::kText, nullptr, &SfxSettings::spare3},
    {"spare4", Kind::kNumber, &SfxSettings::spare4, nullptr},
    {"spare5", Kind::kNumber, &SfxSettings::spare5, nullptr},
    // A bit of spare4: the payload's layout stays as it is.
    {"passexitcode", Kind::kPassExitCode, &SfxSettings::spare4, nullptr},
};

// Also used for flag words, section names and language names, so those are equally lenient about
// case, '-' and '_'.
std::string normalise(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '-' || c == '_') continue;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Once one character outside the blank set is found, the search from the end must succeed too, so
// `end` needs no test of its own.
std::string trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// Ten digits at most keep the 64-bit sum from overflowing; the range test then refuses ten-digit
// values such as 4294967296. Signs, blanks and hex are refused, and `out` is written only on
// success.
bool parseNumber(const std::string& text, uint32_t& out) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

bool parseFlag(const std::string& text, uint32_t& out) {
    std::string t = normalise(text);
    if (t == "1" || t == "yes" || t == "true" || t == "on") {
        out = 1;
    } else if (t == "0" || t == "no" || t == "false" || t == "off") {
        out = 0;
    } else {
        // Other plain numbers are stored unchanged, so a kFlag field can hold 2, for example; the
        // passExitCode case refuses anything above 1 itself.
        return parseNumber(text, out);
    }
    return true;
}

// \n becomes CR LF (as in the language texts), \t a tab, \\ one backslash;
// any other backslash stays.
std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has no partner and is copied as it is.
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[i + 1];
            if (next == 'n') {
                out += "\r\n";
                ++i;
                continue;
            }
            // Both characters of a pair are consumed at once, so a doubled backslash followed by n
            // gives one backslash and the letter n, not a line break.
            if (next == 't' || next == '\\') {
                out += next == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Checks lead bytes and the continuation bytes they promise. The decoder in utf8ToWindows1252
// relies on this and indexes ahead without bounds checks of its own.
bool validUtf8(const std::string& in) {
    size_t i = 0;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        size_t extra;
        if (c < 0x80) {
            extra = 0;
        } else if ((c >> 5) == 6) {
            extra = 1;
        } else if ((c >> 4) == 14) {
            extra = 2;
        } else if ((c >> 3) == 30) {
            extra = 3;
        } else {
            return false;
        }
        // The last byte of the sequence would lie past the end. With `extra` 0 this cannot be true
        // inside the loop.
        if (i + extra >= in.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(in[i + k]) & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

// `out` is cleared before `in` is read, so the two must not be the same string. On false, `out`
// holds only the characters converted before the one that failed.
bool utf8ToWindows1252(const std::string& in, std::string& out) {
    out.clear();
    if (!validUtf8(in)) {
        out = in;  // already 8-bit
        return true;
    }
    size_t i = 0;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        uint32_t code;
        size_t extra;
        if (c < 0x80) {
            code = c;
            extra = 0;
        } else if ((c >> 5) == 6) {
            code = c & 0x1F;
            extra = 1;
        } else if ((c >> 4) == 14) {
            code = c & 0x0F;
            extra = 2;
        } else {
            code = c & 0x07;
            extra = 3;
        }
        // Each continuation byte adds six bits: C3 A4 starts as 3 and becomes (3 << 6) | 0x24 =
        // 0xE4.
        for (size_t k = 1; k <= extra; ++k) code = (code << 6) | (in[i + k] & 0x3F);
        i += extra + 1;
        // Here the code point and the Windows-1252 byte are equal. Only bytes 0x80 to 0x9F differ
        // and need the table.
        if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
            out += static_cast<char>(code);
            continue;
        }
        // Index k stands for byte 0x80 + k, so the euro sign U+20AC is found at k = 0 and becomes
        // 0x80. Undefined bytes are skipped so that their table entries cannot match.
        int found = -1;
        for (int k = 0; k < 32; ++k) {
            if (!windows1252Undefined(0x80 + k) && kWindows1252High[k] == code) found = k;
        }
        if (found < 0) return false;
        out += static_cast<char>(0x80 + found);
    }
    return true;
}

// Every case returns, so the end of the loop is reached only when no row has this name. Numbers
// and flags are trimmed first; texts keep their outer blanks.
bool setSfxSetting(SfxSettings& settings, const std::string& name, const std::string& value,
                   std::string& error) {
    std::string key = normalise(name);
    for (const FieldName& field : kFields) {
        if (key != field.name) continue;
        switch (field.kind) {
            case Kind::kNumber:
                if (!parseNumber(trim(value), settings.*field.number)) {
                    error = name + ": '" + value + "' is not a number from 0 to 4294967295";
                    return false;
                }
                return true;
            case Kind::kFlag:
                if (!parseFlag(trim(value), settings.*field.number)) {
                    error = name + ": '" + value + "' is not 0/1, yes/no, true/false or on/off";
                    return false;
                }
                return true;
            case Kind::kPassExitCode: {
                // Parsed into a local so that a refused value leaves spare4 untouched. The other
                // bits survive either way: 6 with yes becomes 7, and 7 with no becomes 6.
                uint32_t on = 0;
                if (!parseFlag(trim(value), on) || on > 1) {
                    error = name + ": '" + value + "' is not 0/1, yes/no, true/false or on/off";
                    return false;
                }
                uint32_t& bits = settings.*field.number;
                bits = on ? (bits | kSfxPassExitCode) : (bits & ~kSfxPassExitCode);
                return true;
            }
            case Kind::kText:
            case Kind::kDisplayText: {
                // Paths and commands are not unescaped, because the \t in C:\temp would turn into
                // a tab.
                std::string text = field.kind == Kind::kDisplayText ? unescape(value) : value;
                if (!utf8ToWindows1252(text, settings.*field.text)) {
                    error = name + ": the text has characters outside Windows-1252";
                    return false;
                }
                // Set for an empty value too, which is how a deliberately empty welcome text
                // differs from one that was never given.
                if (field.text == &SfxSettings::welcomeText) settings.welcomeTextSet = true;
                return true;
            }
        }
    }
    error = "unknown setting '" + name + "'";
    return false;
}

// Lines are applied as they are read, so after a failure `settings` and `language` may already
// hold values from earlier lines. Without a language line, `language` keeps what the caller put
// in.
bool readSfxConfigFile(const std::string& path, SfxSettings& settings, std::string& language,
                       std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the config file " + path;
        return false;
    }
    std::string line;
    int number = 0;
    bool inSection = false;
    bool sawSection = false;
    std::map<std::string, int> seenOnLine;  // normalised name -> line
    while (std::getline(in, line)) {
        ++number;
        std::string where = path + ":" + std::to_string(number) + ": ";
        // Left in place, a UTF-8 byte order mark would hide the '[' of a first-line section.
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        std::string t = trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t[0] == '[') {
            // A lone "[" fails here as well, so the substr below has at least two characters to
            // strip.
            if (t.back() != ']') {
                error = where + "a section line ends with ']'";
                return false;
            }
            std::string section = trim(t.substr(1, t.size() - 2));
            // A misspelt section would drop its settings without a word.
            if (normalise(section) != "sfx") {
                error = where + "unknown section [" + section + "]; the settings go in [sfx]";
                return false;
            }
            if (sawSection) {
                error = where + "[sfx] given twice";
                return false;
            }
            inSection = sawSection = true;
            continue;
        }
        if (!inSection) {
            error = where + "a setting before the [sfx] section";
            return false;
        }
        // The first '=' splits the line, so a value may contain more of them, as in runCommand =
        // setup.exe /D=x.
        size_t equals = t.find('=');
        if (equals == std::string::npos) {
            error = where + "expected name = value";
            return false;
        }
        std::string name = trim(t.substr(0, equals));
        std::string value = trim(t.substr(equals + 1));
        // Quotes preserve outer blanks that trim would remove. Only one pair is taken off, so a
        // value that itself begins and ends with quotes needs a second pair around it.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        // The normalised key makes run-command and runCommand the same setting. When nothing is
        // inserted, `seen` points at the earlier entry, which supplies the line number for the
        // message.
        auto [seen, fresh] = seenOnLine.emplace(normalise(name), number);
        if (!fresh) {
            error = where + name + " is given twice (first on line " +
                    std::to_string(seen->second) + ")";
            return false;
        }
        // Handled here because kFields has no row for it and setSfxSetting would call it unknown.
        if (normalise(name) == "language") {
            // A name (de, EN) stays a name; a file is relative to this file.
            language = value;
            if (!isLanguageName(value)) {
                std::filesystem::path file(value);
                if (file.is_relative()) {
                    file = std::filesystem::path(path).parent_path() / file;
                }
                language = file.string();
            }
            continue;
        }
        std::string message;
        if (!setSfxSetting(settings, name, value, message)) {
            error = where + message;
            return false;
        }
    }
    // Reached by an empty file or one with only comments; an [sfx] section without settings is
    // accepted.
    if (!sawSection) {
        error = path + ": no [sfx] section";
        return false;
    }
    return true;
}

bool isLanguageName(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    }
    return true;
}

// The first match wins, and `name` receives the spelling from `known`, not the user's: EN gives en
// if that is how it is listed.
bool resolveLanguageName(const std::string& text, const std::vector<std::string>& known,
                         std::string& name, std::string& error) {
    std::string wanted = normalise(text);
    for (const std::string& k : known) {
        if (normalise(k) == wanted) {
            name = k;
            return true;
        }
    }
    std::string list;
    for (const std::string& k : known) list += (list.empty() ? "" : ", ") + k;
    error = "unknown language '" + text + "'; the languages are " +
            (list.empty() ? std::string("(none found)") : list) + ", or give a language text file";
    return false;
}

std::string defaultWelcomeText(const std::string& languageCode) {
    // The comparison is exact, so "DE" gets the English text; callers pass the code in lower case.
    if (languageCode == "de") {
        // \xE4 is already the Windows-1252 byte, so this text needs no conversion. The escape ends
        // there because the r after it is not a hex digit.
        return "Dieses Programm entpackt die Installationsdateien in einen tempor\xE4ren Ordner, "
               "startet dort das Setup und entfernt den Ordner danach wieder.\r\n\r\n"
               "Klicken Sie auf Installieren.";
    }
    return "This program unpacks the installation files into a temporary folder, starts the "
           "setup program there and removes the folder again afterwards.\r\n\r\n"
           "Click Install to begin.";
}

}  // namespace zbx
