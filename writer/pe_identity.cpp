/*
 * Patches an installer's texts, version numbers and icon into a program image held in memory.
 * applyInstallerIdentity locates the version resource by its UTF-16 key; setText and setVersion
 * then search forward from that record's start and overwrite values where they lie, so no length
 * field or offset in the resource has to change. The first failure sets `error` and ends the
 * chain, but earlier writes stay in the buffer, which is then partly patched.
 */
#include "writer/pe_identity.h"

#include <cstring>

namespace zbx {
namespace {

// Little-endian and without a bounds check: the caller makes sure that at + 1 is inside the
// buffer.
uint16_t get16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, uint16_t(v));
    put16(b, at + 2, uint16_t(v >> 16));
}

// Emits one UTF-16 unit per character, which works because four-byte sequences are refused. E2 82
// AC, for instance, gives 0x2, then 0x82, then 0x20AC. On failure `out` may hold the characters
// decoded so far.
bool utf8ToUtf16(const std::string& text, std::vector<uint16_t>& out) {
    out.clear();
    for (size_t i = 0; i < text.size();) {
        uint8_t c = uint8_t(text[i]);
        uint32_t cp;
        size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else {
            return false;  // beyond the Basic Multilingual Plane or not UTF-8
        }
        // A sequence cut off by the end of the text fails here, before its missing bytes are read.
        if (i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            uint8_t d = uint8_t(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        // Control characters include NUL, which would end the stored value early; surrogate codes
        // are no characters by themselves.
        if (cp < 0x20 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out.push_back(uint16_t(cp));
        i += n;
    }
    return true;
}

// Offset of UTF-16LE `key` (with its terminating NUL) at or after `from`.
size_t findKey(const std::vector<uint8_t>& b, const char* key, size_t from) {
    std::vector<uint8_t> pattern;
    // Widens each char with a zero high byte, so keys must be plain ASCII.
    for (const char* k = key; *k; ++k) pattern.insert(pattern.end(), {uint8_t(*k), 0});
    pattern.insert(pattern.end(), {0, 0});
    // Steps by whole UTF-16 units, so a match lies at an even distance from `from`. Adding the
    // pattern size on the left avoids an underflow when the buffer is shorter than the pattern.
    for (size_t at = from; at + pattern.size() <= b.size(); at += 2)
        if (std::memcmp(b.data() + at, pattern.data(), pattern.size()) == 0) return at;
    return std::string::npos;
}

// Overwrites the value of the String record named `key` within the version
// resource that starts at `info`.
bool setText(std::vector<uint8_t>& b, size_t info, const char* key, const std::string& utf8,
             const char* option, std::string& error) {
    size_t at = findKey(b, key, info);
    // Nothing to set and nothing to tidy: a missing text is an error only when a new value was
    // given.
    if (utf8.empty() && at == std::string::npos) return true;
    if (at == std::string::npos || at < info + 6) {
        error = std::string("the stub has no ") + key + " text to set";
        return false;
    }
    uint16_t room = get16(b, at - 4);  // value length in characters, with its NUL
    size_t value = at + (std::strlen(key) + 1) * 2;
    // Values start on a four-byte boundary counted from the resource's start. An 11-letter key at
    // offset 6 takes 24 bytes with its NUL and ends at 30, so its value starts at 32.
    value = info + ((value - info + 3) & ~size_t(3));
    std::vector<uint16_t> text;
    if (utf8.empty()) {
        // Kept: the stub's own text without the blanks that pad its room.
        for (size_t i = 0; i < room && value + i * 2 + 2 <= b.size(); ++i) {
            uint16_t c = get16(b, value + i * 2);
            if (c == 0) break;
            text.push_back(c);
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
    } else if (!utf8ToUtf16(utf8, text)) {
        error = std::string(option) + " must be UTF-8 text without control characters";
        return false;
    }
    // One unit of the room is reserved for the NUL: a room of 64 takes 63 characters. The whole
    // room must also lie inside the buffer, because the loop below writes all of it.
    if (room == 0 || text.size() >= room || value + size_t(room) * 2 > b.size()) {
        error = std::string(option) + " takes at most " + std::to_string(room ? room - 1 : 0) +
                " characters";
        return false;
    }
    // Zeros fill the rest of the room, so no tail of a longer old text remains.
    for (size_t i = 0; i < room; ++i) put16(b, value + i * 2, i < text.size() ? text[i] : 0);
    return true;
}

// Accepts two to four dot-separated decimal numbers and leaves absent ones 0: "1.2.3" gives 1, 2,
// 3, 0. "1", "1.2." and "1.2.3.4.5" all fail.
bool parseVersion(const std::string& text, uint16_t parts[4]) {
    int count = 0;
    size_t at = 0;
    parts[0] = parts[1] = parts[2] = parts[3] = 0;
    while (count < 4) {
        size_t end = text.find('.', at);
        std::string part = text.substr(at, end == std::string::npos ? end : end - at);
        // At most five digits reach stoul, so it can neither throw nor overflow; 99999 still gets
        // through and is stopped by the range check.
        if (part.empty() || part.size() > 5 ||
            part.find_first_not_of("0123456789") != std::string::npos)
            return false;
        unsigned long v = std::stoul(part);
        if (v > 65535) return false;
        parts[count++] = uint16_t(v);
        if (end == std::string::npos) return count >= 2;
        at = end + 1;
    }
    return false;
}

bool setVersion(std::vector<uint8_t>& b, size_t info, const std::string& version,
                std::string& error) {
    if (version.empty()) return true;
    uint16_t p[4];
    if (!parseVersion(version, p)) {
        error = "--product-version needs 2 to 4 numbers up to 65535, as 1.2.3";
        return false;
    }
    static const uint8_t kSignature[] = {0xBD, 0x04, 0xEF, 0xFE};
    size_t fixed = std::string::npos;
    // The record is looked for only near the start of the resource, on four-byte steps, and all 52
    // bytes of it must fit in the buffer.
    for (size_t at = info; at + 52 <= b.size() && at < info + 128; at += 4)
        if (std::memcmp(b.data() + at, kSignature, 4) == 0) {
            fixed = at;
            break;
        }
    if (fixed == std::string::npos) {
        error = "the stub's version resource has no fixed version record";
        return false;
    }
    // Two 16-bit numbers share each word, the first in the high half: 1.2.3 gives 0x00010002 and
    // 0x00030000.
    uint32_t ms = uint32_t(p[0]) << 16 | p[1], ls = uint32_t(p[2]) << 16 | p[3];
    put32(b, fixed + 8, ms);  // file version
    put32(b, fixed + 12, ls);
    put32(b, fixed + 16, ms);  // product version
    put32(b, fixed + 20, ls);
    // The texts get the version as it was typed, so "1.2" is not extended to four numbers.
    return setText(b, info, "FileVersion", version, "--product-version", error) &&
           setText(b, info, "ProductVersion", version, "--product-version", error);
}

}  // namespace

bool replaceProgramIcon(std::vector<uint8_t>& stub, const std::vector<uint8_t>& icon,
                        std::string& error);

bool applyInstallerIdentity(std::vector<uint8_t>& b, const InstallerIdentity& id,
                            std::string& error) {
    if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') {
        if (id.empty()) return true;
        error =
            "--product-name, --product-version, --company, --description and --icon "
            "apply to the Win32 stub";
        return false;
    }
    size_t info = findKey(b, "VS_VERSION_INFO", 0);
    bool texts = !id.productName.empty() || !id.productVersion.empty() || !id.company.empty() ||
                 !id.description.empty();
    // A missing version resource matters only when a text or version was asked for; an icon alone
    // can still be applied.
    if (texts && (info == std::string::npos || info < 6)) {
        error = "the stub has no version resource";
        return false;
    }
    if (info != std::string::npos && info >= 6) {
        info -= 6;  // the record starts with its length, value length and type
        // Empty fields go through setText as well, since that is what trims the padding blanks
        // from the texts being kept.
        if (!setText(b, info, "ProductName", id.productName, "--product-name", error) ||
            !setText(b, info, "CompanyName", id.company, "--company", error) ||
            !setText(b, info, "FileDescription", id.description, "--description", error) ||
            !setVersion(b, info, id.productVersion, error) ||
            (id.productVersion.empty() && (!setText(b, info, "FileVersion", "", "", error) ||
                                           !setText(b, info, "ProductVersion", "", "", error))))
            return false;
    }
    return id.icon.empty() || replaceProgramIcon(b, id.icon, error);
}

}  // namespace zbx
