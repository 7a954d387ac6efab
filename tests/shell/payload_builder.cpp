/*
 * Puts together the bytes of a test payload: header, language text and fields, with numbers stored
 * low byte first and each text preceded by its count. The result is appended to a filler image
 * that stands in for the program.
 */
#include "tests/shell/payload_builder.h"

namespace zbx::test {

std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

std::string payloadHeader(uint32_t size, uint32_t version, uint32_t magic) {
    return "ZB5SFX" + le32(magic) + le32(version) + le32(size);
}

std::string encodeFields(const PayloadFields& f) {
    std::string out;
    int index = 0;
    auto number = [&](uint32_t v) {
        out += le32(v);
        ++index;
    };
    auto text = [&](const std::string& t) {
        // The index runs over numbers and texts alike, so messageText is entry 4. An override
        // changes only the stored count; the text is still written whole.
        int64_t count =
            f.countOverride[index] >= 0 ? f.countOverride[index] : static_cast<int64_t>(t.size());
        out += le32(static_cast<uint32_t>(count)) + t;
        ++index;
    };
    number(f.mode);
    number(f.spare1);
    number(f.spare2);
    text(f.messageCaption);
    text(f.messageText);
    number(f.messageStyle);
    text(f.aboutText);
    text(f.extractFolder);
    text(f.folderRunCommand);
    number(f.overwriteWithoutAsking);
    number(f.silent);
    text(f.welcomeText);
    text(f.runCommand);
    text(f.waitProgram);
    text(f.spare3);
    number(f.spare4);
    number(f.spare5);
    return out;
}

std::string payloadBlock(const std::string& language, const PayloadFields& f) {
    return payloadHeader(static_cast<uint32_t>(language.size())) + language + encodeFields(f);
}

std::string programImage(size_t size) {
    std::string image(size, '\0');
    // Each byte is the one before plus 7, modulo 128. Z followed by B does not fit that step, so
    // the marker cannot appear.
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<char>((i * 7) & 0x7F);
    return image;
}

}  // namespace zbx::test
