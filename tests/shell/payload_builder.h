// Builds self-extractor files for tests: a stand-in program image, the
// payload header, the language text and the 17 configuration fields.
#pragma once

#include <cstdint>
#include <string>

namespace zbx::test {

struct PayloadFields {
    uint32_t mode = 2, spare1 = 2, spare2 = 14656;
    std::string messageCaption, messageText;
    uint32_t messageStyle = 0;
    std::string aboutText, extractFolder, folderRunCommand;
    uint32_t overwriteWithoutAsking = 0, silent = 0;
    std::string welcomeText = "Willkommen", runCommand = "setup.exe", waitProgram = "setup.exe";
    std::string spare3;
    uint32_t spare4 = 0, spare5 = 0;
    // Stored counts that differ from the text lengths (-1: the length).
    int64_t countOverride[17] = {-1, -1, -1, -1, -1, -1, -1, -1, -1,
                                 -1, -1, -1, -1, -1, -1, -1, -1};
};

std::string le32(uint32_t v);
std::string payloadHeader(uint32_t size, uint32_t version = 5, uint32_t magic = 110798);
std::string encodeFields(const PayloadFields& f);
// header + language + fields
std::string payloadBlock(const std::string& language, const PayloadFields& f);
// A program image of `size` bytes that holds no header by chance.
std::string programImage(size_t size = 50000);

}  // namespace zbx::test
