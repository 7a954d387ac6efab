// The self-extractor builder: stub, padding, payload block, archive.
#include "writer/sfx_builder.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "decoders/crc32.h"
#include "platform/platform.h"
#include "writer/sfx_run_checks.h"

namespace zbx {

namespace {

namespace fs = std::filesystem;

// Joins a stub program, zero padding, an encoded settings payload and an archive into one
// self-extracting file, and proves before writing that the stub will find both parts. buildSfx
// completes and checks the settings, assembles everything before the archive in memory, then runs
// the same header searches over that head plus the start of the archive. Only when both searches
// hit the expected offsets is the archive streamed into a temporary file, which is renamed to the
// output path. The field order in encodeSfxPayload is the payload format itself.
constexpr size_t kTextLimit = 255;
constexpr size_t kMessageTextLimit = 4095;
constexpr uint32_t kLanguageTextMax = 65535;
constexpr size_t kScanWindow = 1048576;  // what the stub reads from offset 50,000

// Little-endian whatever the host: 1024 goes out as 00 04 00 00.
void putU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A length in bytes, then the text without a terminator, so an empty text takes four zero bytes.
void putText(std::vector<uint8_t>& out, const std::string& text) {
    putU32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// The caller must have four bytes at p. The top byte is widened to unsigned first because shifting
// it as an int could reach the sign bit.
uint32_t getU32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool readWhole(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Reads at most count bytes but reports the full file size, which buildSfx later compares with the
// number of bytes it copied. A file shorter than count gives a shorter buffer and is no error.
bool readPrefix(const std::string& path, size_t count, std::vector<uint8_t>& out, uint64_t& size,
                std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    in.seekg(0, std::ios::end);
    size = static_cast<uint64_t>(in.tellg());
    in.seekg(0);
    out.resize(static_cast<size_t>(std::min<uint64_t>(size, count)));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (static_cast<size_t>(in.gcount()) != out.size()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

// The stub's payload search: the first position from 50,000 on that passes
// the four header tests.
int64_t findPayloadHeader(const std::vector<uint8_t>& file) {
    if (file.size() <= kPayloadMinimumOffset) return -1;
    size_t n =
        std::min<size_t>(file.size() - static_cast<size_t>(kPayloadMinimumOffset), kScanWindow);
    const uint8_t* base = file.data() + kPayloadMinimumOffset;
    // The tested header is 18 bytes: six of marker, then magic, version and language text length
    // at 6, 10 and 14. The strict bound also leaves room for one byte of the text, which may not
    // be empty.
    for (size_t i = 0; i + 18 < n; ++i) {
        const uint8_t* p = base + i;
        if (memcmp(p, "ZB5SFX", 6) != 0) continue;
        if (getU32(p + 6) != kPayloadMagic || getU32(p + 10) < 5) continue;
        uint32_t size = getU32(p + 14);
        if (size < 1 || size > kLanguageTextMax) continue;
        return static_cast<int64_t>(kPayloadMinimumOffset + i);
    }
    return -1;
}

// The limit counts bytes, not characters, so a text in a multi-byte encoding reaches it sooner.
bool checkText(const char* field, const std::string& text, size_t limit, std::string& error) {
    if (text.size() <= limit) return true;
    error = std::string(field) + " is " + std::to_string(text.size()) +
            " bytes long; the installer reads at most " + std::to_string(limit);
    return false;
}

// A program named relative to the temporary folder that stays inside it.
bool checkProgram(const char* field, const std::string& command, bool required,
                  std::string& error) {
    // Only the part before the first '|' is the program: 'setup.exe|/s' is checked as 'setup.exe'.
    // Without a '|' the whole command is taken.
    std::string program = command.substr(0, command.find('|'));
    if (program.empty()) {
        if (!required) return true;
        error = std::string(field) + " names no program";
        return false;
    }
    // A colon is refused anywhere in the name, which covers drive forms such as 'C:setup.exe' that
    // do not start with a separator.
    bool absolute =
        program[0] == '\\' || program[0] == '/' || program.find(':') != std::string::npos;
    bool climbs = false;
    size_t start = 0;
    // Compares whole path segments, split at either kind of slash on every platform.
    // 'bin/../a.exe' gives 'bin', '..' and 'a.exe' and is refused, while a name such as '..a.exe'
    // passes.
    while (start <= program.size()) {
        size_t end = program.find_first_of("\\/", start);
        if (end == std::string::npos) end = program.size();
        if (program.compare(start, end - start, "..") == 0) climbs = true;
        start = end + 1;
    }
    if (absolute || climbs) {
        error = std::string(field) + " '" + program +
                "' must be a path inside the archive (relative, without '..')";
        return false;
    }
    return true;
}

// The profile reader takes a path in the platform layer's form, so a native path is converted
// outside Windows. An empty result means the conversion failed.
std::string systemPathOf(const std::string& native) {
#ifdef _WIN32
    return native;
#else
    char out[4096];
    if (platformSystemPath(native.c_str(), out, sizeof out)) return std::string();
    return out;
#endif
}

}  // namespace

// The chain stops at the first failure, so error names one field. A run program is compulsory only
// in mode 2; a wait program may be empty in any mode.
bool validateSfxSettings(const SfxSettings& s, std::string& error) {
    return checkText("messageCaption", s.messageCaption, kTextLimit, error) &&
           checkText("messageText", s.messageText, kMessageTextLimit, error) &&
           checkText("aboutText", s.aboutText, kTextLimit, error) &&
           checkText("extractFolder", s.extractFolder, kTextLimit, error) &&
           checkText("folderRunCommand", s.folderRunCommand, kTextLimit, error) &&
           checkText("welcomeText", s.welcomeText, kTextLimit, error) &&
           checkText("runCommand", s.runCommand, kTextLimit, error) &&
           checkText("waitProgram", s.waitProgram, kTextLimit, error) &&
           checkText("spare3", s.spare3, kTextLimit, error) &&
           checkProgram("runCommand", s.runCommand, s.mode == 2, error) &&
           checkProgram("waitProgram", s.waitProgram, false, error);
}

bool validateLanguageText(const std::string& text, std::string& error) {
    // The same range that findPayloadHeader accepts for the length field; a payload with any other
    // length would not be found.
    if (text.empty() || text.size() > kLanguageTextMax) {
        error = "the language text is " + std::to_string(text.size()) +
                " bytes long; it must be 1 to 65535";
        return false;
    }
    // Read back through the platform's profile reader, as the stub's loader does.
    std::error_code ec;
    std::random_device random;
    fs::path file = fs::temp_directory_path(ec) / ("zobrix-language-" + std::to_string(random()) +
                                                   "-" + std::to_string(random()) + ".txt");
    {
        // The inner block closes the stream, so the text is on disk before the profile reader
        // opens the file by name.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) {
            error = "cannot write a temporary file to check the language text";
            return false;
        }
    }
    std::string systemPath = systemPathOf(file.string());
    bool ok = !systemPath.empty();
    char value[2048];
    if (ok && platformProfileString("description", "0", "", value, sizeof value,
                                    systemPath.c_str()) == 0) {
        error = "the language text has no name (key 0 of section [description])";
        ok = false;
    }
    // Checks texts 0 to 73, 74 in all, and stops at the first that is missing or empty, since the
    // reader returns length 0 for both.
    for (int n = 0; ok && n <= 73; ++n) {
        if (platformProfileString("data", std::to_string(n).c_str(), "", value, sizeof value,
                                  systemPath.c_str()) == 0) {
            error = "the language text lacks text " + std::to_string(n) + " in section [data]";
            ok = false;
        } else if (n == 34) {
            int count = 0;
            // Steps over each match by its two characters, so '%s of %s' counts 2 and would be
            // rejected.
            for (const char* p = value; (p = strstr(p, "%s")) != nullptr; p += 2) ++count;
            if (count != 4) {
                error = "text 34 of the language text must hold four %s, it holds " +
                        std::to_string(count);
                ok = false;
            }
        }
    }
    fs::remove(file, ec);
    return ok;
}

// The fields carry no tags, so a reader must take them in exactly this order and width. The first
// 18 bytes are what findPayloadHeader tests; adding, removing or moving a field changes the
// format.
std::vector<uint8_t> encodeSfxPayload(const SfxSettings& s, const std::string& languageText) {
    std::vector<uint8_t> out;
    out.reserve(64 + languageText.size() + s.messageText.size() + 8 * 256);
    for (const char* m = "ZB5SFX"; *m; ++m) out.push_back(static_cast<uint8_t>(*m));
    putU32(out, kPayloadMagic);
    putU32(out, kPayloadVersion);
    putU32(out, static_cast<uint32_t>(languageText.size()));
    out.insert(out.end(), languageText.begin(), languageText.end());
    putU32(out, s.mode);
    putU32(out, s.spare1);
    putU32(out, s.spare2);
    putText(out, s.messageCaption);
    putText(out, s.messageText);
    putU32(out, s.messageStyle);
    putText(out, s.aboutText);
    putText(out, s.extractFolder);
    putText(out, s.folderRunCommand);
    putU32(out, s.overwriteWithoutAsking);
    putU32(out, s.silent);
    putText(out, s.welcomeText);
    putText(out, s.runCommand);
    putText(out, s.waitProgram);
    putText(out, s.spare3);
    putU32(out, s.spare4);
    putU32(out, s.spare5);
    return out;
}

// The marker '-zbr-' sits seven bytes into the block, after a 16-bit checksum, the type byte 'R',
// 16-bit flags and a 16-bit size, all little-endian. The result is the start of the block, not of
// the marker, or -1.
int64_t findMainHeader(const std::vector<uint8_t>& bytes) {
    size_t w = std::min<size_t>(bytes.size(), kArchiveHeaderWindow);
    // Keeps w - 18 below from wrapping around to a huge unsigned value.
    if (w < 18) return -1;
    for (size_t i = 7; i <= w - 18; ++i) {
        if (memcmp(bytes.data() + i, "-zbr-", 5) != 0) continue;
        const uint8_t* block = bytes.data() + i - 7;
        if (block[2] != 'R') continue;
        size_t size = block[5] | (block[6] << 8);
        // The size counts from the checksum on. A block shorter than its fixed fields or running
        // past the window is skipped, which keeps the checksum below inside the buffer.
        if (size < 7 || i - 7 + size > w) continue;
        // The stored checksum is the low 16 bits of the CRC-32 register over everything after the
        // checksum field. It weeds out chance matches of the marker.
        uint16_t crc = static_cast<uint16_t>(crc32Update(0xFFFFFFFFu, block + 2, size - 2));
        if (crc != (block[0] | (block[1] << 8))) continue;
        return static_cast<int64_t>(i - 7);
    }
    return -1;
}

namespace {

// The settings as they go into the payload.
SfxSettings payloadSettings(const SfxBuildRequest& request) {
    SfxSettings settings = request.settings;
    // Tests the flag and not the text, so a welcome text deliberately set to empty stays empty.
    if (!settings.welcomeTextSet) settings.welcomeText = defaultWelcomeText(request.languageCode);
    if (settings.waitProgram.empty()) {
        // Stored explicitly, as the installers written by this system do.
        settings.waitProgram = settings.runCommand.substr(0, settings.runCommand.find('|'));
    }
    return settings;
}

}  // namespace

// Predicts the offset at which buildSfx will place the archive, without validating anything. With
// a minimum offset of 50,000 and a payload of 3,000 bytes, a 40,000-byte stub gives 53,000 and a
// 60,000-byte stub 63,000.
bool sfxHeadSize(const SfxBuildRequest& request, uint64_t& size, std::string& error) {
    std::error_code ec;
    uint64_t stub = fs::file_size(request.stubPath, ec);
    if (ec) {
        error = "cannot open " + request.stubPath;
        return false;
    }
    size = std::max<uint64_t>(stub, kPayloadMinimumOffset) +
           encodeSfxPayload(payloadSettings(request), request.languageText).size();
    return true;
}

bool buildSfx(const SfxBuildRequest& request, SfxBuildReport& report, std::string& error) {
    SfxSettings settings = payloadSettings(request);
    if (!validateSfxSettings(settings, error)) return false;
    SfxArchiveFacts noFacts;
    if (!checkSfxRunSettings(settings, request.facts ? *request.facts : noFacts, error))
        return false;
    if (!validateLanguageText(request.languageText, error)) return false;

    std::vector<uint8_t> head;
    if (!readWhole(request.stubPath, head, error)) return false;
    if (head.empty()) {
        error = "the stub " + request.stubPath + " is empty";
        return false;
    }
    // Both searches take the first match, so a header already in the stub would hide the one added
    // here.
    if (findPayloadHeader(head) >= 0 || findMainHeader(head) >= 0) {
        error = "the stub " + request.stubPath +
                " already carries a payload or an archive; give the bare stub program";
        return false;
    }
    // The payload search starts at the minimum offset, so a shorter stub is padded with zeros up
    // to it. A longer stub is followed directly by the payload.
    if (head.size() < kPayloadMinimumOffset) head.resize(kPayloadMinimumOffset, 0);
    report.payloadOffset = head.size();
    std::vector<uint8_t> payload = encodeSfxPayload(settings, request.languageText);
    head.insert(head.end(), payload.begin(), payload.end());
    report.archiveOffset = head.size();

    std::vector<uint8_t> archiveStart;
    uint64_t archiveSize = 0;
    if (!readPrefix(request.archivePath, kArchiveHeaderWindow, archiveStart, archiveSize, error)) {
        return false;
    }
    // The header need not be at offset 0: an archive file may have other bytes in front, and this
    // distance is carried into the expected offset below.
    int64_t ownHeader = findMainHeader(archiveStart);
    if (ownHeader < 0) {
        error = request.archivePath + " holds no archive in its first 256 KiB";
        return false;
    }
    const uint8_t* mainBlock = archiveStart.data() + ownHeader;
    uint16_t mainFlags = static_cast<uint16_t>(mainBlock[3] | (mainBlock[4] << 8));
    // Only a warning; the build goes on.
    if (mainFlags & 0x2000) {
        report.warnings.push_back(
            "the archive is signed; its signature covers the file from its first byte, so it "
            "does not match inside the installer: sign the installer after building it");
    }

    // The stub finds the archive by the first main header in the file's
    // first 256 KiB: it must be this archive's, and lie within that window.
    std::vector<uint8_t> window = head;
    window.insert(window.end(), archiveStart.begin(), archiveStart.end());
    uint64_t expected = report.archiveOffset + static_cast<uint64_t>(ownHeader);
    // 25 is the seven bytes before the marker plus the 18 that findMainHeader wants from the
    // marker on. In a window of 262,144 bytes the last possible offset is 262,119. A header that
    // starts in time but whose block runs past the window is caught by the search below.
    if (expected + 25 > kArchiveHeaderWindow) {
        error = "the archive's main header would start at offset " + std::to_string(expected) +
                ", past the first 256 KiB the installer searches (stub " +
                std::to_string(report.payloadOffset) + " bytes, payload " +
                std::to_string(payload.size()) + " bytes)";
        return false;
    }
    int64_t found = findMainHeader(window);
    if (found != static_cast<int64_t>(expected)) {
        error = found < 0 ? "the archive's main header cannot be found inside the installer"
                          : "the stub or payload holds bytes that read as an archive header at "
                            "offset " +
                                std::to_string(found);
        return false;
    }
    // The first match must be the header just written, not bytes of the stub that happen to pass
    // the same tests.
    if (findPayloadHeader(window) != static_cast<int64_t>(report.payloadOffset)) {
        error = "the installer would not find its payload at offset " +
                std::to_string(report.payloadOffset);
        return false;
    }
    report.mainHeaderOffset = expected;

    // Written beside the output so that the rename stays on one file system and an existing output
    // file is kept until the new one is complete.
    std::string temporary = request.outputPath + ".zobrix-part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        std::ifstream in(request.archivePath, std::ios::binary);
        if (!out || !in) {
            error = "cannot write " + temporary;
            return false;
        }
        out.write(reinterpret_cast<const char*>(head.data()),
                  static_cast<std::streamsize>(head.size()));
        std::vector<char> buffer(1 << 20);
        uint64_t copied = 0;
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            // The last read usually ends short and sets the end-of-file state, yet its bytes still
            // have to be written before the loop tests the stream.
            std::streamsize got = in.gcount();
            if (got <= 0) break;
            out.write(buffer.data(), got);
            copied += static_cast<uint64_t>(got);
        }
        out.flush();
        // A count that differs from the size seen earlier means the archive changed or could not
        // be read to its end, so the partial file is dropped. It is closed first because Windows
        // does not remove an open file.
        if (!out || copied != archiveSize) {
            out.close();
            std::error_code ec;
            fs::remove(temporary, ec);
            error = "writing " + request.outputPath + " failed";
            return false;
        }
        report.outputSize = head.size() + copied;
    }
    std::error_code ec;
    // The installer is a program, so it gets execute rights (0755). The result is not examined;
    // the rename sets ec anew.
    fs::permissions(temporary,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace, ec);
    fs::rename(temporary, request.outputPath, ec);
    if (ec) {
        fs::remove(temporary, ec);
        error = "cannot create " + request.outputPath;
        return false;
    }
    return true;
}

}  // namespace zbx
