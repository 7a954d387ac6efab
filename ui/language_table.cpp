// The language table: texts 0 to 73 from the sections "description" and
// "data" of a profile text, unescaped once when read.
#include "ui/language_table.h"

#include <cstdlib>
#include <cstring>

#include "files/shared_helpers.h"
#include "platform/platform.h"

namespace zbx {

namespace {

char* texts[kLanguageTextCount];

// \n becomes CR LF, \t a tab; every other backslash stays.
void unescape(char* text) {
    char* out = text;
    for (const char* in = text; *in;) {
        if (in[0] == '\\' && in[1] == 'n') {
            *out++ = '\r';
            *out++ = '\n';
            in += 2;
        } else if (in[0] == '\\' && in[1] == 't') {
            *out++ = '\t';
            in += 2;
        } else {
            *out++ = *in++;
        }
    }
    *out = 0;
}

int countPercentS(const char* text) {
    int n = 0;
    for (const char* p = strstr(text, "%s"); p; p = strstr(p + 2, "%s")) ++n;
    return n;
}

}  // namespace

namespace {

int loadTexts(const char* path) {
    char buffer[2048];
    if (platformProfileString("description", "0", "", buffer, sizeof(buffer), path) == 0) return 0;
    for (int n = 0; n < kLanguageTextCount; ++n) {
        char key[12];
        strPrint(key, sizeof(key), "%d", n);
        uint32_t length = platformProfileString("data", key, "", buffer, sizeof(buffer), path);
        if (length == 0) return 0;
        char* copy = static_cast<char*>(malloc(length + 1));
        if (!copy) return 0;
        memcpy(copy, buffer, length + 1);
        unescape(copy);
        free(texts[n]);
        texts[n] = copy;
    }
    return countPercentS(texts[34]) == 4 ? 1 : 0;
}

}  // namespace

int loadLanguageTable(const char* path) {
    resetLanguageTable();
    if (loadTexts(path)) return 1;
    resetLanguageTable();  // no partial table
    return 0;
}

const char* languageText(int number) {
    if (number < 0 || number >= kLanguageTextCount || !texts[number]) return "";
    return texts[number];
}

void resetLanguageTable() {
    for (char*& t : texts) {
        free(t);
        t = nullptr;
    }
}

}  // namespace zbx
